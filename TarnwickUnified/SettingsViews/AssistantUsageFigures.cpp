/*
 * Turns usage snapshots into the texts, rows and scale values that the usage page shows. The
 * functions keep no state: totals are looked up per writer or summed, then pass through a few
 * shared formatters for counts, shares and dates. ICU does most of the formatting, with QLocale as
 * the fallback when it fails. Token figures depend on reported calls, so that missing reports are
 * not shown as a measured 0.
 */
#include "SettingsViews/AssistantUsageFigures.h"

#include "MeetingBriefs/BriefRunEstimate.h"
#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarnwick::AssistantUsageFigures {

namespace {

const QString emDash = QStringLiteral("\u2014");

// The zone's wall clock is found by the shared resolver and handed to ICU as
// UTC, so the machine's own zone never leaks into a date.
QString usageWallClock(icu::DateFormat& format, Instant date, const QTimeZone& zone)
{
    const QDateTime local = LocalTime::localDateTime(date, zone);
    // The format takes ownership of the new zone, so it is not deleted here.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    // The local time is relabelled as UTC, not converted. An instant of 07:30 UTC in a zone two
    // hours ahead becomes 09:30 local, is passed on as 09:30 UTC and prints as 09:30.
    format.format(double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch()), text);
    return IcuBridge::fromIcu(text);
}

// ICU calls do nothing once `status` holds a failure, so one check covers both steps. An empty
// result tells the callers to use their QLocale fallback.
QString usageNumber(const icu::number::LocalizedNumberFormatter& formatter, double value)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? IcuBridge::fromIcu(text) : QString();
}

} // namespace

// A writer without an entry gets totals of zero, so callers need not tell an unused writer from an
// unknown one.
AssistantUsageTotals totalsOf(const AssistantUsageSnapshot& usage, BriefWriter writer)
{
    const auto found = usage.totals.find(rawText(writer));
    return found == usage.totals.end() ? AssistantUsageTotals{} : found->second;
}

std::optional<Instant> lastUsedOf(const AssistantUsageSnapshot& usage, BriefWriter writer)
{
    const auto found = usage.lastUsed.find(rawText(writer));
    return found == usage.lastUsed.end() ? std::nullopt : std::optional(found->second);
}

// Adds up every entry of the map, including any writer that is not among shownWriters.
std::int64_t totalReportedCalls(const AssistantUsageSnapshot& usage)
{
    std::int64_t sum = 0;
    for (const auto& [writer, totals] : usage.totals)
        sum += totals.reportedCalls;
    return sum;
}

// Only shownWriters compete. As `most` starts at 0, a writer needs at least one call to be chosen;
// if none has any, the result is empty.
std::optional<BriefWriter> mostUsedWriter(const AssistantUsageSnapshot& usage)
{
    std::optional<BriefWriter> chosen;
    std::int64_t most = 0;
    for (BriefWriter writer : shownWriters) {
        const std::int64_t calls = totalsOf(usage, writer).calls;
        // Strictly more: a tie keeps the writer listed first.
        if (calls > most) {
            chosen = writer;
            most = calls;
        }
    }
    return chosen;
}

// Keeps at most two decimals and drops trailing zeros: in English 1234 gives 1.23K, 1500 gives
// 1.5K and 12 stays 12.
QString compactNumber(std::int64_t count, const QLocale& locale)
{
    const auto formatter = icu::number::NumberFormatter::withLocale(IcuBridge::locale(locale))
                               .notation(icu::number::Notation::compactShort())
                               .precision(icu::number::Precision::minMaxFraction(0, 2));
    const QString text = usageNumber(formatter, double(count));
    return text.isEmpty() ? fullCount(count, locale) : text;
}

QString fullCount(std::int64_t count, const QLocale& locale)
{
    QLocale grouped = locale;
    // Clears the option on a copy, so thousands are grouped even if the given locale suppresses
    // it: 1234567 reads 1,234,567 in US English.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(qlonglong(count));
}

