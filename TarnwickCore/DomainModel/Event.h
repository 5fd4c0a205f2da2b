#pragma once

#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/WebLink.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

// Whether an event is a meeting (a block that can be joined) or a context
// entry (background for the day, never joinable).
enum class Category { meeting, context };

// A reply in four states: the user's own on an event, a guest's on an attendee.
enum class Attendance { accepted, pending, declined, unknown };

// A guest's reply in five states, tentative kept apart.
enum class InvitationResponse { accepted, tentative, pending, declined, unknown };

enum class Availability { busy, free, unknown };

template <>
struct EnumTraits<Category> {
    static constexpr std::array entries{
        EnumEntry<Category>{Category::meeting, "meeting"},
        EnumEntry<Category>{Category::context, "context"},
    };
};

template <>
struct EnumTraits<Attendance> {
    static constexpr std::array entries{
        EnumEntry<Attendance>{Attendance::accepted, "accepted"},
        EnumEntry<Attendance>{Attendance::pending, "pending"},
        EnumEntry<Attendance>{Attendance::declined, "declined"},
        EnumEntry<Attendance>{Attendance::unknown, "unknown"},
    };
};

template <>
struct EnumTraits<InvitationResponse> {
    static constexpr std::array entries{
        EnumEntry<InvitationResponse>{InvitationResponse::accepted, "accepted"},
        EnumEntry<InvitationResponse>{InvitationResponse::tentative, "tentative"},
        EnumEntry<InvitationResponse>{InvitationResponse::pending, "pending"},
        EnumEntry<InvitationResponse>{InvitationResponse::declined, "declined"},
        EnumEntry<InvitationResponse>{InvitationResponse::unknown, "unknown"},
    };
};

template <>
struct EnumTraits<Availability> {
    static constexpr std::array entries{
        EnumEntry<Availability>{Availability::busy, "busy"},
        EnumEntry<Availability>{Availability::free, "free"},
        EnumEntry<Availability>{Availability::unknown, "unknown"},
    };
};

struct EventAttachment {
    QString id;
    QString title;
    WebLink url;
    std::optional<QString> mimeType; // absent: the source did not say

    bool operator==(const EventAttachment&) const = default;
};

// A guest. Group guests (mailing lists) may carry their members, themselves
// attendees, nested to any depth.
struct Attendee {
    QString id;
    QString name;
    std::optional<QString> email;           // as the source wrote it; absent: none known
    std::optional<QString> googleProfileID; // absent: no Google profile, so no photo by profile
    std::optional<InvitationResponse> response; // absent: the source did not say
    // Absent: the source did not say; read as false.
    std::optional<bool> isResource;
    std::optional<bool> isGroup;
    std::optional<QList<Attendee>> members; // of a group; absent: not expanded
    std::optional<QString> membershipNote;        // how a member listed through a group belongs; absent: none
    std::optional<bool> organizer;                // absent: the source did not say
    std::optional<Attendance> attendance;         // the same reply in four states; absent: not said
    std::optional<bool> isCurrentUser;            // absent: the source did not say; read as false

    // Defaulted where the type is complete: its members list compares
    // attendees itself.
    bool operator==(const Attendee&) const;

    // Up to two capital letters for an avatar.
    QString initials() const;
    // "email:<address>" (trimmed, lower-cased), else "id:<id>": the one rule by
    // which the same guest is recognised within a list and its group members.
    std::optional<QString> identityKey() const;
};

// One calendar occurrence.
struct Event {
    QString id;
    QString calendarID = QStringLiteral("demo");
    QString title;
    // [start, end): an event that ends as another starts does not overlap it.
    // An all-day event runs from local midnight of its first day to local
    // midnight after its last day, so its end is the start of the day after;
    // the days are those of the zone its source read the dates in.
    Instant start;
    Instant end;
    bool allDay = false;
    bool cancelled = false;
    Attendance attendance = Attendance::accepted;
    Category category = Category::meeting;
    Availability availability = Availability::busy;
    QString color = QStringLiteral("7B9FC2");
    // True: set on the event itself; false: its calendar's colour; absent:
    // the source did not say.
    std::optional<bool> hasExplicitEventColor;
    QString location;
    // Links keep the text they came with: that text is what events compare,
    // store and hash.
    std::vector<WebLink> links;      // conference links; only these make an event joinable
    std::vector<WebLink> otherLinks; // every other link found in the event
    bool demoJoinable = false;
    // In source order. Absent: the source gives no guest list, which is not
    // the same as an empty one.
    std::optional<QList<Attendee>> attendees;
    std::optional<QString> detail; // the description, possibly HTML; absent: none
    QStringList dialIn;
    QStringList reminders;
    std::optional<int> recurrenceWeeks;     // 1 or 2; absent: not a weekly or fortnightly series
    std::optional<QString> seriesID;        // absent: not part of a series
    std::optional<QString> providerEventID; // the source's own id; absent: it has none
    // The iCalendar UID, shared by copies of one event in several calendars;
    // absent: unknown, so no copy is recognised by it.
    std::optional<QString> calendarUID;
    std::optional<QString> organizerEmail;      // absent: no organizer known
    std::optional<bool> organizerIsCurrentUser; // absent: the source did not say
    // True: the source says the guest list is incomplete, so response counts
    // are partial; absent: it did not say.
    std::optional<bool> responsesPartial;
    std::optional<WebLink> calendarURL; // absent: no web page opens it
    // Absent: the source does not read attachments; empty: it read none.
    std::optional<std::vector<EventAttachment>> attachments;

    bool operator==(const Event&) const = default;

    // Counts at all: does not end before it starts, is not cancelled, not declined.
    bool eligible() const;
    // A meeting with a conference link, or a demo meeting.
    bool joinable() const;
    // "Repeats weekly" or "Repeats every 2 weeks".
    std::optional<QString> recurrenceLabel() const;

    // The weekly interval (1 or 2) of a series given its recurrence rule lines;
    // anything else, or anything malformed, gives no value.
    static std::optional<int> recurrenceWeeksFromRules(const std::optional<QStringList>& rules);
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<EventAttachment> {
    static Value encode(const EventAttachment& value);
    static EventAttachment decode(const Node& node);
};

template <>
struct Codec<Attendee> {
    static Value encode(const Attendee& value);
    static Attendee decode(const Node& node);
};

template <>
struct Codec<Event> {
    static Value encode(const Event& value);
    static Event decode(const Node& node);
};

} // namespace tarnwick::json
