#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The texts and scales of the assistant usage page, worked out from one
// snapshot. Every count here was kept on this computer; nothing comes from an
// assistant's account.
namespace tarnwick::AssistantUsageFigures {

// The assistants the page shows, in this order; the calendar-only writer never.
inline constexpr std::array<BriefWriter, 3> shownWriters{BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};

// A writer without an entry counts as all zero.
AssistantUsageTotals totalsOf(const AssistantUsageSnapshot& usage, BriefWriter writer);
std::optional<Instant> lastUsedOf(const AssistantUsageSnapshot& usage, BriefWriter writer);
std::int64_t totalReportedCalls(const AssistantUsageSnapshot& usage);
// The shown writer with the most calls; a tie keeps the one listed first.
// None when no shown writer has a call.
std::optional<BriefWriter> mostUsedWriter(const AssistantUsageSnapshot& usage);

// Thousands and millions abbreviated, 0 to 2 fraction digits ("1.23K").
QString compactNumber(std::int64_t count, const QLocale& locale);
// The whole count with the locale's grouping separators ("1,234").
QString fullCount(std::int64_t count, const QLocale& locale);
// `part` of `whole` in the locale's percent format; "0%" when `whole` is below 1.
QString share(std::int64_t part, std::int64_t whole, int fractionDigits, const QLocale& locale);
// The sum of one field over every writer, compact; an em dash while no call
// has reported its tokens.
QString tokenTotal(const AssistantUsageSnapshot& usage, std::int64_t AssistantUsageTotals::*field, const QLocale& locale);

// Dates as the page writes them, in `zone`'s wall clock.
QString abbreviatedDate(Instant date, const QTimeZone& zone, const QLocale& locale);
QString abbreviatedDateShortTime(Instant date, const QTimeZone& zone, const QLocale& locale);
// The abbreviated month and the day ("Dec 11"), under the chart's marks.
QString monthDay(Instant date, const QTimeZone& zone, const QLocale& locale);
// "Just now" within a minute of `now` either way, else the locale's short
// relative text ("2 hr. ago"); "Not recorded" without a date.
QString lastUsedText(std::optional<Instant> date, Instant now, const QLocale& locale);

struct SummaryCard {
    QString title;
    QString value;
    QString subtitle; // shown only in the tooltip and to screen readers

    QString toolTip() const { return title + QStringLiteral(": ") + value + QStringLiteral(". ") + subtitle; }
    QString spokenValue() const { return value + QStringLiteral(". ") + subtitle; }
    bool operator==(const SummaryCard&) const = default;
};
// Calls, input tokens, output tokens and the most used assistant.
std::array<SummaryCard, 4> summaryCards(const AssistantUsageSnapshot& usage, const QLocale& locale);

// One line of the recent list: the tokens, and the elapsed time once the call ended.
QString recentTokensText(const AssistantUsageCall& call, const QLocale& locale);
std::optional<QString> recentElapsedText(const AssistantUsageCall& call);

// The chart's vertical scale runs from 0 to this: the largest daily count, at least 1.
std::int64_t yScaleTop(const std::vector<AssistantUsageDay>& series);
// The values of about three even marks from 0 to `top`; only whole values are
// drawn, so a scale of 0 to 1 shows 0 and 1 alone.
std::vector<std::int64_t> yAxisMarks(std::int64_t top);
// A mark under every day of a week, under every fifth day otherwise.
int axisMarkStep(int dayCount);
// The indices of the series' days that carry a mark, oldest first.
std::vector<int> axisMarkDays(int dayCount);
QString historyNote(const AssistantUsageSnapshot& usage, const QTimeZone& zone, const QLocale& locale);

// A line of a provider card: the label, the value and, for the tooltip and
// screen readers, the value spelled out.
struct ProviderRow {
    QString label;
    QString value;
    QString detail;

    QString toolTip() const { return label + QStringLiteral(": ") + detail; }
    bool operator==(const ProviderRow&) const = default;
};
// Calls, Input, Output, Cached, then (after a divider) Avg. input and Last used.
std::vector<ProviderRow> providerRows(const AssistantUsageTotals& totals, std::optional<Instant> lastUsed, Instant now,
    const QTimeZone& zone, const QLocale& locale);
inline constexpr int providerRowsBeforeDivider = 4;
// The figures of an expanded card: only those a writer has (`detail` unused).
std::vector<ProviderRow> providerDetails(const AssistantUsageTotals& totals, std::optional<Instant> lastUsed,
    const QTimeZone& zone, const QLocale& locale);
QString providerFootnote(const AssistantUsageTotals& totals, const QLocale& locale);

} // namespace tarnwick::AssistantUsageFigures