// The value is scaled to 0 to 100 here because the percent unit only adds the sign. 3 of 8 gives
// 37.5, shown as 37.5% with one decimal in English. A whole below 1 gives 0 and avoids the
// division.
QString share(std::int64_t part, std::int64_t whole, int fractionDigits, const QLocale& locale)
{
    const double percent = whole >= 1 ? 100.0 * double(part) / double(whole) : 0.0;
    const auto formatter = icu::number::NumberFormatter::withLocale(IcuBridge::locale(locale))
                               .unit(icu::NoUnit::percent())
                               .precision(icu::number::Precision::fixedFraction(fractionDigits));
    const QString text = usageNumber(formatter, percent);
    return text.isEmpty() ? locale.toString(percent, 'f', fractionDigits) + locale.percent() : text;
}

// The member pointer picks which token count is summed, so one function serves input and output.
// The dash depends on reported calls, not on the sum: reports that add up to 0 still show 0.
QString tokenTotal(const AssistantUsageSnapshot& usage, std::int64_t AssistantUsageTotals::*field, const QLocale& locale)
{
    if (totalReportedCalls(usage) == 0)
        return emDash;
    std::int64_t sum = 0;
    for (const auto& [writer, totals] : usage.totals)
        sum += totals.*field;
    return compactNumber(sum, locale);
}

QString abbreviatedDate(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, IcuBridge::locale(locale)));
    // ICU returns null when it can't make the format; the QLocale fallback still takes the day in
    // the given zone.
    if (!format)
        return locale.toString(LocalTime::dateOf(date, zone), QLocale::ShortFormat);
    return usageWallClock(*format, date, zone);
}

QString abbreviatedDateShortTime(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, IcuBridge::locale(locale)));
    if (!format)
        return locale.toString(LocalTime::localDateTime(date, zone), QLocale::ShortFormat);
    return usageWallClock(*format, date, zone);
}

QString monthDay(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(IcuBridge::locale(locale), status));
    icu::UnicodeString pattern(u"MMM d");
    if (U_SUCCESS(status) && generator) {
        // Asks for the locale's own order of month and day, such as the day first in German. The
        // fixed pattern above stays in use if the generator fails.
        const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
        if (U_SUCCESS(status))
            pattern = best;
    }
    // Cleared because a failure left over from the generator would keep the format below from
    // being set up, even with the fallback pattern.
    status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, IcuBridge::locale(locale), status);
    if (U_FAILURE(status))
        return locale.toString(LocalTime::dateOf(date, zone), QStringLiteral("MMM d"));
    return usageWallClock(format, date, zone);
}

