/*
 * Reports sleep and wake from logind's PrepareForSleep signal, and holds sleep up while the
 * will-sleep handler runs. observe() returns a live observation when logind is on the bus, and an
 * inert token otherwise. A live one subscribes and then asks for an inhibitor without waiting for
 * the reply. Going to sleep runs the handler and then gives the inhibitor up; waking runs the
 * other handler and asks for a new one.
 */
#include "Platform/LogindSleepWakeSource.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(sleepWakeLog, "local.tarnwick.app.SleepWake", QtInfoMsg)

} // namespace

// One observation: the signal subscription and the inhibitor it holds. The
// inhibitor is the file descriptor logind handed out; closing our only copy
// releases it.
class LogindObservation final : public QObject, public ObservationToken {
    Q_OBJECT

public:
    LogindObservation(QDBusConnection bus, std::function<void()> willSleep, std::function<void()> didWake)
        : m_bus(std::move(bus))
        , m_willSleep(std::move(willSleep))
        , m_didWake(std::move(didWake))
    {
        // QDBusConnection takes the slot by its string signature, so renaming prepareForSleep or
        // changing its parameter has to be repeated in both SLOT() texts; the compiler does not
        // check them.
        m_bus.connect(QString::fromLatin1(LogindSleepWakeSource::service), QString::fromLatin1(LogindSleepWakeSource::path),
            QString::fromLatin1(LogindSleepWakeSource::interface), QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool)));
        takeInhibitor();
    }
    ~LogindObservation() override
    {
        // The arguments have to equal those of the connect call, or the subscription is not found.
        m_bus.disconnect(QString::fromLatin1(LogindSleepWakeSource::service), QString::fromLatin1(LogindSleepWakeSource::path),
            QString::fromLatin1(LogindSleepWakeSource::interface), QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool)));
    }

private Q_SLOTS:
    void prepareForSleep(bool sleeping)
    {
        m_sleeping = sleeping;
        ++m_request; // an inhibitor still on its way is not wanted any more
        // A handler may end this observation.
        const QPointer<LogindObservation> alive(this);
        if (sleeping) {
            m_willSleep();
            // Released only after m_willSleep has returned, since logind may suspend as soon as
            // the descriptor closes. Work that has to finish before sleep therefore belongs inside
            // the handler, not in something it merely starts.
            if (alive)
                m_inhibitor = {};
        } else {
            m_didWake();
            // The inhibitor was given up before sleep, so the next sleep would not be delayed
            // without a new one.
            if (alive)
                takeInhibitor();
        }
    }

private:
    void takeInhibitor()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(LogindSleepWakeSource::service),
            QString::fromLatin1(LogindSleepWakeSource::path), QString::fromLatin1(LogindSleepWakeSource::interface),
            QStringLiteral("Inhibit"));
        // Inhibit takes what, who, why and mode. "delay" postpones sleep for a limited time, where
        // "block" would forbid it.
        call << QStringLiteral("sleep") << QStringLiteral("Pellmoor Calendar")
             << QStringLiteral("Pausing meeting preparation before sleep") << QStringLiteral("delay");
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        // The number marks the reply that is still wanted. The first request is 1; a sleep signal
        // makes the counter 2, so a late reply to 1 is dropped; waking makes it 3 and the new
        // request 4, and only that reply is kept.
        const quint64 request = ++m_request;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            // A refusal costs only the delay: the subscription stands and both handlers still run,
            // but sleep does not wait for them.
            if (reply.isError()) {
                qCInfo(sleepWakeLog) << "Sleep is not delayed for preparation to pause:" << reply.error().message();
                return;
            }
            if (request != m_request || m_sleeping)
                return; // dropping the reply closes the descriptor
            m_inhibitor = reply.value();
        });
    }

    QDBusConnection m_bus;
    std::function<void()> m_willSleep;
    std::function<void()> m_didWake;
    QDBusUnixFileDescriptor m_inhibitor;
    quint64 m_request = 0;
    bool m_sleeping = false;
};

LogindSleepWakeSource::LogindSleepWakeSource(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

std::unique_ptr<ObservationToken> LogindSleepWakeSource::observe(std::function<void()> willSleep, std::function<void()> didWake)
{
    // The order matters: interface() is null on a connection that is not open. The registration
    // query waits for the bus to answer.
    const bool present = m_bus.isConnected() && m_bus.interface()
        && m_bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value();
    if (present)
        return std::make_unique<LogindObservation>(m_bus, std::move(willSleep), std::move(didWake));
    // Logged once for each source, however often observe() is called.
    if (!m_reportedMissing) {
        m_reportedMissing = true;
        qCInfo(sleepWakeLog) << "Sleep and wake are not observed: systemd-logind is not reachable on the system bus";
    }
    // The caller gets a token here too, so it need not test for null; its handlers are dropped and
    // never run.
    return std::make_unique<InertObservationToken>();
}

} // namespace tarnwick

#include "LogindSleepWakeSource.moc"
