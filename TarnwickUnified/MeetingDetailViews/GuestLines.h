#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "Support/Enum.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tarnwick {

// What stands next to a guest's avatar in the details: name, address, a
// status line of the invitation response, a mailing list's extra lines, and
// the row's menu that declares an address a mailing list or an individual.
namespace GuestLines {

enum class Kind {
    name,           // 11.5, primary
    email,          // 10, secondary, wraps
    status,         // 10, secondary
    memberCount,    // 10, secondary
    groupsSource,   // 9, secondary
    partialNote,    // 10, secondary, wraps
    responsesLink,  // a link-coloured button
    membership,     // 10, secondary, with the "person.3" symbol, wraps
};

struct Line {
    Kind kind = Kind::name;
    QString text;

    bool operator==(const Line&) const = default;
};

// "Accepted", "Maybe", "Awaiting response", "Declined", "Response unavailable".
QString responseText(InvitationResponse response);
// A mailing list's, or "Organizer" and the response joined with " · ".
QString statusLine(const Attendee& guest);
// Top to bottom. `hasCalendarPage`: the event can show its responses.
std::vector<Line> lines(const MeetingGuestRow& row, bool hasCalendarPage);

// The one item of a guest row's menu.
struct TreatAs {
    QString title;      // "Treat as individual" or "Treat as mailing list"
    QString key;        // the address trimmed and lower-cased
    bool confirmed = false; // the key was in the confirmed list when the item was made

    bool operator==(const TreatAs&) const = default;
};

// None without an address, and for a calendar group not yet confirmed.
std::optional<TreatAs> treatAs(const Attendee& guest, const Settings& settings);

// The text block of one row, in the palette. `openResponses` runs for the
// "View responses in Google Calendar" link.
QWidget* makeTextBlock(const std::vector<Line>& lines, const std::function<void()>& openResponses, QWidget* parent);

} // namespace GuestLines

template <>
struct EnumTraits<GuestLines::Kind> {
    using Kind = GuestLines::Kind;
    static constexpr std::array entries{
        EnumEntry<Kind>{Kind::name, "name"},
        EnumEntry<Kind>{Kind::email, "email"},
        EnumEntry<Kind>{Kind::status, "status"},
        EnumEntry<Kind>{Kind::memberCount, "memberCount"},
        EnumEntry<Kind>{Kind::groupsSource, "groupsSource"},
        EnumEntry<Kind>{Kind::partialNote, "partialNote"},
        EnumEntry<Kind>{Kind::responsesLink, "responsesLink"},
        EnumEntry<Kind>{Kind::membership, "membership"},
    };
};

} // namespace tarnwick
