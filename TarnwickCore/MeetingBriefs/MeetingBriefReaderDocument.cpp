#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include "MeetingBriefs/BriefWords.h"
#include "Support/IcuBridge.h"
#include "Support/LinkSafety.h"
#include "Support/LocalTime.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace tarnwick {

namespace {

// A source the reader may see: of this scope, with an id and a title.
bool isReaderCandidate(const MeetingBriefReaderDocument::Source& source, const QString& scopeID)
{
    return source.scopeID == scopeID && !source.id.trimmed().isEmpty() && !source.title.trimmed().isEmpty();
}


// The day in the locale's own form of `skeleton`. The calendar date is found
// in the zone first and then named at noon UTC, far from any day edge, so the
// machine's own zone never leaks in.
QString localeDay(Instant instant, const QTimeZone& zone, const QLocale& locale, const char16_t* skeleton,
    const char16_t* fallbackPattern, const QString& qtFallback)
{
    const QDate day = LocalTime::dateOf(instant, zone);
    const icu::Locale icuLocale = IcuBridge::locale(locale);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    icu::UnicodeString pattern(fallbackPattern);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_SUCCESS(status))
            pattern = best;
    }
    status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return locale.toString(day, qtFallback);
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(double(QDateTime(day, QTime(12, 0), Qt::UTC).toSecsSinceEpoch()) * 1000.0, text);
    return IcuBridge::fromIcu(text);
}

QString metadataDay(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    return localeDay(instant, zone, locale, u"EEEdMMM", u"EEE d MMM", QStringLiteral("ddd d MMM"));
}

// The locale's short time without seconds, which some locales' short form
// holds (the C locale's "HH:mm:ss"), so the line reads as the timeline does.
QString metadataTime(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(LocalTime::localDateTime(instant, zone).time(), format);
}

} // namespace

std::vector<MeetingBriefReaderDocument::Source> MeetingBriefReaderDocument::visibleSources() const
{
    // 1. Candidates of this scope with an id and a title, 2. grouped by id.
    QHash<QString, std::vector<const Source*>> groups;
    for (const Source& source : sources) {
        if (isReaderCandidate(source, scopeID))
            groups[source.id].push_back(&source);
    }

    // 3. Walk the citations in reading order; an id counts once, shown or not.
    std::vector<Source> visible;
    QSet<QString> seen;
    for (const Section& section : sections) {
        for (const Item& item : section.items) {
            for (const QString& id : item.sourceIDs) {
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                const auto group = groups.constFind(id);
                if (group == groups.constEnd())
                    continue;
                const Source& first = *group->front();
                const bool ambiguous = std::any_of(group->begin() + 1, group->end(),
                    [&](const Source* other) { return !(*other == first); });
                if (ambiguous)
                    continue;
                Source shown = first;
                // Every link the brief road opens passes the one https test.
                if (shown.originalURL && !LinkResolver::safeHTTPS(*shown.originalURL))
                    shown.originalURL.reset();
                visible.push_back(std::move(shown));
            }
        }
    }
    return visible;
}

QStringList MeetingBriefReaderDocument::sourceServices() const
{
    QStringList services;
    for (const Source& source : visibleSources()) {
        if (source.service && !services.contains(*source.service))
            services.append(*source.service);
    }
    return services;
}

qint64 MeetingBriefReaderDocument::readingMinutes() const
{
    // Label, lead and body are joined with blanks, so their words simply add up.
    qint64 words = 0;
    for (const Section& section : sections) {
        for (const Item& item : section.items) {
            words += BriefWords::count(item.label.value_or(QString())) + BriefWords::count(item.lead.value_or(QString()))
                + BriefWords::count(item.body);
        }
    }
    return std::max<qint64>(1, (words + 199) / 200);
}

QString MeetingBriefReaderDocument::abbreviatedDate(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    return localeDay(instant, zone, locale, u"yMMMd", u"MMM d, y", QStringLiteral("MMM d, yyyy"));
}

QString MeetingBriefReaderDocument::metadataLine(Instant start, Instant end, const QTimeZone& zone,
    const QLocale& locale)
{
    return metadataDay(start, zone, locale) + QStringLiteral(" · ") + metadataTime(start, zone, locale)
        + QStringLiteral("–") + metadataTime(end, zone, locale);
}

} // namespace tarnwick
