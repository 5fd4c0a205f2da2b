#include "TimelinePresentation/TimelineContextInput.h"

#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "MeetingJoin/ConferencePresentation.h"
#include "Support/Digest.h"
#include "Support/JsonCompactWriter.h"
#include "Support/Text.h"
#include "TimelinePresentation/CalendarText.h"
#include "TitleColorPolicy/TitleColorPolicy.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace tarnwick::TimelineSubtitles {

// Inside the subtitles' own namespace: a unity batch shares anonymous names.
namespace {

constexpr qsizetype titleLength = 160;
constexpr qsizetype agendaLength = 1200;
constexpr qsizetype locationLength = 120;
constexpr qsizetype participantNameLength = 60;
constexpr qsizetype participantLimit = 24;
constexpr qsizetype subtitleLength = 100;

const QString identityRevision = QStringLiteral("timeline-context-v3");

// Lower case, every character that is not a letter, mark or digit a
// separator, the words joined by single blanks: lines that differ only in
// case and punctuation compare equal.
QString normalized(const QString& text)
{
    return Text::alphanumericRuns(Text::lowerPosix(text)).join(QLatin1Char(' '));
}

// Line feed, vertical tab, form feed, carriage return, next line, line and
// paragraph separators.
QStringList lines(const QString& text, Qt::SplitBehavior behavior)
{
    static const QRegularExpression newline(QStringLiteral("[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(newline, behavior);
}

// An agenda line as it reads: invitations are often written in Markdown, and
// the line is shown on the strip and spoken. A link reads as its text; the
// cleaning has already put "[link omitted]" in place of its address and of
// the ")" after it. Emphasis and code marks are dropped.
QString readableLine(const QString& line)
{
    static const QRegularExpression omittedLink(QStringLiteral("\\[([^\\[\\]\\n]+)\\]\\(\\[link omitted\\]\\)?"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\[\\]\\n]+)\\]\\([^()\\s]*\\)"));
    static const QRegularExpression strong(QStringLiteral("(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1"));
    static const QRegularExpression emphasis(QStringLiteral("(?<![\\w*])\\*(?=\\S)([^*\\n]+?)(?<=\\S)\\*(?![\\w*])"));
    static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
    static const QRegularExpression marker(QStringLiteral("^\\s*(?:#{1,6}|[-*+])\\s+"));
    QString text = line;
    text.replace(omittedLink, QStringLiteral("\\1"));
    text.replace(link, QStringLiteral("\\1"));
    text.replace(strong, QStringLiteral("\\2"));
    text.replace(emphasis, QStringLiteral("\\1"));
    text.replace(code, QStringLiteral("\\1"));
    text.remove(marker);
    return text;
}

QStringList participantsOf(const Event& event)
{
    QStringList names;
    if (!event.attendees)
        return names;
    // 1. Everyone who did not decline, unset replies included.
    for (const Attendee& attendee : *event.attendees) {
        if (attendee.attendance == Attendance::declined)
            continue;
        // 2. The name collapsed and cut.
        const QString name = collapsedText(attendee.name, participantNameLength);
        // 3. No empty names and no addresses; each once.
        if (name.isEmpty() || name.contains(QLatin1Char('@')) || names.contains(name))
            continue;
        names.append(name);
    }
    std::sort(names.begin(), names.end(), Text::codePointLess);
    return names.mid(0, participantLimit);
}

std::optional<TitleColorKind> kindOf(const TimelineContextInput& input)
{
    return TitleColorPolicy::classify(input.title);
}

// The identity written straight to bytes with every object's keys already in
// byte order, the sorted form the key is taken over: no value tree, no
// sorting pass and no copies of the text between them.
std::optional<std::string> identityText(const Event& event, const QString& source)
{
    const TimelineContextInput input = TimelineContextInput::make(event);
    json::CompactWriter writer(json::SlashStyle::Escaped, 512);
    writer.beginObject().key("calendar").value(event.calendarID).key("context").beginObject();
    writer.key("agenda").value(input.agenda);
    if (input.attendeeCount)
        writer.key("attendeeCount").value(std::int64_t(*input.attendeeCount));
    writer.key("location").value(input.location)
        .key("meetingType").value(input.meetingType)
        .key("participants").value(input.participants)
        .key("title").value(input.title)
        .endObject();
    writer.key("end").value(event.end)
        .key("occurrence").value(event.id)
        .key("revision").value(identityRevision)
        .key("source").value(source)
        .key("start").value(event.start)
        .endObject();
    return std::move(writer).take();
}

} // namespace

QString collapsedText(const QString& text, qsizetype limit)
{
    return Text::trimmed(Text::graphemePrefix(Text::collapsedWhitespace(text), limit));
}

std::optional<QString> categorySubtitle(const TimelineContextInput& input)
{
    const auto kind = kindOf(input);
    // 1. Focus, whoever comes.
    if (kind == TitleColorKind::focus)
        return QStringLiteral("Room to think");
    // 2. Lunch, by its attendee list.
    if (kind == TitleColorKind::lunch) {
        if (!input.attendeeCount)
            return QStringLiteral("Time set aside for a meal");
        return *input.attendeeCount > 0 ? QStringLiteral("Meal with invited guests") : QStringLiteral("A break to refuel");
    }
    // 3. Personal time, only with an empty attendee list.
    if (input.attendeeCount == 0) {
        static const std::array phrases{QStringLiteral("personal time"), QStringLiteral("personal block"),
                                        QStringLiteral("private appointment"), QStringLiteral("out of office")};
        const QString title = normalized(input.title);
        if (std::any_of(phrases.begin(), phrases.end(), [&](const QString& phrase) { return title.contains(phrase); }))
            return QStringLiteral("Protected personal time");
    }
    // 4. Nothing fixed.
    return std::nullopt;
}

bool isUsableTimelineSubtitle(const QString& candidate, const TimelineContextInput& input)
{
    // 1. Some words at all.
    const QString words = normalized(candidate);
    if (words.isEmpty())
        return false;
    // 2. Not the title again.
    if (words == normalized(input.title))
        return false;
    // 3. Short.
    if (Text::graphemeCount(candidate) > subtitleLength)
        return false;
    // 4. No address, link or conference boiler-plate.
    static const std::array refused{QStringLiteral("://"), QStringLiteral("learn more about meet"),
                                    QStringLiteral("please do not edit this section"), QStringLiteral("join with google meet"),
                                    QStringLiteral("video call link"), QStringLiteral("more phone numbers"),
                                    QStringLiteral("meeting id"), QStringLiteral("passcode")};
    const QString lowered = Text::lowerPosix(candidate);
    if (lowered.contains(QLatin1Char('@')))
        return false;
    return std::none_of(refused.begin(), refused.end(), [&](const QString& text) { return lowered.contains(text); });
}

QString fallbackSubtitle(const TimelineContextInput& input)
{
    // 1. A fixed line.
    if (auto fixed = categorySubtitle(input))
        return *fixed;
    // 2. The first acceptable agenda line.
    for (const QString& piece : lines(input.agenda, Qt::SkipEmptyParts)) {
        const QString line = CalendarText::shortened(readableLine(piece), int(subtitleLength));
        if (line.isEmpty() || line.contains(QStringLiteral("://")) || line.contains(QLatin1Char('@')))
            continue;
        if (isUsableTimelineSubtitle(line, input))
            return line;
    }
    // 3. Who comes.
    const QStringList& people = input.participants;
    if (people.size() == 1)
        return QStringLiteral("With ") + people[0];
    if (people.size() == 2)
        return people[0] + QStringLiteral(", ") + people[1];
    if (people.size() > 2)
        return people[0] + QStringLiteral(", ") + people[1] + QStringLiteral(" & others");
    // 4. Where, when no one is named.
    if (!input.location.isEmpty() && isUsableTimelineSubtitle(input.location, input))
        return input.location;
    // 5. Leadership.
    if (kindOf(input) == TitleColorKind::leadership)
        return QStringLiteral("Leadership meeting · open for details");
    // 6. Anything with guests or without a list.
    if (input.attendeeCount != 0)
        return QStringLiteral("Calendar event · open for details");
    // 7. Time alone.
    return QStringLiteral("Time set aside for you");
}

} // namespace tarnwick::TimelineSubtitles

