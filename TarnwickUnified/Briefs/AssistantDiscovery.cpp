#include "Briefs/AssistantDiscovery.h"

#include "Platform/BackgroundWork.h"

#include <QCoro/QCoroFuture>

#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace tarnwick {

namespace {

const QString scanNote = QStringLiteral(" · login and source access checked separately");

qint64 sessionRank(const AssistantInstallation& installation) { return installation.sessions.value_or(-1); }

} // namespace

InstallationOutcome applyAssistantInstallations(const std::vector<AssistantInstallation>& installations,
                                                const BriefConfiguration& configuration, bool reorderNow)
{
    // 1. Found: those with an executable.
    std::vector<AssistantInstallation> found;
    std::ranges::copy_if(installations, std::back_inserter(found), [](const auto& entry) { return entry.path.has_value(); });

    // 2. None found.
    if (found.empty())
        return {.summary = QStringLiteral("No Claude or Codex CLI found in standard locations")};

    // 3. Most sessions first, ties in scan order; a tie at the top has no leader.
    std::ranges::stable_sort(found, std::ranges::greater{}, sessionRank);
    if (found.size() > 1 && sessionRank(found[0]) <= sessionRank(found[1]))
        return {.summary = QStringLiteral("Both assistants found") + scanNote};

    // 4. The leader's summary.
    const BriefWriter leader = found.front().writer;
    InstallationOutcome outcome{.summary = QStringLiteral("Detected ") + enumTitle(leader) + scanNote};

    // 5. Reorder only when nothing is being prepared.
    if (!configuration.automaticAssistantPriority || !reorderNow)
        return outcome;

    // 6. The leader, then the rest of the order.
    std::vector<BriefWriter> order{leader};
    std::ranges::copy_if(configuration.order, std::back_inserter(order), [leader](BriefWriter writer) { return writer != leader; });
    if (order != configuration.order)
        outcome.order = std::move(order);
    return outcome;
}

QString demoDiscoverySummary() { return QStringLiteral("Demo uses synthetic assistants"); }

WriterReadinessLabel readinessStatus(BriefWriter writer, const BriefConfiguration& configuration,
                                     const std::set<BriefWriter>& checking,
                                     const std::map<BriefWriter, BriefReadiness>& readiness, Instant now)
{
    if (configuration.disabled.contains(writer))
        return WriterReadinessLabel::disabled;
    if (checking.contains(writer))
        return WriterReadinessLabel::checking;
    if ((writer == BriefWriter::claude || writer == BriefWriter::codex) && !configuration.allowCLI)
        return WriterReadinessLabel::sharingOff;
    const auto entry = readiness.find(writer);
    if (entry == readiness.end())
        return WriterReadinessLabel::notChecked;
    if (entry->second.degradedUntil && *entry->second.degradedUntil > now)
        return WriterReadinessLabel::retryLater;
    return entry->second.ready ? WriterReadinessLabel::ready : WriterReadinessLabel::unavailable;
}

QString readinessLabel(BriefWriter writer, const BriefConfiguration& configuration, const std::set<BriefWriter>& checking,
                       const std::map<BriefWriter, BriefReadiness>& readiness, Instant now)
{
    return enumTitle(readinessStatus(writer, configuration, checking, readiness, now));
}

AssistantDiscovery::AssistantDiscovery(Admission admission, Apply apply, std::optional<Scan> scan, QObject* parent)
    : QObject(parent),
      m_admission(std::move(admission)),
      m_apply(std::move(apply)),
      m_scan(std::move(scan)),
      m_worker(std::make_unique<QThreadPool>())
{
    m_worker->setMaxThreadCount(1);
    m_worker->setThreadPriority(QThread::LowPriority);
}

AssistantDiscovery::~AssistantDiscovery()
{
    m_stop.request_stop();
    m_worker->waitForDone();
}

AssistantDiscovery::Start AssistantDiscovery::discover(Instant now)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // 2. Not wanted now, or one scan already running.
    if (!m_admission())
        return Start::refused;
    if (m_running)
        return Start::busy;

    // 3. A snapshot younger than five minutes, never one from the future.
    if (m_snapshot) {
        const double age = now - m_snapshot->checked;
        if (age >= 0 && age < snapshotLifetime) {
            m_apply(m_snapshot->entries);
            return Start::reused;
        }
    }

    // 4. A new revision for the new scan.
    const quint64 revision = ++m_revision;

    // 5. The scan, with a stop of its own.
    m_stop = std::stop_source();
    m_running = true;
    QCoro::connect(run(revision, now, m_stop.get_token()), this, [] {});
    return Start::started;
}

void AssistantDiscovery::cancel()
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_stop.request_stop();
    ++m_revision;
    m_running = false;
}

QCoro::Task<> AssistantDiscovery::run(quint64 revision, Instant now, std::stop_token stop)
{
    QPointer<AssistantDiscovery> self(this);

    // 1. The home folder, the login shell and Codex home, read here on the
    // main thread: the scan looks the executables up as the runs do.
    Scan scan = m_scan.value_or([lookup = BriefCLIExecutableLookup{.home = RuntimeDiscovery::defaultHome()},
                                    codex = codexHome()](std::stop_token token) {
        return defaultInstallationScan(lookup, codex, std::move(token));
    });

    // 2. The scan on the worker, told of a cancellation through `stop`.
    auto future = inBackground(*m_worker, [scan = std::move(scan), stop] { return scan(stop); });
    const std::vector<AssistantInstallation> entries = co_await future;

    // 3. Dropped when cancelled, overtaken or no longer wanted.
    if (!self)
        co_return;
    const bool current = m_revision == revision;
    if (!stop.stop_requested() && current && m_admission()) {
        // 4. The snapshot, then the result.
        m_snapshot = Snapshot{.checked = now, .entries = entries};
        m_apply(entries);
    }

    // 5. Only the current scan ends the running state.
    if (self && m_revision == revision)
        m_running = false;
}

} // namespace tarnwick
