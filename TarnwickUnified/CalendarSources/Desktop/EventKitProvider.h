#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "Support/ThreadAffinity.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

typedef struct _GCancellable GCancellable;

namespace tarnwick {

class CalendarStore;
class EventKitSnapshotReader;

// The desktop calendar store (Evolution Data Server) as a calendar source:
// every calendar of every account set up on this computer, read-only. The
// default source, and the only one in demo mode.
//
// There is no per-application permission on the Linux desktop: the state is
// "fullAccess" once the store's registry has been reached, "unavailable" when
// it cannot be, and "notDetermined" until the first attempt ends. The store
// is reached on first use, on its own thread (EventKitSnapshotReader), and
// `storeChanged` tells when that attempt ends.
//
// Lives on the main thread; nothing here blocks it except the synchronous
// `read(from, to)`, which the contract defines as blocking.
class EventKitProvider final : public QObject, public AsyncCalendarReading {
    Q_OBJECT

public:
    // `serviceFolders`: where to look for the store's service files, in the
    // bus's order; absent: where the session bus looks.
    //
    // `serverRefreshInterval`: how often a read asks a calendar that a server
    // holds (CalDAV, Google, Exchange) to fetch the server's changes: the
    // store's own copy is otherwise fetched only at its backend's timer, often
    // an hour apart, while the program reads every half minute.
    //
    // `storeCallLimit`: how long each call to the store waits for its answer
    // (absent: ten seconds, as for the program); a read that got none fails as
    // `notAnswering`.
    static constexpr std::chrono::milliseconds defaultServerRefreshInterval = std::chrono::minutes(5);

    explicit EventKitProvider(QObject* parent = nullptr, std::optional<QStringList> serviceFolders = std::nullopt,
        std::chrono::milliseconds serverRefreshInterval = defaultServerRefreshInterval,
        std::optional<std::chrono::milliseconds> storeCallLimit = std::nullopt);
    explicit EventKitProvider(std::chrono::milliseconds storeCallLimit, QObject* parent = nullptr);
    ~EventKitProvider() override;

    QString permission() override;
    // True while the first attempt to reach the store runs.
    bool accessPending() override;
    // Ends when the attempt to reach the store that runs ends.
    QCoro::Task<void> accessSettled() override;
    QCoro::Task<CalendarResult<void>> connect() override;
    CalendarResult<CalendarReadResult> read(Instant from, Instant to) override;
    QCoro::Task<CalendarResult<CalendarReadResult>> read(
        Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop) override;
    QCoro::Task<CalendarResult<CalendarReadResult>> readChanges(
        Instant from, Instant to, QSet<QString> calendarIDs, QByteArray held, std::stop_token stop) override;
    // The next read asks every selected server calendar for its server's
    // changes, whatever `serverRefreshInterval`; what changed arrives as the
    // store's notices, and `storeChanged`, seconds later.
    void fetchFromServersAtNextRead() override;
    void observeOpening(std::function<void(int calendars)> opening) override;

    // The read itself, on the store's thread: every calendar, and the
    // occurrences in [from, to) of the selected ones (all of them without a
    // selection; none for an empty selection, without asking the store for
    // events). A calendar that cannot be opened or read is left out of the
    // events rather than failing the whole read; when none of the selected
    // calendars can be read, the read fails: as `notAnswering` when the store
    // left a call unanswered, else as `failed`. The result carries the
    // store's reading note for the status line. Each selected server
    // calendar is asked to fetch its server's changes, at most once per
    // `serverRefreshInterval`.
    //
    // A read made wholly of the store's kept reads has a revision naming
    // them; when it is `held`, the read is `unchanged` and copies no events.
    // With `handOver` the events come as `sharedEvents`, in timeline order
    // without repeated ids, and the store's memo keeps that list rather than
    // a copy of each calendar's part.
    static CalendarResult<CalendarReadResult> readSnapshot(CalendarStore& store, Instant from, Instant to,
        const std::optional<QSet<QString>>& calendarIDs, GCancellable* cancellable,
        std::chrono::milliseconds serverRefreshInterval = defaultServerRefreshInterval, const QByteArray& held = {},
        const std::function<void(int calendars)>& opening = {}, bool handOver = false);

Q_SIGNALS:
    // Calendars or events of the store changed, or the store became
    // reachable. Changes arrive in batches, some seconds late.
    void storeChanged();

private:
    enum class StoreState { unknown, reachable, unreachable };

    EventKitSnapshotReader& reader();
    QCoro::Task<CalendarResult<CalendarReadResult>> readRange(
        Instant from, Instant to, QSet<QString> calendarIDs, QByteArray held, std::stop_token stop, bool handOver);
    QFuture<CalendarResult<void>> reachStore();
    void settle(const CalendarResult<void>& opened);

    ThreadAffinity m_thread;
    std::optional<QStringList> m_serviceFolders;
    std::chrono::milliseconds m_serverRefreshInterval;
    bool m_fetchAtNextRead = false;
    std::chrono::milliseconds m_storeCallLimit;
    std::unique_ptr<EventKitSnapshotReader> m_reader;
    StoreState m_state = StoreState::unknown;
    std::optional<QFuture<CalendarResult<void>>> m_reaching;
    std::function<void(int calendars)> m_opening;
};

} // namespace tarnwick
