#include "Briefs/BriefFeature.h"

#include "AssistantRuntimes/AgentRunning.h"
#include "AssistantRuntimes/BriefCLIProvider.h"
#include "AssistantRuntimes/TransientFailure.h"
#include "OnDevice/MeetingIntelligence.h"

#include <QFileInfo>
#include <QPointer>
#include <functional>

namespace tarnwick {

namespace {

const QString connectionPreparationOffReason =
    QStringLiteral("Enable Meeting prep or Morning Brief in Settings → AI Assistant to use preparation.");
const QString connectionSyntheticReason = QStringLiteral("Synthetic · no provider calls");
const QString connectionDisabledReason = QStringLiteral("Disabled");
// A check overtaken after one of its waits, and one overtaken as it was about to publish.
const QString connectionCancelledReason = QStringLiteral("Connection check cancelled or settings changed. Check again.");
const QString connectionChangedReason = QStringLiteral("Connection settings changed. Check again.");
const QString connectionNoModelReason = QStringLiteral("Unavailable");
const QLatin1String connectionPhase{"preflight"};
// A passed check is trusted this long, unless it was forced again.
constexpr double connectionReuseSeconds = 900;

// Every error a check of a command-line writer can meet, as its step made it.
using ConnectionCheckFailure = std::variant<BriefStorageError, BriefCLILookupFailure, BriefRunFailure>;

ConnectionCheckFailure connectionCancellation()
{
    return BriefRunFailure(AgentPrepFailure::cancelled);
}

// The agent failure's own sentence, else the error's description.
struct ConnectionFailureReason {
    QString operator()(const BriefStorageError& error) const { return describe(error); }
    QString operator()(const BriefCLILookupFailure& error) const
    {
        if (const auto* failure = std::get_if<AgentPrepFailure>(&error))
            return message(*failure);
        return errorDescription(std::get<BriefError>(error));
    }
    QString operator()(const BriefRunFailure& error) const { return briefProviderFailure(error).message; }
};

// A regular file, after following links, that this user may run and no
// other account can rewrite: the check runs it as a brief run would.
bool connectionIsExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() && BriefConfiguration::checkExecutable(path);
}

} // namespace

