#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QLatin1String>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// A source's permission state travels as one of these six texts. Readers
// compare with `fullAccess` as text: nothing else allows reading.
namespace CalendarPermission {
inline constexpr QLatin1String notDetermined{"notDetermined"};
inline constexpr QLatin1String restricted{"restricted"};
inline constexpr QLatin1String denied{"denied"};
inline constexpr QLatin1String fullAccess{"fullAccess"};
inline constexpr QLatin1String writeOnly{"writeOnly"};
inline constexpr QLatin1String unavailable{"unavailable"};
} // namespace CalendarPermission

// What one read gives: every calendar of the source, selected or not, and the
// events of the selected calendars that overlap the range, both in the
// source's order (the app model sorts and filters).
struct CalendarReadResult {
    std::vector<CalendarInfo> calendars;
    std::vector<Event> events;
    // The source held more events than one read returns (a runaway series);
    // `events` keeps the earliest.
    bool truncated = false;
    // A few words the source adds to the status line about how it read
    // ("read through …"); absent: it read the usual way.
    std::optional<QString> statusNote;
    // Names what the events were made from, when the source can tell: a
    // later read made from the same has the same events.
    std::optional<QByteArray> revision;
    // Nothing changed since the read whose revision the caller holds: this
    // one carries that revision and no events, and the caller keeps its own.
    bool unchanged = false;
    // The titles of the read calendars whose copy of a server's calendar may
    // still be in its first fetch: their meetings may not be there yet, and
    // none read is no sign of a free day.
    std::vector<QString> fetching;
    // In place of `events`, when the source hands over a list it keeps
    // itself too: already in timeline order and without repeated ids.
    std::shared_ptr<const std::vector<Event>> sharedEvents;

    bool operator==(const CalendarReadResult&) const = default;
};

enum class CalendarSourceErrorCode {
    noPermission,  // the permission state is not fullAccess, or was lost during the read
    accessRefused, // the request for access was refused
    cancelled,     // the caller cancelled; apply nothing
    failed,        // the source failed; its own sentence travels in `message`
    notAnswering,  // the source took every call but answered none in time; asked again on the back-off
    unreadableAnswer, // the source answered in a shape the program cannot read
};

template <>
struct EnumTraits<CalendarSourceErrorCode> {
    static constexpr std::array entries{
        EnumEntry<CalendarSourceErrorCode>{CalendarSourceErrorCode::noPermission, "noPermission",
            "Calendar access isn’t available. Check that the desktop calendar service is running, then refresh."},
        EnumEntry<CalendarSourceErrorCode>{CalendarSourceErrorCode::accessRefused, "accessRefused",
            "Calendar access wasn’t granted. Connect the calendar again to retry."},
        EnumEntry<CalendarSourceErrorCode>{CalendarSourceErrorCode::cancelled, "cancelled",
            "The calendar read was cancelled. Nothing was changed."},
        EnumEntry<CalendarSourceErrorCode>{CalendarSourceErrorCode::failed, "failed",
            "The calendar couldn’t be read. Last-known events are kept."},
        EnumEntry<CalendarSourceErrorCode>{CalendarSourceErrorCode::notAnswering, "notAnswering",
            "The calendar store isn’t answering. Last-known events are kept, and it is asked again shortly."},
        EnumEntry<CalendarSourceErrorCode>{CalendarSourceErrorCode::unreadableAnswer, "unreadableAnswer",
            "The calendar store gave an answer Pellmoor Calendar could not read. Last-known events are kept."},
    };
};

struct CalendarSourceError {
    CalendarSourceErrorCode code = CalendarSourceErrorCode::failed;
    // A sentence of the source's own (a Google failure, a platform error);
    // without one the code's sentence is shown.
    std::optional<QString> message;

    bool operator==(const CalendarSourceError&) const = default;

    QString localizedDescription() const { return message.value_or(enumTitle(code)); }
    bool isCancellation() const { return code == CalendarSourceErrorCode::cancelled; }
};

template <class T>
using CalendarResult = Result<T, CalendarSourceError>;

// One measured stage of a Google load or sign-in.
struct LoadTiming {
    QString stage;
    double milliseconds = 0;
    std::optional<int> status; // HTTP status of the stage's request, when there was one

    bool operator==(const LoadTiming&) const = default;
};

// Callbacks handed to one Google read; each may be empty, all run on the main
// thread.
struct FetchObserver {
    std::function<void(const QString&)> progress;
    std::function<void(const LoadTiming&)> timing;
    // A first usable result, delivered before the optional group stage ends.
    std::function<void(const CalendarReadResult&)> initialEvents;
};

// A calendar source: its permission state, a way to ask for access, and a
// synchronous read of a range over every calendar.
//
// Implementations that are QObjects must spell Qt's signal connections
// `QObject::connect`, since `connect()` here hides them.
class CalendarProvider {
public:
    virtual ~CalendarProvider() = default;

    // One of the CalendarPermission texts; no user interaction.
    virtual QString permission() = 0;
    // Whether the permission is being settled without the user now: it reads
    // "notDetermined" meanwhile, yet nobody needs to be asked (the desktop
    // store is still being reached). Meaningful after `permission()`.
    virtual bool accessPending() { return false; }
    // Ends once a pending permission is settled, either way (at once when
    // none is pending), so that a read may follow it without delay.
    virtual QCoro::Task<void> accessSettled() { co_return; }
    // Asks for access (the store's request, or a sign-in). Succeeds when
    // access was granted.
    virtual QCoro::Task<CalendarResult<void>> connect() = 0;
    // Every calendar and the events of all of them in [from, to]; fails
    // unless the permission is fullAccess. Blocks the caller.
    virtual CalendarResult<CalendarReadResult> read(Instant from, Instant to) = 0;
    // The user asked for the calendars afresh: a source that keeps copies of
    // servers' calendars has the next read ask each server for its changes
    // at once, however recently it last asked. Nothing for the others.
    virtual void fetchFromServersAtNextRead() {}
};

// A source that also reads asynchronously, cancellably and limited to selected
// calendars.
class AsyncCalendarReading : public CalendarProvider {
public:
    using CalendarProvider::read;

    // Only the calendars whose ids are in `calendarIDs` are read; an empty set
    // lists the calendars and reads no events. Fails with `cancelled` once
    // `stop` is requested, and with `noPermission` when access is missing or
    // lost during the read. Arguments are taken by value: the read outlives
    // the call.
    virtual QCoro::Task<CalendarResult<CalendarReadResult>> read(
        Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop) = 0;
    // The same read by a caller that holds the events of an earlier one whose
    // revision is `held`: a source that finds nothing changed since answers
    // `unchanged` without copying the events out again. One that cannot tell
    // reads them all.
    virtual QCoro::Task<CalendarResult<CalendarReadResult>> readChanges(
        Instant from, Instant to, QSet<QString> calendarIDs, [[maybe_unused]] QByteArray held, std::stop_token stop)
    {
        return read(from, to, std::move(calendarIDs), std::move(stop));
    }
    // From now on `opening` is called on the main thread with how many
    // calendars a read is about to open when they are many
    // (`manyCalendars` or more), as each such read starts opening them.
    static constexpr int manyCalendars = 100;
    virtual void observeOpening([[maybe_unused]] std::function<void(int calendars)> opening) {}
};

} // namespace tarnwick
