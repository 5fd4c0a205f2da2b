#include "MeetingJoin/JoinCoordinator.h"

#include "MeetingJoin/LinkResolver.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

const QString unavailableText = QStringLiteral("This event is no longer available");
const QString alreadyRequestedText = QStringLiteral("Join already requested");
const QString demoPrefix = QStringLiteral("Demo: simulated Join for ");
const QString invalidLinkText = QStringLiteral("Choose a valid conference link");
const QString openedText = QStringLiteral("Conference opened");
const QString notOpenedText = QStringLiteral("Conference could not open in your default browser.");

} // namespace

// Not anonymous: a coroutine's frame holds it, and a frame's field must have
// linkage as the frame has.
inline namespace JoinCoordinatorWatch {

// Carries one launch's answer to the join waiting for it. Owned by that join:
// an answer that comes after the join gave up finds it gone and is dropped.
class LaunchWatch : public QObject {
    Q_OBJECT

public:
    void settle(LaunchResult result)
    {
        outcome = std::move(result);
        Q_EMIT settled();
    }

    std::optional<LaunchResult> outcome;

Q_SIGNALS:
    void settled();
};

} // namespace JoinCoordinatorWatch

JoinCoordinator::JoinCoordinator(std::unique_ptr<MeetingLauncher> meeting, std::chrono::milliseconds launchTimeout, QObject* parent)
    : QObject(parent)
    , m_meeting(std::move(meeting))
    , m_launchTimeout(launchTimeout)
{
}

JoinCoordinator::~JoinCoordinator() = default;

QCoro::Task<QString> JoinCoordinator::join(Event event, std::optional<WebLink> link, bool demo, Instant now)
{
    m_thread.check();
    if (!event.eligible() || event.category != Category::meeting)
        co_return unavailableText;
    if (m_running)
        co_return alreadyRequestedText;
    // A clock that went back counts as within the interval.
    if (m_lastID == event.id && now - m_lastTime < repeatInterval)
        co_return alreadyRequestedText;

    if (demo) {
        m_lastID = event.id;
        m_lastTime = now;
        co_return demoPrefix + event.title;
    }

    const bool ownLink = link && std::find(event.links.begin(), event.links.end(), *link) != event.links.end();
    if (!ownLink || !LinkResolver::recognized(link->url()))
        co_return invalidLinkText;

    m_running = true;
    m_lastID = event.id;
    m_lastTime = now;
    const QPointer<JoinCoordinator> self(this);
    // Exactly the parsed URL that was checked is handed over.
    const LaunchResult outcome = co_await launchWithinTimeout(link->url());
    if (self)
        m_running = false;

    if (outcome)
        co_return openedText;
    const auto& description = outcome.error().description;
    co_return description && !description->isEmpty() ? *description : notOpenedText;
}

QCoro::Task<LaunchResult> JoinCoordinator::launchWithinTimeout(QUrl url)
{
    const auto timeout = m_launchTimeout;
    const auto watch = std::make_unique<LaunchWatch>();
    QCoro::connect(m_meeting->open(std::move(url)), watch.get(),
        [watcher = watch.get()](LaunchResult result) { watcher->settle(std::move(result)); });
    // A launcher that answers at once has settled already.
    if (!watch->outcome)
        co_await qCoro(watch.get(), &LaunchWatch::settled, timeout);
    if (!watch->outcome)
        co_return Failure{LaunchError{}};
    co_return *watch->outcome;
}

} // namespace tarnwick

#include "JoinCoordinator.moc"
