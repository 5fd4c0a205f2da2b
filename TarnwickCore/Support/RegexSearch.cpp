#include "Support/RegexSearch.h"

#include <unicode/uregex.h>

#include <memory>

namespace tarnwick::RegexSearch {

namespace {

struct RegexClose {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexClose>;

} // namespace

bool contains(const QString& pattern, const QString& text, std::int32_t timeLimit)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const Regex regex(uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), std::int32_t(pattern.size()), 0, &where, &status));
    if (U_FAILURE(status) || !regex)
        return false;
    // The text is read in place, so `text` outlives the search.
    uregex_setText(regex.get(), reinterpret_cast<const UChar*>(text.utf16()), std::int32_t(text.size()), &status);
    uregex_setTimeLimit(regex.get(), timeLimit, &status);
    if (U_FAILURE(status))
        return false;
    const UBool found = uregex_find(regex.get(), 0, &status);
    // U_REGEX_TIME_OUT and U_REGEX_STACK_OVERFLOW land here as no match.
    return U_SUCCESS(status) && found;
}

} // namespace tarnwick::RegexSearch
