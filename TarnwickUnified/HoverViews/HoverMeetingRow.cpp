/*
 * Builds the texts, symbol and guest figures of one hover row from an event and a set of model
 * sources. The work runs from top to bottom in make, which fills one local row: location supplies
 * the place and its symbol, and two file-local helpers trim that place and word the response
 * counts. Two conditions change the path: the preview flag adds notes, place and context, and a
 * personal block returns before responses are counted.
 */
#include "HoverViews/HoverMeetingRow.h"

#include "AppModel/PresentationState.h"
#include "AppModel/TimelineContextSummaries.h"
#include "AppModel/TitleColorLookup.h"
#include "DomainModel/AttendeeSummary.h"
#include "MeetingDetails/CalendarResponseSummary.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "MeetingDetailViews/MeetingDescription.h"
#include "MeetingJoin/ConferencePresentation.h"
#include "MeetingJoin/LinkResolver.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelinePresentation/CalendarText.h"
#include "TimelinePresentation/HoverRowTexts.h"

#include <QLocale>

#include <array>
#include <map>

namespace tarnwick {

namespace {

// Cuts whitespace and the characters of extra from both ends and leaves the middle alone: with the
// separators used by location, "- Room 4, North |" becomes "Room 4, North".
QString trimmedOf(QString text, const QString& extra)
{
    const auto strip = [&](QChar c) { return c.isSpace() || extra.contains(c); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text[start]))
        ++start;
    // For text made only of separators, start has already reached end, so this loop does not run
    // and the result is empty.
    while (end > start && strip(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString responsePart(InvitationResponse response, int count, int people)
{
    switch (response) {
    case InvitationResponse::accepted: return QStringLiteral("%1 accepted").arg(count);
    case InvitationResponse::tentative: return QStringLiteral("%1 maybe").arg(count);
    case InvitationResponse::pending: return QStringLiteral("%1 pending").arg(count);
    case InvitationResponse::declined: return QStringLiteral("%1 declined").arg(count);
    case InvitationResponse::unknown:
        // With 3 people, 3 unknown responses give "Responses unavailable", while 2 give "2
        // responses unknown".
        if (count == people)
            return QStringLiteral("Responses unavailable");
        return count == 1 ? QStringLiteral("1 response unknown") : QStringLiteral("%1 responses unknown").arg(count);
    }
    return {};
}

} // namespace

// The first case that matches wins: a written place comes before a recognised link. Text that
// still begins with a web address after the trimming is not taken as a place and falls through to
// the link check.
HoverMeetingRow::Location HoverMeetingRow::location(const Event& event)
{
    // 1. The written location less the conference links and separators.
    QString text = event.location.trimmed();
    // Removes each link wherever it occurs, but only in the exact spelling its URL gives.
    for (const WebLink& link : event.links)
        text.remove(link.url().toString());
    text = trimmedOf(text, QStringLiteral("·|,;–—-"));
    // 2. A place or a dial-in hint.
    const QString lower = text.toLower();
    if (!text.isEmpty() && !lower.startsWith(QStringLiteral("https://")) && !lower.startsWith(QStringLiteral("http://"))) {
        const bool phone = lower.contains(QStringLiteral("phone")) || lower.contains(QStringLiteral("telefon"))
            || lower.contains(QStringLiteral("tel:"));
        return {text, phone ? QStringLiteral("phone") : QStringLiteral("mappin.and.ellipse")};
    }
    // 3. The one recognised conference link's provider.
    if (event.links.size() == 1 && LinkResolver::recognized(event.links.front().url()))
        return {ConferencePresentation::providerName(event, false), QStringLiteral("video")};
    // 4. Nothing to say.
    return {QString(), QStringLiteral("mappin.and.ellipse")};
}

HoverMeetingRow HoverMeetingRow::make(const Event& event, const Sources& sources, bool preview)
{
    // The day and countdown texts below share this one instant, so they cannot disagree if
    // midnight passes while the row is built.
    const Instant now = sources.now;
    const QTimeZone& zone = sources.zone;
    const QLocale locale;
    HoverMeetingRow row;
    // 1. Title and colour.
    row.title = event.title;
    row.color = sources.colors.color(event);
    // 3. Day offset.
    row.startToday = HoverRowTexts::dayOffset(event.start, now, zone) == 0;
    // 4. Status word, with the next meetings among the eligible ones.
    QStringList nextIDs;
    // The IDs must be complete before the status word is chosen, because day receives the whole
    // list.
    for (const Event& next : TimelineEngine::next(sources.presentation.eligibleEvents(), now))
        nextIDs << next.id;
    row.day = HoverRowTexts::day(event, now, zone, locale, nextIDs);
    // 5. Date or countdown, and 6. the time line.
    row.date = HoverRowTexts::date(event, now, zone, locale);
    row.time = HoverRowTexts::time(event, zone);
    // 7. Recurrence.
    row.recurrence = event.recurrenceLabel();
    // 8.-10. Preview parts: the notes, the location and the context line.
    const Location place = location(event);
    // The symbol is set for every row; the place text is kept only for a preview.
    row.locationSymbol = place.symbol;
    if (preview) {
        const QString notes = ConferencePresentation::notes(event).value_or(QString());
        QString plain;
        // The cut to 8000 bounds the rendering and counts the notes as written; the cut to 500
        // applies to the plain text left after styling is dropped.
        for (const StyledRun& run : MeetingDescription::render(notes.left(8000), false))
            plain += run.text;
        row.previewDescription = CalendarText::shortened(plain, 500);
        row.previewLocation = place.text;
        TimelineContextSummaries::Line line = sources.contexts.line(event);
        row.context = std::move(line.text);
        row.contextHelp = std::move(line.caption);
    }
    // 11. People.
    const AttendeeSummary summary(event.attendees.value_or(QList<Attendee>{}));
    row.people = summary.visible();
    row.additionalPeople = summary.additional();
    row.guestCount = int(summary.people().size() + summary.groups().size());
    // A missing flag counts as a complete list. A partial list rules out the personal block below,
    // since it cannot show that nobody else is invited.
    const bool partial = event.responsesPartial.value_or(false);
    // 12. A personal block.
    if (summary.isPersonalBlock() && !partial) {
        row.peopleTitle = QStringLiteral("Personal block");
        row.responses = QStringLiteral("Just you");
        row.peopleHelp = QStringLiteral("Personal block. Just you.");
        return row;
    }
    // 13. Guests and their responses.
    row.peopleTitle = summary.guestLabel();
    // Only responses that occur get an entry, so no part ever reads "0 accepted".
    std::map<InvitationResponse, int> counts;
    for (const Attendee& person : summary.people())
        ++counts[CalendarResponseSummary::response(person)];
    QStringList parts;
    // Mailing lists count towards guestCount but not here, as their responses are not tallied.
    const int people = int(summary.people().size());
    // This list fixes the order of the parts, not the map's keys. Three accepted and one pending
    // on a partial list read "3 accepted · 1 pending · Partial list".
    for (InvitationResponse response : {InvitationResponse::accepted, InvitationResponse::tentative,
             InvitationResponse::pending, InvitationResponse::declined, InvitationResponse::unknown}) {
        if (const auto found = counts.find(response); found != counts.end())
            parts << responsePart(response, found->second, people);
    }
    if (partial)
        parts << QStringLiteral("Partial list");
    row.responses = parts.join(QStringLiteral(" · "));
    QStringList statuses;
    // Taken by value because the name may be replaced before status reads it; the event's own
    // attendee stays unchanged.
    for (Attendee person : summary.people()) {
        // Named as the details name them; a guest with no name at all keeps
        // the response summary's own wording.
        if (const QString name = MeetingGuestRow::readableName(person); !name.isEmpty())
            person.name = name;
        statuses << CalendarResponseSummary::status(person, false);
    }
    for (const Attendee& group : summary.groups())
        statuses << MeetingGuestRow::readableName(group) + QStringLiteral(", mailing list");
    row.peopleHelp = summary.guestLabel() + QStringLiteral(". ") + statuses.join(QStringLiteral("; "))
        + (partial ? QStringLiteral(". Partial attendee information.") : QString());
    return row;
}

} // namespace tarnwick
