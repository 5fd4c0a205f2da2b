#include "Support/DisplayedHost.h"

#include "Support/IcuBridge.h"

#include <unicode/uspoof.h>

#include <memory>

namespace tarnwick::DisplayedHost {

namespace {

struct CheckerClose {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};
struct ResultClose {
    void operator()(USpoofCheckResult* result) const { uspoof_closeCheckResult(result); }
};

bool ascii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

} // namespace

bool passesSpoofCheck(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USpoofChecker, CheckerClose> checker(uspoof_open(&status));
    uspoof_setChecks(checker.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_SCRIPT_CONFUSABLE, &status);
    uspoof_setRestrictionLevel(checker.get(), USPOOF_HIGHLY_RESTRICTIVE);
    const std::unique_ptr<USpoofCheckResult, ResultClose> result(uspoof_openCheckResult(&status));
    if (U_FAILURE(status))
        return false; // no checker: nobody vouches for the text
    const icu::UnicodeString unicode = IcuBridge::toIcu(text);
    const int32_t failed = uspoof_check2UnicodeString(checker.get(), unicode, result.get(), &status);
    return U_SUCCESS(status) && failed == 0;
}

QString of(const QString& host)
{
    if (ascii(host))
        return host;
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return QString::fromLatin1(QUrl::toPercentEncoding(host)); // no valid IDNA form: escaped, never shown as is
    // Checked and shown in its normalised Unicode form, the one the ASCII form
    // stands for: full-width or compatibility letters shown as written would
    // not be the host that opens.
    const QString unicode = QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist);
    return passesSpoofCheck(unicode) ? unicode : QString::fromLatin1(ace);
}

QString of(const QUrl& url)
{
    // Unicode whatever the top-level domain: the spoof check decides, not
    // Qt's list of domains with safe registration rules.
    const QString ace = url.host(QUrl::EncodeUnicode);
    if (!ace.contains(QLatin1String("xn--"), Qt::CaseInsensitive))
        return ace;
    return of(QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist));
}

} // namespace tarnwick::DisplayedHost
