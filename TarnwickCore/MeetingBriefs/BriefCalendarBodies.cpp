/*
 * Turns one calendar event into three kinds of text: a complete brief built without a model, a
 * plain-text context block, and a brief body put together from text a model has already produced.
 * The first two take the reference time, zone, locale and history as arguments and share one
 * search for an earlier event with a common invitee. They differ in cleaning: brief text is put on
 * one line, while context text also passes through the prompt filters. The third starts from model
 * output, strips its bracketed labels and adds its own. The labels "[calendar]", "[suggestion]"
 * and "[inference]" tell a reader where a statement comes from, so new lines need the fitting one.
 */
#include "MeetingBriefs/BriefDocument.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/InterviewPreparation.h"
#include "MeetingBriefs/MeetingPreparationPlan.h"
#include "MeetingBriefs/MeetingBriefWriterContract.h"
#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"
#include "Support/PromptText.h"
#include "Support/Text.h"

#include <QRegularExpression>
#include <QSet>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

using Participation = MeetingBriefReaderDocument::Participation;

// Both the calendar brief and the raw context hand this limit to BriefRules::notes, so a change
// affects both texts.
constexpr qsizetype calendarNotesCharacters = 600;
// The two attendee limits bound only the printed lines; the document returned by calendar() keeps
// the whole attendee list.
constexpr std::size_t rawContextAttendees = 30;
constexpr std::size_t calendarBriefAttendees = 12;
// Counts the lines kept in each generated section, not the items looked at.
constexpr qsizetype nativeBodyItems = 3;
// The preparation request's limits for calendar text.
constexpr qsizetype calendarTitleBytes = 1024;
// For attendee names. The larger title limit also serves the location and the title of the earlier
// event.
constexpr qsizetype calendarNameBytes = 160;

// The wall-clock reading in the zone, written as if it were UTC, so that
// formatting in UTC names it and the machine's own zone never leaks in.
double wallClockMilliseconds(Instant instant, const QTimeZone& zone)
{
    // For 09:30 in a zone two hours ahead of UTC, the instant is 07:30 UTC but the result stands
    // for 09:30 UTC. It is fit only for formatting, not for comparing or subtracting: when clocks
    // go back, two instants an hour apart can give the same value.
    const QDateTime local = LocalTime::localDateTime(instant, zone);
    return double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
}

QString formatWallClock(icu::DateFormat& format, double milliseconds)
{
    // The formatter takes ownership of the new zone, so nothing is deleted here. The zone must
    // stay UTC to match wallClockMilliseconds; the meeting's own zone would apply the offset a
    // second time.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(milliseconds, text);
    return IcuBridge::fromIcu(text);
}

// The locale's medium date and short time ("4 Mar 2025, 09:30" in British English).
QString mediumDateShortTime(Instant instant, const QTimeZone& zone, const QLocale& locale)
{
    // ICU hands the formatter to the caller, hence the unique_ptr, and returns null when it cannot
    // create one.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, IcuBridge::locale(locale)));
    // Without an ICU formatter, Qt's short format still gives a date in the same zone, though its
    // layout may differ.
    if (!format)
        return locale.toString(LocalTime::localDateTime(instant, zone), QLocale::ShortFormat);
    return formatWallClock(*format, wallClockMilliseconds(instant, zone));
}

QString attendanceText(const Attendee& attendee)
{
    // An absent response is written out as a word, so the attendee lines keep the same shape.
    return attendee.attendance ? QString::fromLatin1(rawValue(*attendee.attendance)) : QStringLiteral("unknown");
}

// A calendar text on one line of a brief body or the raw context, so that it
// cannot start a heading, an item or a context line of its own.
QString oneLine(const QString& text)
{
    return Text::collapsedWhitespace(text);
}

// A calendar text headed for a writer's prompt, on its one line.
QString promptLine(const QString& text, qsizetype limit)
{
    // Cleaning gets the limit first and white space is collapsed afterwards, so the final line can
    // be shorter than the limit even when the source was long.
    return oneLine(PromptText::cleanInert(text, limit));
}

