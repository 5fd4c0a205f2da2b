#include "DomainModel/Demo.h"

#include "DomainModel/Settings.h"
#include "Support/Text.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <set>

namespace tarnwick {
namespace {

// The "scenario" file wraps its list in an object.
struct Kit {
    std::vector<Scenario> scenarios;
};

} // namespace
} // namespace tarnwick

template <>
struct tarnwick::json::Codec<tarnwick::Kit> {
    static Kit decode(const Node& node) { return Kit{.scenarios = node.required<std::vector<Scenario>>("scenarios")}; }
};

namespace tarnwick {

namespace {

struct DemoCalendarStyle {
    const char* id;
    const char* title;
    const char* color;
};

constexpr DemoCalendarStyle demoCalendars[] = {
    {"work", "Work", "3D96F5"},
    {"people", "People & 1:1s", "B598E5"},
    {"interviews", "Interviews", "8E9CAB"},
    {"context", "Lunch & focus", "87CA82"},
    {"shared", "Team calendar", "8E9CAB"},
};

constexpr auto fallbackColor = "8E9CAB";
constexpr auto focusColor = "EAC453";
constexpr auto defaultCalendar = "work";

const DemoCalendarStyle* styleFor(const QString& calendarID)
{
    for (const auto& style : demoCalendars) {
        if (calendarID == QLatin1String(style.id))
            return &style;
    }
    return nullptr;
}

bool isFocusEvent(const FixtureEvent& event)
{
    return event.title.contains(QStringLiteral("focus"), Qt::CaseInsensitive);
}

QString calendarOf(const FixtureEvent& event)
{
    return event.calendarId.value_or(QLatin1String(defaultCalendar));
}

QString eventColor(const FixtureEvent& event)
{
    if (event.color)
        return *event.color;
    const QString calendar = calendarOf(event);
    if (calendar == u"context")
        return QLatin1String(isFocusEvent(event) ? focusColor : "87CA82");
    if (const auto* style = styleFor(calendar))
        return QLatin1String(style->color);
    return QLatin1String(fallbackColor);
}

// First letter of every blank-separated word upper case, the rest lower.
QString capitalized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            out += c;
            wordStart = true;
            continue;
        }
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

std::optional<QByteArray> readResource(const ResourceBundle& bundle, const char* name)
{
    const auto url = bundle.url(QString::fromLatin1(name), QStringLiteral("json"));
    if (!url)
        return std::nullopt;
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::string_view view(const QByteArray& data)
{
    return std::string_view(data.constData(), std::size_t(data.size()));
}

} // namespace

namespace Demo {

std::vector<Scenario> loadScenarios(const ResourceBundle& bundle)
{
    const auto main = readResource(bundle, "scenario");
    if (!main)
        return {};
    std::vector<Scenario> scenarios;
    if (auto kit = json::decode<Kit>(view(*main)))
        scenarios = std::move(kit->scenarios);

    const auto additional = readResource(bundle, "additional-scenarios");
    if (!additional)
        return scenarios;
    if (auto more = json::decode<std::vector<Scenario>>(view(*additional))) {
        for (auto& scenario : *more)
            scenarios.push_back(std::move(scenario));
    }
    return scenarios;
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> loaded = loadScenarios(CoreResources::bundle());
    return loaded;
}

std::vector<CalendarInfo> calendarsFor(const std::vector<Scenario>& scenarios)
{
    std::vector<const FixtureEvent*> collected;
    for (const auto& scenario : scenarios) {
        for (const auto& event : scenario.events)
            collected.push_back(&event);
    }

    std::vector<QString> ids;
    std::set<QString> seen;
    for (const auto* event : collected) {
        const QString id = calendarOf(*event);
        if (seen.insert(id).second)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end(), Text::codePointLess);

    std::vector<CalendarInfo> calendars;
    for (const auto& id : ids) {
        const auto first = std::find_if(collected.begin(), collected.end(), [&](const FixtureEvent* event) { return calendarOf(*event) == id; });
        const FixtureEvent& event = **first;
        const auto* style = styleFor(id);

        QString color;
        if (event.color)
            color = *event.color;
        else if (id == u"context" && isFocusEvent(event))
            color = QLatin1String(focusColor);
        else
            color = QLatin1String(style ? style->color : fallbackColor);

        calendars.push_back(CalendarInfo{
            .id = id,
            .title = style ? QString::fromUtf8(style->title) : capitalized(id),
            .account = QStringLiteral("Demo calendars"),
            .color = color,
        });
    }
    return calendars;
}

const std::vector<CalendarInfo>& calendars()
{
    static const std::vector<CalendarInfo> built = calendarsFor(scenarios());
    return built;
}

std::optional<Instant> date(const QString& text)
{
    // Anchored at the very end: "$" would also accept a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2})))")));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };

    const QDate day(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    if (!day.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    int offsetSeconds = 0;
    if (!match.capturedView(8).isEmpty()) {
        const int offsetHours = number(9), offsetMinutes = number(10);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (match.capturedView(8) == u"-" ? -1 : 1);
    }
    const QDateTime utc(day, QTime(hour, minute, second), Qt::UTC);
    return Instant::fromUnixSeconds(double(utc.toSecsSinceEpoch() - offsetSeconds));
}

std::vector<Event> events(const Scenario& scenario, Instant now, bool shiftToClock)
{
    const Instant scenarioNow = date(scenario.now).value_or(now);
    const double shift = shiftToClock ? now - scenarioNow : 0.0;

    std::vector<Event> built;
    built.reserve(scenario.events.size());
    for (const auto& fixture : scenario.events) {
        const auto start = date(fixture.start);
        const auto end = date(fixture.end);
        if (!start || !end)
            continue;

        std::vector<WebLink> links;
        for (const auto& text : fixture.conferenceURLs.value_or(QStringList{})) {
            if (auto link = WebLink::parse(text))
                links.push_back(*std::move(link));
        }

        std::optional<QList<Attendee>> attendees = fixture.attendees;
        if (!attendees && fixture.attendeeNames) {
            attendees.emplace();
            for (qsizetype i = 0; i < fixture.attendeeNames->size(); ++i)
                attendees->push_back(Attendee{.id = QStringLiteral("synthetic-") + QString::number(i), .name = fixture.attendeeNames->at(i)});
        }

        built.push_back(Event{
            .id = scenario.id + u':' + fixture.id,
            .calendarID = calendarOf(fixture),
            .title = fixture.title,
            .start = *start + shift,
            .end = *end + shift,
            .allDay = fixture.isAllDay.value_or(false),
            .cancelled = fixture.status == QStringLiteral("cancelled"),
            .attendance = fixture.attendance.value_or(Attendance::accepted),
            .category = fixture.category.value_or(Category::meeting),
            .availability = fixture.availability.value_or(Availability::busy),
            .color = eventColor(fixture),
            .location = fixture.location.value_or(QStringLiteral("Synthetic example")),
            .links = std::move(links),
            .demoJoinable = fixture.demoJoinable.value_or(false),
            .attendees = std::move(attendees),
            .detail = fixture.detail,
            .dialIn = fixture.dialIn.value_or(QStringList{}),
            .reminders = fixture.reminders.value_or(QStringList{}),
            .calendarURL = fixture.calendarURL,
            .attachments = fixture.attachments.value_or(std::vector<EventAttachment>{}),
        });
    }
    return built;
}

} // namespace Demo

const Settings& Settings::verificationFixture()
{
    static const Settings fixture = [] {
        Settings settings;
        settings.meetingCostEnabled = true;
        settings.meetingTypeColorAI = true;
        settings.horizon = 180;
        settings.showFooter = true;
        settings.cameraPopover = true;
        settings.width = 430;
        settings.eventBlockHeight = 35;
        settings.eventCornerRadius = 6;
        settings.eventGradient = 0.09;
        settings.eventShowContext = false;
        settings.timelineContextUseAI = true;
        settings.eventIllustrationAI = true;
        settings.fitDockHeight = true;
        settings.resizeSetupCompleted = true;
        return settings;
    }();
    return fixture;
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<FixtureEvent>::encode(const FixtureEvent& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("title", value.title)
        .field("start", value.start)
        .field("end", value.end)
        .optional("calendarId", value.calendarId)
        .optional("category", value.category)
        .optional("attendance", value.attendance)
        .optional("isAllDay", value.isAllDay)
        .optional("status", value.status)
        .optional("availability", value.availability)
        .optional("demoJoinable", value.demoJoinable)
        .optional("location", value.location)
        .optional("color", value.color)
        .optional("attendees", value.attendees)
        .optional("dialIn", value.dialIn)
        .optional("reminders", value.reminders)
        .optional("conferenceURLs", value.conferenceURLs)
        .optional("attendeeNames", value.attendeeNames)
        .optional("detail", value.detail)
        .optional("calendarURL", value.calendarURL)
        .optional("attachments", value.attachments)
        .take();
}

FixtureEvent Codec<FixtureEvent>::decode(const Node& node)
{
    return FixtureEvent{
        .id = node.required<QString>("id"),
        .title = node.required<QString>("title"),
        .start = node.required<QString>("start"),
        .end = node.required<QString>("end"),
        .calendarId = node.optional<QString>("calendarId"),
        .category = node.optional<Category>("category"),
        .attendance = node.optional<Attendance>("attendance"),
        .isAllDay = node.optional<bool>("isAllDay"),
        .status = node.optional<QString>("status"),
        .availability = node.optional<Availability>("availability"),
        .demoJoinable = node.optional<bool>("demoJoinable"),
        .location = node.optional<QString>("location"),
        .color = node.optional<QString>("color"),
        .attendees = node.optional<QList<Attendee>>("attendees"),
        .dialIn = node.optional<QStringList>("dialIn"),
        .reminders = node.optional<QStringList>("reminders"),
        .conferenceURLs = node.optional<QStringList>("conferenceURLs"),
        .attendeeNames = node.optional<QStringList>("attendeeNames"),
        .detail = node.optional<QString>("detail"),
        .calendarURL = node.optional<WebLink>("calendarURL"),
        .attachments = node.optional<std::vector<EventAttachment>>("attachments"),
    };
}

Value Codec<Scenario::Expected>::encode(const Scenario::Expected& value)
{
    return ObjectWriter().field("currentMeetingIds", value.currentMeetingIds).field("nextMeetingIds", value.nextMeetingIds).take();
}

Scenario::Expected Codec<Scenario::Expected>::decode(const Node& node)
{
    return Scenario::Expected{
        .currentMeetingIds = node.required<QStringList>("currentMeetingIds"),
        .nextMeetingIds = node.required<QStringList>("nextMeetingIds"),
    };
}

Value Codec<Scenario>::encode(const Scenario& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("now", value.now)
        .optional("timezone", value.timezone)
        .field("events", value.events)
        .optional("expected", value.expected)
        .take();
}

Scenario Codec<Scenario>::decode(const Node& node)
{
    return Scenario{
        .id = node.required<QString>("id"),
        .now = node.required<QString>("now"),
        .timezone = node.optional<QString>("timezone"),
        .events = node.required<std::vector<FixtureEvent>>("events"),
        .expected = node.optional<Scenario::Expected>("expected"),
    };
}

} // namespace tarnwick::json