std::optional<ContextProfile> BriefFeature::reviewedProfile(BriefWriter writer) const
{
    const auto host = model();
    if (!host)
        return std::nullopt;
    for (const ContextProfile& candidate : host->agentProfiles()) {
        if (rawText(candidate.provider) == rawText(writer) && candidate.configurationScopesReviewed
            && candidate.trustAcknowledgedAt && !candidate.fingerprint.isEmpty())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> BriefFeature::writerModel(BriefWriter writer) const
{
    m_thread.check();
    return BriefCLI::effectiveModel(std::nullopt, reviewedProfile(writer));
}

BriefCLI BriefFeature::briefCLI(BriefWriter writer) const
{
    m_thread.check();
    const auto host = model();

    // 1. Profile: the first reviewed, trusted and fingerprinted one of the writer.
    const std::optional<ContextProfile> profile = reviewedProfile(writer);

    // 2. Path: configured, else found earlier, else what the last check ran;
    // a profile's executable overrides them all.
    QString path = writer == BriefWriter::claude ? m_configuration.claudePath : m_configuration.codexPath;
    if (path.isEmpty()) {
        if (const auto resolved = m_resolvedPaths.find(writer); resolved != m_resolvedPaths.end())
            path = resolved->second;
        else if (const auto entry = readiness().find(writer); entry != readiness().end() && entry->second.executable)
            path = *entry->second.executable;
    }
    if (profile)
        path = profile->executable;

    // 3. Work folder: the profile's, else the briefs folder's "workspace".
    const QUrl directory = profile ? QUrl::fromLocalFile(profile->workDirectory)
                                   : QUrl::fromLocalFile(m_configuration.rootPath() + QStringLiteral("workspace"));

    // 4. to 6. Research for Claude without a profile; the process's runner,
    // guard and usage; counting only for a real run of the program.
    BriefCLI cli{
        .writer = writer,
        .path = path,
        .directory = directory,
        .profile = profile,
        .runner = host ? host->agentRunner() : nullptr,
        .research = writer == BriefWriter::claude && !profile,
        .trackUsage = host && !host->demo() && !host->checkRun(),
        .callGuard = host ? host->assistantCallGuard() : nullptr,
        .usageStore = host ? host->assistantUsage() : nullptr,
    };
    return cli;
}

void BriefFeature::finishConnectionCheck(BriefWriter writer, std::int64_t probe)
{
    m_thread.check();
    const auto found = m_probeRevisions.find(writer);
    if (found == m_probeRevisions.end() || found->second != probe)
        return;
    m_assistantState.modifyChecking([writer](std::set<BriefWriter>& checking) { checking.erase(writer); });
}

QCoro::Task<BriefReadiness> BriefFeature::checkConnection(BriefWriter writer, bool force, std::optional<QUuid> morningPermit,
    std::optional<QUuid> meetingPermit)
{
    m_thread.check();
    // 1. The check's date.
    const Instant now = currentTime();
    const std::function<BriefReadiness(QString)> notReady = [now](QString reason) {
        return BriefReadiness{.ready = false, .reason = std::move(reason), .checked = now, .failures = 0};
    };

    // 2. Preparation switched off, or no model: nothing is stored.
    std::optional<std::vector<ContextProfile>> profilesAtStart;
    {
        const auto host = model();
        if (!host || !host->settings().assistantPreparationEnabled())
            co_return notReady(connectionPreparationOffReason);

        // 3. A demo without a probe calls nothing: kept in memory only.
        if (host->demo() && !m_injections.connectionProbe) {
            const BriefReadiness synthetic{.ready = true, .reason = connectionSyntheticReason, .checked = now, .failures = 0};
            auto table = readiness();
            table[writer] = synthetic;
            setReadiness(std::move(table));
            co_return synthetic;
        }
        profilesAtStart = host->agentProfiles();
    }

    // 4. A recent clean result, or a degraded one, is reused unless forced.
    if (!force) {
        if (const auto entry = readiness().find(writer); entry != readiness().end()) {
            const BriefReadiness& stored = entry->second;
            if (stored.degradedUntil && *stored.degradedUntil > now)
                co_return stored;
            // A writer that failed recently is not asked again by automatic
            // work: each new check is an agent call, and a few of them in a
            // row would stop the pool before the user's own first run.
            if (now - stored.checked < connectionReuseSeconds && (stored.failures == 0 || !stored.ready))
                co_return stored;
        }
    }

    // 5. What the check started from, and its own number.
    const std::int64_t configurationRevision = m_configurationRevision;
    const std::int64_t revision = m_revision;
    const std::int64_t probe = ++m_probeRevisions[writer];
    m_assistantState.modifyChecking([writer](std::set<BriefWriter>& checking) { checking.insert(writer); });
    const QPointer<BriefFeature> self(this);
    const std::function<bool()> current = [&]() {
        if (!self)
            return false;
        const auto host = model();
        if (!host || host->isStopped())
            return false;
        if (m_configurationRevision != configurationRevision || m_revision != revision)
            return false;
        if (host->agentProfiles() != *profilesAtStart)
            return false;
        const auto own = m_probeRevisions.find(writer);
        return own != m_probeRevisions.end() && own->second == probe;
    };
    // 14. A stale check leaves the table and the file as they are.
    const std::function<BriefReadiness(const QString&)> staleEnding = [&](const QString& reason) {
        if (self)
            finishConnectionCheck(writer, probe);
        return notReady(reason);
    };
    // 13. Publishing: the table, the file, the end of the check.
    const std::function<BriefReadiness(const BriefReadiness&)> publish = [&](const BriefReadiness& result) {
        auto table = readiness();
        table[writer] = result;
        setReadiness(std::move(table));
        saveProviderState();
        finishConnectionCheck(writer, probe);
        return result;
    };

    // 6. Not ready until proven.
    BriefReadiness result = notReady(connectionDisabledReason);

    // 7. A writer switched off is only noted in the table.
    const std::vector<BriefWriter> enabled = m_configuration.writers();
    if (std::find(enabled.begin(), enabled.end(), writer) == enabled.end()) {
        if (current()) {
            auto table = readiness();
            table[writer] = result;
            setReadiness(std::move(table));
        }
        finishConnectionCheck(writer, probe);
        co_return result;
    }

    // 8. Nothing examined yet.
    AssistantReadinessDetails details;

    // 9. The on-device writer: what the facade says, logged only when ready.
    if (writer == BriefWriter::apple) {
        // The model is not held past this read: one that ends while the
        // check is logged must find the check stale.
        if (const auto host = model()) {
            result.ready = host->intelligence().available();
            result.reason = host->intelligence().statusText();
        } else {
            result.ready = false;
            result.reason = connectionNoModelReason;
        }
        details.installation = result.ready ? AssistantReadinessDetails::Status::available
                                            : AssistantReadinessDetails::Status::failed;
        details.signIn = AssistantReadinessDetails::Status::notApplicable;
        details.sources = AssistantReadinessDetails::Status::calendarOnly;
        if (!current())
            co_return staleEnding(connectionChangedReason);
        result.details = details;
        if (!result.ready)
            co_return publish(result);
        auto recording = recordDiagnostic(std::nullopt, writer, connectionPhase);
        co_await std::move(recording);
        if (!current())
            co_return staleEnding(connectionChangedReason);
        co_return publish(result);
    }

    // 10. and 11. A command-line writer: its folder, executable and test; the
    // first error goes to the failure path.
    std::optional<ConnectionCheckFailure> failure;
    std::optional<BriefCLI> checked;
    do {
        // 10.1 The briefs folder the agents work in; the storage is held
        // while it works, even past the feature.
        if (const std::shared_ptr<BriefStorage> storage = m_storage) {
            auto preparing = storage->prepareWorkspace(m_configuration.includeInBackup);
            const auto prepared = co_await std::move(preparing);
            if (!prepared) {
                failure = ConnectionCheckFailure(prepared.error());
                break;
            }
        }
        // 10.2 Overtaken while the folder was made.
        if (!current()) {
            failure = connectionCancellation();
            break;
        }
        // 10.3 The writer as configured.
        BriefCLI cli = briefCLI(writer);
        // 10.4 A path the user chose, or a profile's, must run as it is.
        const QString& configured = writer == BriefWriter::claude ? m_configuration.claudePath : m_configuration.codexPath;
        const bool pathIsExecutable = connectionIsExecutableFile(cli.path);
        if ((!configured.isEmpty() || cli.profile) && !pathIsExecutable) {
            failure = ConnectionCheckFailure(BriefRunFailure(AgentPrepFailure::missingExecutable));
            break;
        }
        // 10.5 Otherwise looked up, the known folders first.
        if (!pathIsExecutable) {
            std::shared_ptr<AgentRunning> lookupRunner;
            if (const auto host = model())
                lookupRunner = host->agentRunner();
            if (!lookupRunner) {
                failure = ConnectionCheckFailure(BriefRunFailure(AgentPrepFailure::startup));
                break;
            }
            BriefCLIExecutableLookup lookup = m_injections.executableLookup.value_or(BriefCLIExecutableLookup{});
            if (m_injections.agentMachineFolders)
                lookup.machineFolders = *m_injections.agentMachineFolders;
            auto locating = BriefCLI::locateExecutable(rawText(writer), *lookupRunner, std::move(lookup));
            const auto located = co_await std::move(locating);
            if (!located) {
                failure = ConnectionCheckFailure(located.error());
                break;
            }
            if (!current()) {
                failure = connectionCancellation();
                break;
            }
            cli.path = *located;
        }
        // 10.6 The caller's permits; the program is there.
        cli.morningPermit = morningPermit;
        cli.meetingPermit = meetingPermit;
        result.executable = cli.path;
        details.installation = AssistantReadinessDetails::Status::available;

        // 11.1 An injected probe replaces the version and the health check.
        Result<QString, BriefRunFailure> answer = QString();
        if (m_injections.connectionProbe) {
            if (!current()) {
                failure = connectionCancellation();
                break;
            }
            // The check holds its own copy: the probe's state must outlive a
            // feature that ends while it answers.
            const auto probe = m_injections.connectionProbe;
            auto probing = probe(cli);
            answer = co_await std::move(probing);
        } else {
            // 11.2 The version only informs; its failure is no failure of the check.
            auto asking = cli.version();
            const auto version = co_await std::move(asking);
            if (version)
                result.version = *version;
            if (!current()) {
                failure = connectionCancellation();
                break;
            }
            if (result.version)
                details.installation = AssistantReadinessDetails::Status::verified;
            auto checking = cli.healthCheck();
            answer = co_await std::move(checking);
        }
        // 11.3 The answer.
        if (!answer) {
            failure = ConnectionCheckFailure(answer.error());
            break;
        }
        if (!current()) {
            failure = connectionCancellation();
            break;
        }
        result.ready = true;
        result.reason = *answer;
        details.installation = AssistantReadinessDetails::Status::verified;
        details.signIn = AssistantReadinessDetails::Status::verified;
        if (cli.profile) {
            details.preparation = AssistantReadinessDetails::Status::verified;
            details.sources = AssistantReadinessDetails::Status::notChecked;
        } else if (cli.research) {
            details.preparation = AssistantReadinessDetails::Status::notChecked;
            details.sources = AssistantReadinessDetails::Status::available;
        } else {
            details.preparation = AssistantReadinessDetails::Status::verified;
            details.sources = AssistantReadinessDetails::Status::calendarOnly;
        }
        checked = std::move(cli);
    } while (false);

    // 11.4 A passed test: the path is remembered, the recovery logged.
    if (checked) {
        m_resolvedPaths[writer] = checked->path;
        result.details = details;
        auto recording = recordDiagnostic(std::nullopt, writer, connectionPhase);
        co_await std::move(recording);
        if (!current())
            co_return staleEnding(connectionChangedReason);
        co_return publish(result);
    }

    // 12. The failure path.
    if (!current())
        co_return staleEnding(connectionCancelledReason);
    result.reason = std::visit(ConnectionFailureReason{}, *failure);
    details.markFailure(*failure);
    result.transientFailure = isTransientFailure(*failure);
    auto recording = recordDiagnostic(diagnosticCause(*failure), writer, connectionPhase);
    co_await std::move(recording);
    if (!current())
        co_return staleEnding(connectionChangedReason);
    result.details = details;
    co_return publish(result);
}

void BriefFeature::refreshReadiness()
{
    m_thread.check();
    // 1. A run or a refresh already holds the task slot.
    if (m_task)
        return;
    // 2. The refresh takes the slot, at the revision it started from.
    const std::int64_t revision = m_revision;
    const QPointer<BriefFeature> self(this);
    const FeatureTask refresh = FeatureTask::make([self, revision](std::stop_token stop) -> QCoro::Task<> {
        // 3. Each writer in turn, forced, without permits.
        for (const BriefWriter writer : {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple}) {
            if (!self || stop.stop_requested() || self->m_revision != revision)
                break;
            if (const auto host = self->model(); !host || host->isStopped())
                break;
            auto checking = self->checkConnection(writer, true);
            co_await std::move(checking);
        }
        // 4. The slot is freed and queued preparation goes on.
        if (!self || self->m_revision != revision)
            co_return;
        self->setTask(std::nullopt);
        self->beginPreparation();
    });
    setTask(refresh);
    refresh.begin();
}

} // namespace tarnwick