// An earlier event that shares an invitee: eligible, timed, ended before
// `date`, not the event itself; the latest start wins, ties by history order.
const Event* previousEvent(const Event& event, Instant date, const std::vector<Event>& history, bool sameCalendar)
{
    // Invitees are matched by address alone, exactly as stored and with case counting; someone
    // listed without an address cannot link two events.
    QSet<QString> addresses;
    if (event.attendees) {
        for (const Attendee& attendee : *event.attendees) {
            if (attendee.email)
                addresses.insert(*attendee.email);
        }
    }
    // Without addresses no candidate could match. An empty calendar ID is refused as well, because
    // it would equal the empty ID of unrelated events.
    if (addresses.isEmpty() || (sameCalendar && event.calendarID.isEmpty()))
        return nullptr;
    const Event* found = nullptr;
    for (const Event& candidate : history) {
        if (!candidate.eligible() || candidate.allDay || !(candidate.end < date) || candidate.id == event.id)
            continue;
        if (sameCalendar && candidate.calendarID != event.calendarID)
            continue;
        if (!candidate.attendees)
            continue;
        const bool shares = std::any_of(candidate.attendees->begin(), candidate.attendees->end(),
            [&](const Attendee& attendee) { return attendee.email && addresses.contains(*attendee.email); });
        // The strict comparison keeps the first of equal starts: with starts of 10:00, 14:00 and
        // 14:00 in history order, the second entry is returned.
        if (shares && (!found || found->start < candidate.start))
            found = &candidate;
    }
    // Points into the caller's history vector, so it must be used before that vector changes or
    // goes away. Null means that no event qualified.
    return found;
}

// No value means no question for this type, and calendar() then leaves the section out. Interviews
// are among these because calendar() handles them in an earlier branch. The switch has no default,
// so a compiler can warn when a new type is not listed.
std::optional<QString> meetingTypeQuestion(BriefMeetingType type)
{
    switch (type) {
    case BriefMeetingType::one_on_one:
    case BriefMeetingType::skip_level_or_manager:
        return QStringLiteral("What support or feedback would be most useful to discuss?");
    case BriefMeetingType::team_sync:
        return QStringLiteral("Which blockers or decisions need the team's attention?");
    case BriefMeetingType::cross_team:
        return QStringLiteral("Which dependencies need an owner or agreement between teams?");
    case BriefMeetingType::candidate_debrief:
        return QStringLiteral("Which observations support each assessment, and where is evidence missing?");
    case BriefMeetingType::external:
        return QStringLiteral("What should each side leave this conversation knowing?");
    case BriefMeetingType::hiring_interview:
    case BriefMeetingType::all_hands_or_large:
    case BriefMeetingType::focus_block:
    case BriefMeetingType::unknown:
        break;
    }
    return std::nullopt;
}

// An unknown participation gives no value, which lets calendar() go on to guidance based on the
// meeting type.
std::optional<QString> participationText(Participation participation)
{
    switch (participation) {
    case Participation::listener:
        return QStringLiteral("Listen for what is proposed versus agreed, and note what still needs clarification.");
    case Participation::contributor:
        return QStringLiteral("What evidence or recommendation can you contribute, and which dependencies need clarification?");
    case Participation::owner:
        return QStringLiteral(
            "Which discussion priorities need attention, and how will you confirm next steps without assuming decision authority?");
    case Participation::unknown:
        break;
    }
    return std::nullopt;
}

// The on-device model's text without its own tags, on one line.
QString cleanedGeneratedText(const QString& text)
{
    // Drops labels the model wrote itself, since the caller appends the one that applies: "Review
    // budget [calendar]" becomes "Review budget" and later ends in "[suggestion]".
    static const QRegularExpression tag(QStringLiteral("\\[[^\\]\\n]*\\]"), QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    cleaned.remove(tag);
    // A line feed becomes a space, so a second line such as "## Attendees" stays inside the item
    // instead of opening a section.
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Text::trimmed(cleaned);
}

// The limit is tested against lines already kept, so items that are empty after cleaning take no
// place: "", "[x]", "A", "B", "C", "D" yields A, B and C.
QStringList generatedLines(const QStringList& items, const QString& prefix, const QString& suffix)
{
    QStringList lines;
    for (const QString& item : items) {
        if (lines.size() == nativeBodyItems)
            break;
        const QString cleaned = cleanedGeneratedText(item);
        if (!cleaned.isEmpty())
            lines.append(prefix + cleaned + suffix);
    }
    return lines;
}

} // namespace

