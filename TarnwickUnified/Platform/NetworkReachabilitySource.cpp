/*
 * Turns Qt's network reachability into an online or offline flag for an observer. observe() gives
 * back a token that holds the whole path: a relay object on a worker thread hears each change,
 * online() maps it, and the flag is posted to a receiver on the thread that called observe(),
 * where the handler runs. The present value travels the same way, so the handler hears it through
 * the event loop and not inside observe().
 */
#include "Platform/NetworkReachabilitySource.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(reachabilityLog, "local.tarnwick.app.Reachability", QtInfoMsg)

// The backend's reports cross the worker thread and come back to the
// observing thread as a flag. Ended in reverse: the backend disconnected, the
// worker stopped, and only then the receiver on this thread deleted, which
// drops flags still queued for it.
class ReachabilityObservation final : public ObservationToken {
public:
    ReachabilityObservation(QNetworkInformation* information, std::function<void(bool)> changed)
        : m_changed(std::move(changed))
    {
        m_worker.setObjectName(QStringLiteral("Pellmoor.preparation-connectivity"));
        m_relay->moveToThread(&m_worker);
        m_worker.start();

        QObject* receiver = m_receiver.get();
        const auto relay = [receiver, this](QNetworkInformation::Reachability reachability) {
            const auto online = NetworkReachabilitySource::online(reachability);
            // Unknown is not passed on, so the observer keeps the flag it last heard.
            if (!online)
                return;
            QMetaObject::invokeMethod(receiver, [this, flag = *online] { m_changed(flag); }, Qt::QueuedConnection);
        };
        m_connection = QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_relay.get(), relay);
        // Posted after connecting, so no change falls in between; the observer may then hear the
        // same flag twice.
        QMetaObject::invokeMethod(m_relay.get(), [relay, now = information->reachability()] { relay(now); },
            Qt::QueuedConnection);
    }
    ~ReachabilityObservation() override
    {
        QObject::disconnect(m_connection);
        // wait() returns once a relay call under way is over, so the relay can then be deleted
        // from this thread.
        m_worker.quit();
        m_worker.wait();
    }
    ReachabilityObservation(const ReachabilityObservation&) = delete;
    ReachabilityObservation& operator=(const ReachabilityObservation&) = delete;

private:
    std::function<void(bool)> m_changed;
    std::unique_ptr<QObject> m_receiver = std::make_unique<QObject>();
    QThread m_worker;
    std::unique_ptr<QObject> m_relay = std::make_unique<QObject>();
    QMetaObject::Connection m_connection;
};

} // namespace

std::optional<bool> NetworkReachabilitySource::online(QNetworkInformation::Reachability reachability)
{
    // Reaching just the local network or site counts as offline.
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
        return true;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return false;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return std::nullopt;
}

std::unique_ptr<ObservationToken> NetworkReachabilitySource::observe(std::function<void(bool online)> changed)
{
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // Asked again, since loading may have failed; supports() covers a backend loaded earlier for
    // other features.
    QNetworkInformation* information = QNetworkInformation::instance();
    if (information && information->supports(QNetworkInformation::Feature::Reachability))
        return std::make_unique<ReachabilityObservation>(information, std::move(changed));
    if (!m_reportedMissing) {
        m_reportedMissing = true;
        qCInfo(reachabilityLog) << "Network reachability is not observed: no network information backend (NetworkManager) is available";
    }
    // The caller gets a token in either case and needs no test for null.
    return std::make_unique<InertObservationToken>();
}

} // namespace tarnwick