namespace tarnwick {

TimelineContextInput TimelineContextInput::make(const Event& event)
{
    const QString notes = ConferencePresentation::notes(event).value_or(QString());
    return {
        .title = TimelineSubtitles::collapsedText(event.title, TimelineSubtitles::titleLength),
        .meetingType = PrepLibrary::chosenTemplate(event).title,
        .attendeeCount = event.attendees ? std::optional<int>(int(event.attendees->size())) : std::nullopt,
        .participants = TimelineSubtitles::participantsOf(event),
        .agenda = BriefRules::notes(notes, TimelineSubtitles::agendaLength),
        .location = event.location.contains(QStringLiteral("://"))
                        ? QString()
                        : TimelineSubtitles::collapsedText(event.location, TimelineSubtitles::locationLength),
    };
}

QByteArray TimelineContextInput::identityBytes(const Event& event, const QString& source)
{
    const auto text = TimelineSubtitles::identityText(event, source);
    return text ? QByteArray(text->data(), qsizetype(text->size())) : QByteArray();
}

QString TimelineContextInput::cacheKey(const Event& event, const QString& source)
{
    return hexDigest(sha256(identityBytes(event, source)));
}

bool TimelineContextInput::hasGroundedAgenda() const
{
    if (TimelineSubtitles::categorySubtitle(*this))
        return false;
    const QStringList pieces = TimelineSubtitles::lines(agenda, Qt::KeepEmptyParts);
    return std::any_of(pieces.begin(), pieces.end(), [this](const QString& piece) {
        return TimelineSubtitles::isUsableTimelineSubtitle(TimelineSubtitles::collapsedText(piece, TimelineSubtitles::subtitleLength), *this);
    });
}

namespace json {

Value Codec<TimelineContextInput>::encode(const TimelineContextInput& value)
{
    return ObjectWriter()
        .field("title", value.title)
        .field("meetingType", value.meetingType)
        .optional("attendeeCount", value.attendeeCount)
        .field("participants", value.participants)
        .field("agenda", value.agenda)
        .field("location", value.location)
        .take();
}

TimelineContextInput Codec<TimelineContextInput>::decode(const Node& node)
{
    return {
        .title = node.required<QString>("title"),
        .meetingType = node.required<QString>("meetingType"),
        .attendeeCount = node.optional<int>("attendeeCount"),
        .participants = node.required<QStringList>("participants"),
        .agenda = node.required<QString>("agenda"),
        .location = node.required<QString>("location"),
    };
}

} // namespace json

} // namespace tarnwick