// Appends sections to one string in reading order. Each section ends with a line feed and each
// later one begins with another, which leaves a blank line between them; the final trim removes
// the last line feed. The body opens with "## Context", so it does not have the form that
// validatedBody accepts.
BriefDocument BriefDocument::calendar(const Event& event, const BriefConfiguration& config, Instant date,
    const std::vector<Event>& history, const std::optional<BriefDocument>& previous, Participation participation,
    const std::optional<MeetingPreparationPlan>& preparation, const QTimeZone& zone, const QLocale& locale)
{
    Q_UNUSED(previous);
    QString body;
    // 1. Context: the invitation notes on one line.
    const QString notes = Text::collapsedWhitespace(BriefRules::notes(event.detail.value_or(QString()), calendarNotesCharacters));
    body += QStringLiteral("## Context\n");
    body += notes.isEmpty() ? QStringLiteral("No description was included in the invitation.") : QStringLiteral("From the invitation: ") + notes;
    body += QStringLiteral(" [calendar]\n");

    // 2. An earlier event of the same calendar with a shared invitee.
    if (const Event* earlier = previousEvent(event, date, history, true)) {
        // Only the same calendar is searched here, while the raw context searches them all. The
        // sentence about attendance belongs with the entry, since a shared invitation does not
        // show who came.
        body += QStringLiteral("\nEarlier scheduled event: ") + oneLine(earlier->title) + QStringLiteral(", ")
            + MeetingBriefReaderDocument::abbreviatedDate(earlier->start, zone, locale) + QStringLiteral(". Calendar entries do not confirm attendance. [calendar]\n");
    }

    // 3. Guidance: the plan's, the participation's, the interview framework,
    //    or the meeting type's question, whichever applies first.
    const BriefMeetingType type = BriefRules::classify(event, config, {});
    // A plan passed in is used as it stands; otherwise one is resolved from the event and the
    // reference time alone.
    const MeetingPreparationPlan plan
        = preparation ? *preparation : MeetingPreparationPlan::resolve(event, std::nullopt, std::nullopt, date);
    // An unknown purpose also takes this branch. The branches below are therefore reached only
    // when the purpose is known but not in the supported set, and was not chosen explicitly for
    // this occurrence.
    if (PreparationPurposeCatalog::supported().contains(plan.purpose) || plan.purpose == PrepPurpose::unknown
        || plan.origin == MeetingPreparationPlan::Origin::explicitOccurrenceChoice) {
        const auto content = plan.content(participation);
        body += QStringLiteral("\n## Aim for today\n") + content.aim + QStringLiteral(" [suggestion]\n");
        body += QStringLiteral("\n## ") + MeetingBriefWriterContract::mainHeading(participation) + QLatin1Char('\n');
        for (const QString& question : content.questions)
            body += QStringLiteral("- ") + question + QStringLiteral(" [suggestion]\n");
        body += QStringLiteral("\n## ") + MeetingBriefWriterContract::endingHeading(participation) + QLatin1Char('\n') + content.close
            + QStringLiteral(" [suggestion]\n");
    } else if (const auto text = participationText(participation)) {
        // Comes before the interview test, so a contributor in a hiring interview gets the
        // participation text and not the interview framework.
        body += QStringLiteral("\n## ") + MeetingBriefWriterContract::mainHeading(participation) + QStringLiteral("\n- ") + *text
            + QStringLiteral(" [suggestion]\n");
    } else if (type == BriefMeetingType::hiring_interview) {
        const auto interview = InterviewPreparation::build(event, history, date);
        body += QLatin1Char('\n') + interview.summary() + QStringLiteral(" [calendar]\n");
        body += QStringLiteral("\n## Conversation points\n");
        // Questions from this invitation and from matching past ones share the "[calendar]" label
        // because both were found in invitations; the suggested ones below are labelled as
        // suggestions.
        for (const QString& question : interview.inviteQuestions + interview.matchingPastQuestions)
            body += QStringLiteral("- From an invitation: ") + question + QStringLiteral(" [calendar]\n");
        for (const QString& question : interview.suggestedQuestions)
            body += QStringLiteral("- ") + question + QStringLiteral(" [suggestion]\n");
    } else if (const auto question = meetingTypeQuestion(type)) {
        body += QStringLiteral("\n## Conversation points\n- ") + *question + QStringLiteral(" [suggestion]\n");
    }

    // 4. The first twelve attendees with their responses.
    const QList<Attendee> attendees = event.attendees.value_or(QList<Attendee>{});
    // A missing attendee list and an empty one are treated alike: no heading is written.
    if (!attendees.empty()) {
        QStringList lines;
        // With 20 attendees, 12 lines are printed. The size is cast because std::min needs both
        // arguments to have the same type.
        for (std::size_t i = 0; i < std::min(std::size_t(attendees.size()), calendarBriefAttendees); ++i)
            lines.append(QStringLiteral("- ") + oneLine(attendees[i].name) + QStringLiteral(" \u00B7 ") + attendanceText(attendees[i])
                         + QStringLiteral(" [calendar]"));
        body += QStringLiteral("\n## Attendees\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    // 5. The document.
    return BriefDocument{
        .schema = 2,
        .eventUID = event.id,
        .title = event.title,
        .start = event.start,
        .end = event.end,
        .attendees = attendees,
        .location = event.location,
        .meetingType = type,
        .provider = BriefWriter::none,
        .model = std::nullopt,
        .status = QStringLiteral("calendar_only"),
        .missingSources = {},
        .generatedAt = date,
        .duration = 0,
        .promptID = QStringLiteral("calendar.reader.v2"),
        .customPrompt = false,
        .contentKey = BriefRules::contentKey(event),
        .body = Text::trimmed(body),
    };
}

// Produces unlabelled "Name: value" lines rather than Markdown sections. Titles, names, location
// and notes pass through PromptText before they are added, and a new calendar field needs the same
// treatment.
QString BriefDocument::rawCalendarContext(const Event& event, Instant date, const std::vector<Event>& history,
    const QTimeZone& zone, const QLocale& locale)
{
    QStringList lines;
    // 1. to 4. Title, times and the attendance caution.
    lines.append(QStringLiteral("Calendar title: ") + promptLine(event.title, calendarTitleBytes));
    lines.append(QStringLiteral("Scheduled start: ") + mediumDateShortTime(event.start, zone, locale));
    lines.append(QStringLiteral("Scheduled end: ") + mediumDateShortTime(event.end, zone, locale));
    lines.append(QStringLiteral("Calendar entries and invitation responses do not confirm attendance."));
    // 5. The location, when anything of it is left after cleaning.
    const QString location = promptLine(event.location, calendarTitleBytes);
    // Tested after cleaning, so a location that cleaning reduces to nothing leaves no bare caption
    // behind.
    if (!location.isEmpty())
        lines.append(QStringLiteral("Calendar location: ") + location);
    // 6. The first thirty attendees.
    if (event.attendees) {
        const auto& attendees = *event.attendees;
        for (std::size_t i = 0; i < std::min(std::size_t(attendees.size()), rawContextAttendees); ++i)
            lines.append(QStringLiteral("Invited: ") + promptLine(attendees[i].name, calendarNameBytes)
                         + QStringLiteral(" \u00B7 invitation response: ") + attendanceText(attendees[i]));
    }
    // 7. The invitation notes, keeping their own line breaks.
    const QString notes = PromptText::inert(BriefRules::notes(event.detail.value_or(QString()), calendarNotesCharacters));
    // The caption has a line of its own because the notes may run over several lines, unlike the
    // other entries.
    if (!notes.isEmpty())
        lines.append(QStringLiteral("From the invitation (not a risk assessment):\n") + notes);
    // 8. An earlier event with a shared invitee, on any calendar.
    if (const Event* earlier = previousEvent(event, date, history, false)) {
        lines.append(QStringLiteral("Previous calendar event with a shared invitee: ") + promptLine(earlier->title, calendarTitleBytes)
                     + QStringLiteral(", ") + mediumDateShortTime(earlier->start, zone, locale)
                     + QStringLiteral(". This does not establish attendance or a continuing discussion."));
    }
    return lines.join(QLatin1Char('\n'));
}

// Sections follow the order of headings(), and the body opens with the heading that validatedBody
// requires. The first section is always written; the others appear only when they have content.
QString BriefDocument::nativeGeneratedBody(const QString& why, const QStringList& agenda, const QStringList& risks,
    const std::optional<BriefDocument>& previous)
{
    QString body;
    // 1. The purpose, or a plain admission that none was found.
    const QString purpose = cleanedGeneratedText(why);
    // The "[inference]" label is added even to the sentence saying that no purpose was found, so
    // this paragraph always carries a source label.
    body += QStringLiteral("## Why this meeting\nGenerated interpretation: ")
        + (purpose.isEmpty() ? QStringLiteral("No purpose could be inferred from the supplied context.") : purpose)
        + QStringLiteral(" [inference]\n");
    // 2. The previous brief's open commitments, as written.
    if (previous) {
        // Only the first section with this title counts, and the search stops there even if it is
        // empty. Its content is copied with whatever labels it already has, and none is added.
        for (const Section& section : previous->sections()) {
            if (section.title != QLatin1String("Open commitments"))
                continue;
            if (!section.content.isEmpty())
                body += QStringLiteral("\n## Open commitments\n") + section.content + QLatin1Char('\n');
            break;
        }
    }
    // 3. Up to three agenda points.
    const QStringList points = generatedLines(agenda, QStringLiteral("- "), QStringLiteral(" [suggestion]"));
    // The heading depends on the cleaned lines, not on the input list, so a list of blank items
    // does not leave an empty section.
    if (!points.isEmpty())
        body += QStringLiteral("\n## Suggested agenda\n") + points.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // 4. Up to three risks, marked as the model's reading.
    const QStringList warnings = generatedLines(
        risks, QStringLiteral("- Generated interpretation \u2014 verify against the invitation: "), QStringLiteral(" [inference]"));
    if (!warnings.isEmpty())
        body += QStringLiteral("\n## Watch out for\n") + warnings.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Unlike the body made by calendar(), this one is not trimmed and ends with a line feed.
    return body;
}

} // namespace tarnwick