// Works for either direction of time, using the distance to pick the unit and the sign to tell
// past from future. 90 seconds ago gives -90, the minute unit and a count of -1.
QString lastUsedText(std::optional<Instant> date, Instant now, const QLocale& locale)
{
    if (!date)
        return QStringLiteral("Not recorded");
    const double seconds = *date - now; // negative: in the past
    const double distance = std::abs(seconds);
    if (distance < 60)
        return QStringLiteral("Just now");
    // The largest unit that holds the distance at least once, as a count of it.
    constexpr double minute = 60, hour = 3600, day = 86400;
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    constexpr std::array units{Unit{365 * day, UDAT_REL_UNIT_YEAR}, Unit{30 * day, UDAT_REL_UNIT_MONTH},
        Unit{7 * day, UDAT_REL_UNIT_WEEK}, Unit{day, UDAT_REL_UNIT_DAY}, Unit{hour, UDAT_REL_UNIT_HOUR},
        Unit{minute, UDAT_REL_UNIT_MINUTE}};
    // Needs the units in descending order to find the largest fit. The search can't run off the
    // end: distances under 60 have returned already, and the last unit is 60 seconds.
    const Unit unit = *std::find_if(units.begin(), units.end(), [&](const Unit& u) { return distance >= u.seconds; });
    // Cuts toward zero, so only full units count: 10 days ago is -1.43 weeks and becomes -1.
    // Rounding down would claim two weeks.
    const double count = std::trunc(seconds / unit.seconds);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(
        IcuBridge::locale(locale), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // The numeric form keeps a count in the text, "1 day ago" where the other form could say
    // "yesterday".
    if (U_SUCCESS(status))
        formatter.formatNumeric(count, unit.unit, text, status);
    // This function receives no zone, so the fallback shows the absolute time in UTC.
    if (U_FAILURE(status))
        return abbreviatedDateShortTime(*date, QTimeZone::utc(), locale);
    return IcuBridge::fromIcu(text);
}

std::array<SummaryCard, 4> summaryCards(const AssistantUsageSnapshot& usage, const QLocale& locale)
{
    const std::int64_t total = usage.totalCalls();
    const std::optional<BriefWriter> most = mostUsedWriter(usage);
    // Stays 0 when no shown writer has calls; the last card then reads "Not used" with 0 calls and
    // 0%.
    const std::int64_t mostCalls = most ? totalsOf(usage, *most).calls : 0;
    return {
        SummaryCard{QStringLiteral("Preparation calls"), compactNumber(total, locale),
            QStringLiteral("Total across all providers")},
        SummaryCard{QStringLiteral("Input tokens"), tokenTotal(usage, &AssistantUsageTotals::inputTokens, locale),
            QStringLiteral("Total reported input")},
        SummaryCard{QStringLiteral("Output tokens"), tokenTotal(usage, &AssistantUsageTotals::outputTokens, locale),
            QStringLiteral("Total reported output")},
        SummaryCard{QStringLiteral("Most used assistant"), most ? enumTitle(*most) : QStringLiteral("Not used"),
            fullCount(mostCalls, locale) + QStringLiteral(" calls (") + share(mostCalls, total, 0, locale)
                + QStringLiteral(")")},
    };
}

QString recentTokensText(const AssistantUsageCall& call, const QLocale& locale)
{
    // Missing usage is kept apart from a report of 0 tokens, which goes on to be printed as zeros.
    if (!call.usage)
        return QStringLiteral("Tokens not reported");
    return fullCount(call.usage->input, locale) + QStringLiteral(" input \u00b7 ") + fullCount(call.usage->output, locale)
        + QStringLiteral(" output \u00b7 ") + fullCount(call.usage->cached, locale) + QStringLiteral(" cached input");
}

// Empty until the call has an end, so the caller can tell a missing duration from a short one.
std::optional<QString> recentElapsedText(const AssistantUsageCall& call)
{
    if (!call.ended)
        return std::nullopt;
    return BriefRunEstimate::durationText(*call.ended - call.started) + QStringLiteral(" elapsed");
}

std::int64_t yScaleTop(const std::vector<AssistantUsageDay>& series)
{
    // Starting at 1 keeps the scale usable as a divisor for an empty series or one with only
    // zeros.
    std::int64_t top = 1;
    for (const AssistantUsageDay& day : series)
        top = std::max(top, day.calls);
    return top;
}

std::vector<std::int64_t> yAxisMarks(std::int64_t top)
{
    // 1. A step of 1, 2 or 5 times a power of ten that splits the scale in about three.
    const double rough = double(std::max<std::int64_t>(top, 1)) / 3.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Covers the case where none of the factors reaches the rough step. A top of 20 gives 6.67
    // with a power of 1, so 5 remains and the marks are 0, 5, 10, 15 and 20. A top of 10 gives
    // 3.33, finds 5 in the loop and gets 0, 5 and 10.
    double step = power * 5;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    // 2. Only the marks on whole values are drawn.
    std::vector<std::int64_t> marks;
    // The small allowance keeps the mark at the very top when the product lands slightly above it.
    for (int i = 0; i * step <= double(top) + 1e-9; ++i) {
        const double value = i * step;
        // Matters for small scales: a top of 1 has a step of 0.5, and of 0, 0.5 and 1 only 0 and 1
        // are kept, since there are no half calls.
        if (std::abs(value - std::round(value)) < 1e-9)
            marks.push_back(std::int64_t(std::llround(value)));
    }
    return marks;
}

int axisMarkStep(int dayCount) { return dayCount == 7 ? 1 : 5; }

// Returns positions in the series, counted from its first day: 0 to 6 for 7 days, and 0, 5, 10,
// 15, 20 and 25 for 30.
std::vector<int> axisMarkDays(int dayCount)
{
    std::vector<int> days;
    for (int day = 0; day < dayCount; day += axisMarkStep(dayCount))
        days.push_back(day);
    return days;
}

QString historyNote(const AssistantUsageSnapshot& usage, const QTimeZone& zone, const QLocale& locale)
{
    const QString since = QStringLiteral("Dated history since ") + abbreviatedDate(usage.historyStarted, zone, locale);
    const std::int64_t earlier = usage.callsBeforeDailyHistory();
    // The second sentence explains why the totals can exceed the sum of the bars, so it appears
    // only when there are such calls.
    if (earlier == 0)
        return since + QStringLiteral(".");
    return since + QStringLiteral(". ") + fullCount(earlier, locale)
        + QStringLiteral(" earlier calls are included in totals without a daily breakdown.");
}

// Each row has a label, a short value and a fuller text. The number of rows is fixed, with dashes
// where data is missing; providerDetails() drops such rows instead.
std::vector<ProviderRow> providerRows(const AssistantUsageTotals& totals, std::optional<Instant> lastUsed, Instant now,
    const QTimeZone& zone, const QLocale& locale)
{
    const bool reported = totals.reportedCalls >= 1;
    const auto tokens = [&](const QString& label, std::int64_t count, const QString& unit, const QString& unavailable) {
        if (!reported)
            return ProviderRow{label, emDash, unavailable};
        return ProviderRow{label, compactNumber(count, locale), fullCount(count, locale) + unit};
    };
    // Divides by the calls that reported tokens, not by all calls, and the check keeps the divisor
    // above 0. Whole-number division drops the rest: 1000 tokens over 3 reported calls give 333.
    const std::int64_t average = reported ? totals.inputTokens / totals.reportedCalls : 0;
    return {
        ProviderRow{QStringLiteral("Calls"), compactNumber(totals.calls, locale), fullCount(totals.calls, locale)},
        tokens(QStringLiteral("Input"), totals.inputTokens, QStringLiteral(" input tokens"),
            QStringLiteral("Input tokens unavailable")),
        tokens(QStringLiteral("Output"), totals.outputTokens, QStringLiteral(" output tokens"),
            QStringLiteral("Output tokens unavailable")),
        tokens(QStringLiteral("Cached"), totals.cachedTokens, QStringLiteral(" cached input tokens"),
            QStringLiteral("Cached input unavailable")),
        tokens(QStringLiteral("Avg. input"), average, QStringLiteral(" input tokens per reported call"),
            QStringLiteral("Average input unavailable")),
        ProviderRow{QStringLiteral("Last used"), lastUsed ? lastUsedText(lastUsed, now, locale) : emDash,
            lastUsed ? abbreviatedDateShortTime(*lastUsed, zone, locale) : QStringLiteral("Not recorded")},
    };
}

std::vector<ProviderRow> providerDetails(const AssistantUsageTotals& totals, std::optional<Instant> lastUsed,
    const QTimeZone& zone, const QLocale& locale)
{
    std::vector<ProviderRow> rows{{QStringLiteral("Calls"), fullCount(totals.calls, locale), {}}};
    if (totals.reportedCalls >= 1) {
        rows.push_back({QStringLiteral("Input tokens"), fullCount(totals.inputTokens, locale), {}});
        rows.push_back({QStringLiteral("Output tokens"), fullCount(totals.outputTokens, locale), {}});
        rows.push_back({QStringLiteral("Cached input"), fullCount(totals.cachedTokens, locale), {}});
        rows.push_back({QStringLiteral("Average input per run"),
            fullCount(totals.inputTokens / totals.reportedCalls, locale), {}});
    }
    // Tested separately from the reported calls because input is the divisor here: calls can be
    // reported with 0 input tokens. 150 cached of 400 give 37.5%.
    if (totals.inputTokens >= 1)
        rows.push_back({QStringLiteral("Input from cache"), share(totals.cachedTokens, totals.inputTokens, 1, locale), {}});
    if (lastUsed)
        rows.push_back({QStringLiteral("Last recorded"), abbreviatedDateShortTime(*lastUsed, zone, locale), {}});
    return rows;
}

// Gives both counts so the reader can judge how much of the usage the token figures cover.
QString providerFootnote(const AssistantUsageTotals& totals, const QLocale& locale)
{
    return QStringLiteral("Tokens reported for ") + fullCount(totals.reportedCalls, locale) + QStringLiteral(" of ")
        + fullCount(totals.calls, locale)
        + QStringLiteral(" calls. Averages use reported calls only. A dash means unavailable.");
}

} // namespace tarnwick::AssistantUsageFigures
