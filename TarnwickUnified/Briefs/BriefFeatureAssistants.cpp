#include "Briefs/BriefFeature.h"

#include "Briefs/ProviderStateFile.h"
#include "Briefs/MorningBriefControl.h"
#include "Support/AppStorageNamespace.h"

#include <QPointer>

namespace tarnwick {

namespace {

const QString diagnosticFailureStatus =
    QStringLiteral("Diagnostic log could not be saved. Meeting preparation remains available.");

// A cancelled step is no failure of the writer: it leaves no record.
bool isCancellation(const DiagnosticCause& cause)
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&cause))
        return *failure == AgentPrepFailure::cancelled;
    if (const auto* error = std::get_if<BriefError>(&cause))
        return *error == BriefError::cancelled;
    return false;
}

} // namespace

void BriefFeature::saveProviderState()
{
    m_thread.check();
    // 1. Nothing on disk without a model, in demo mode or in a check run,
    // which read nothing saved and must not replace the user's table.
    const auto host = model();
    if (!host || host->demo() || host->checkRun())
        return;
    // 2. and 3. Encoded and written at once; a failure leaves the table in memory as it is.
    (void)ProviderStateFile::write(m_configuration.rootPath(), m_assistantState.readiness());
}

QCoro::Task<> BriefFeature::recordDiagnostic(std::optional<DiagnosticCause> error, BriefWriter provider, QString phase,
    std::stop_token stop)
{
    m_thread.check();
    // 1. Cancellations are not recorded.
    if (error && isCancellation(*error))
        co_return;

    // 2. The program's build and version, without holding the model through
    // the write: a model that ends meanwhile is gone at once.
    const DiagnosticBuild build = [this] {
        const auto host = model();
        return host ? host->diagnosticBuild() : DiagnosticBuild{};
    }();

    // 3. A failure record, or the recovery mark of the writer's phase.
    QPointer<BriefFeature> self(this);
    const Instant now = Instant::now();
    std::optional<Result<void, BriefStorageError>> written;
    if (error) {
        auto appending = m_diagnosticLog->append(
            BriefDiagnosticRecord::failure(*error, provider, phase, now, build.build, build.version));
        written.emplace(co_await std::move(appending));
    } else {
        auto marking = m_diagnosticLog->recordRecovery(provider, phase, now, build.build, build.version);
        written.emplace(co_await std::move(marking));
    }

    // 4. The outcome, unless the caller has gone or was cancelled meanwhile.
    if (!self || stop.stop_requested())
        co_return;
    m_assistantState.setDiagnosticStatus(*written ? QString() : diagnosticFailureStatus);
}

void BriefFeature::recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
    const QString& phase, Instant time)
{
    m_thread.check();
    const auto host = model();
    const DiagnosticBuild build = host ? host->diagnosticBuild() : DiagnosticBuild{};
    // The caller does not wait: the status follows once the log has written.
    QCoro::connect(m_diagnosticLog->append(BriefDiagnosticRecord::of(failure, provider, phase, time, build.build, build.version)),
        m_context.get(), [this](const Result<void, BriefStorageError>& written) {
            m_assistantState.setDiagnosticStatus(written ? QString() : diagnosticFailureStatus);
        });
}

void BriefFeature::revealDiagnosticLog()
{
    m_thread.check();
    const auto host = model();
    if (!host || host->demo()) {
        m_assistantState.setDiagnosticStatus(QStringLiteral("Demo uses memory-only diagnostics."));
        return;
    }
    host->revealFile(AppStorageNamespace::logsPath() + QLatin1Char('/') + QLatin1String(BriefDiagnosticLog::currentFileName));
}

bool BriefFeature::discoveryAdmitted() const
{
    const auto host = model();
    return host && !host->isStopped() && host->settings().assistantPreparationEnabled() && !m_configurationRestorePaused;
}

void BriefFeature::discoverAssistants(Instant now)
{
    m_thread.check();
    // 1. A demo without an injected scan has nothing to find.
    if (const auto host = model(); host && host->demo() && !m_discovery->injected()) {
        m_assistantState.setAssistantDiscoverySummary(demoDiscoverySummary());
        return;
    }
    // 2. to 5. Admission, one scan at a time, the five-minute snapshot and the
    // revision are the discovery's own.
    m_discovery->discover(now);
}

void BriefFeature::applyAssistantInstallations(const std::vector<AssistantInstallation>& installations)
{
    m_thread.check();
    // Writers are not reordered under a preparation or a morning refresh.
    const auto host = model();
    const bool reorderNow = !m_task && !m_running && (!host || !host->morningFeature().busy());
    const InstallationOutcome outcome = tarnwick::applyAssistantInstallations(installations, m_configuration, reorderNow);
    // The saved readiness stays as it is: it says what the last check found,
    // which a scan of the standard locations does not repeat.
    m_assistantState.setAssistantDiscoverySummary(outcome.summary);
    if (!outcome.order)
        return;
    BriefConfiguration reordered = m_configuration;
    reordered.order = *outcome.order;
    setConfiguration(std::move(reordered));
}

QString BriefFeature::readinessLabel(BriefWriter writer) const
{
    m_thread.check();
    const auto host = model();
    const Instant now = host ? host->currentDate() : Instant::now();
    return tarnwick::readinessLabel(writer, m_configuration, m_assistantState.checking(), m_assistantState.readiness(), now);
}

} // namespace tarnwick
