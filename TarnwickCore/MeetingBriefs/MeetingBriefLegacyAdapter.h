#pragma once

#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Enum.h"

#include <QString>

#include <vector>

// Builds the reader document from the older forms of preparation; this half
// reads Markdown: any saved brief body, and briefs written under the current
// writer contract with their presentation rules.
namespace tarnwick::MeetingBriefLegacyAdapter {

// Callers decide what to show; the errors carry no sentence.
enum class AdapterError {
    occurrenceMismatch, // the input belongs to another occurrence than the one it is shown for
    missingScope,       // the scope identifier is empty
};

// Sections at "## " lines (section "legacy-N", item "sN-iM"), paragraphs at
// blank lines, bullets at "- ", "* " and "• ". Every line-break character
// ends a line by itself, so "\r\n" also makes an empty line. A fence ("```"
// or "~~~") and everything up to its closing fence is one paragraph; text
// before the first heading is a section without heading. Never fails.
std::vector<MeetingBriefReaderDocument::Section> sections(const QString& markdown);

// `sections`, then the presentation of the current writer contract: a lone
// "Aim for today" item becomes an inline lead, a "> " line under "Close with"
// a quote, a bullet's "**Ask · Name**" its label and lead, and a trailing
// " [calendar]" or " [suggestion]" the item's annotation.
std::vector<MeetingBriefReaderDocument::Section> readerSections(const QString& markdown);

} // namespace tarnwick::MeetingBriefLegacyAdapter

namespace tarnwick {

template <>
struct EnumTraits<MeetingBriefLegacyAdapter::AdapterError> {
    using E = MeetingBriefLegacyAdapter::AdapterError;
    static constexpr std::array entries{
        EnumEntry<E>{E::occurrenceMismatch, "occurrenceMismatch"},
        EnumEntry<E>{E::missingScope, "missingScope"},
    };
};

} // namespace tarnwick
