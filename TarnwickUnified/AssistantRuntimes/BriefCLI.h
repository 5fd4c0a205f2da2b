#pragma once

#include "AssistantRuntimes/AgentEnvironment.h"
#include "AssistantRuntimes/AgentInvocation.h"
#include "AssistantRuntimes/AgentRunning.h"
#include "AssistantRuntimes/BriefManagedResearchPolicy.h"
#include "AssistantRuntimes/BriefResearchFailure.h"
#include "AssistantRuntimes/BriefStream.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/NativeProfileAudit.h"
#include "AssistantRuntimes/RuntimeDiscovery.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Platform/PrivateFiles.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/AssistantCallBlock.h"
#include "PreparationContract/BriefProviderOutput.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace tarnwick {

class AgentProcessGroups;
class AssistantUsageStore;

// Why the command line of a brief run could not be built.
// A refusal of the settings audit arrives as its `AgentPrepFailure`; only a
// file or JSON error keeps the audit's own type.
using BriefCLIFailure = std::variant<AgentPrepFailure, BriefResearchFailure, BriefManagedPolicyFailure, NativeProfileAuditFailure>;

// Why a login-shell lookup found no agent: `BriefError::unavailable` for a
// name that is no agent's, `AgentPrepFailure::missingExecutable` when nothing
// acceptable was found, or the runner's failure.
using BriefCLILookupFailure = std::variant<BriefError, AgentPrepFailure>;

// Why a brief run or a check gave no answer, each error as its step made it:
// a coded research failure, the runner's or the binding's failure
// (`cancelled` when the caller or the call guard stopped it), a brief error,
// a record that is not JSON, the managed Claude policy, the settings audit,
// the call guard's refusal, or the run folder's or answer file's error.
using BriefRunFailure = std::variant<BriefResearchFailure, AgentPrepFailure, BriefError, json::DecodeError, BriefManagedPolicyFailure,
                                     NativeProfileAuditFailure, AssistantCallBlock, PrivateFiles::FileError>;

// A brief run stopped by its caller or the guard ends `cancelled`: the guard
// records it so and counts no failure.
template <>
struct GuardedCallCancellation<BriefRunFailure> {
    static bool test(const BriefRunFailure& failure)
    {
        const auto* prep = std::get_if<AgentPrepFailure>(&failure);
        return prep && *prep == AgentPrepFailure::cancelled;
    }
};

// Where an agent executable is looked for: the known folders under `home`
// and in the environment's "PATH", then the user's login shell (absent: none
// is asked).
struct BriefCLIExecutableLookup {
    QString home = RuntimeDiscovery::defaultHome();
    AgentEnvironmentMap environment = RuntimeDiscovery::defaultEnvironment();
    RuntimeDiscovery::ExecutableTest isExecutable = RuntimeDiscovery::defaultIsExecutable;
    std::optional<QString> loginShell = RuntimeDiscovery::defaultLoginShell();
    QStringList machineFolders = RuntimeDiscovery::defaultMachineFolders();
};

// The brief writer that runs the Claude or Codex command-line agent as a
// child. A plain value: each caller makes its own. Everything decided before
// a child starts lives here: the model, the child's environment and every
// command line with its working folder, input, limits and framing. Running
// them and reading their output belong to the brief run and the checks.
struct BriefCLI {
    // Machine-wide Codex files whose presence forbids a run without a
    // reviewed profile.
    inline static const QStringList defaultManagedCodexPaths = ManagedAgentPaths::codexFiles();
    // Where Claude reads the administrator's settings.
    inline static const QString defaultManagedClaudeFolder = ManagedAgentPaths::claudeFolder();
    // The program that answers Claude's tool-permission hook. The application
    // program answers too, but loads Qt and starts several times slower, and
    // a hook past its limit may not stop the tool.
    inline static const QString hookProgramName = QStringLiteral("pellmoor-calendar");
    inline static const QString toolGuardFlag = QStringLiteral("--brief-tool-guard");
    inline static const QString discoveryToolGuardFlag = QStringLiteral("--brief-discovery-tool-guard");
    inline static const QString discoveryPrompt = QStringLiteral("Do not call tools or read sources. Reply only READY.");
    static constexpr int hookTimeoutSeconds = 5;
    static constexpr double codexProbeSeconds = 10;
    static constexpr double querySeconds = 20;      // version and sign-in status
    static constexpr double connectorSeconds = 45;  // connector list and capability discovery
    static constexpr double lookupSeconds = 10;

    // Supplies the Claude research command line in place of the built-in one.
    using ResearchArgumentProvider = std::function<Result<QStringList, BriefManagedPolicyFailure>()>;
    // Receives every JSON-lines record of a brief run.
    using DiagnosticRecord = std::function<QCoro::Task<>(QByteArray line)>;

    BriefWriter writer = BriefWriter::claude; // claude or codex only
    QString path;                             // absolute path of the agent executable
    // The work folder: where Claude runs, Codex with a reviewed profile, and
    // the checks. Codex without one runs in the run's private folder.
    QUrl directory;
    std::optional<ContextProfile> profile; // absent: no reviewed profile
    std::shared_ptr<AgentRunning> runner;  // shared by the copies of one writer
    // Research mode: Claude reads Slack and Granola through its own
    // connectors, under the program's tool hook.
    bool research = false;
    QStringList managedCodexPaths = defaultManagedCodexPaths;
    ResearchArgumentProvider researchArgumentProvider; // empty: the built-in research command line
    bool trackUsage = false;
    DiagnosticRecord diagnosticRecord;              // empty: records go nowhere
    std::optional<QString> runtimeHomeOverride;     // absent: the profile's runtime home decides
    std::optional<QUuid> morningPermit;             // absent: no morning reservation
    std::optional<QUuid> meetingPermit;             // absent: no manual meeting reservation
    std::optional<QString> modelOverride;           // absent: the profile's model decides; present, even empty, it decides
    // The application's call guard, which admits every brief run and
    // discovery; none: every such call is refused.
    std::shared_ptr<LiveAssistantCallGuard> callGuard;
    // Where `trackUsage` records each run; none: nothing is recorded.
    std::shared_ptr<AssistantUsageStore> usageStore;
    // The program's environment, before `childEnvironment` reduces it.
    AgentEnvironmentMap baseEnvironment = RuntimeDiscovery::defaultEnvironment();

    inline static const QString healthPrompt = QStringLiteral("Reply with exactly OK. Do not call tools.");
    static constexpr double healthSeconds = 20;
    // "result.md" is refused from this size on.
    static constexpr qint64 answerLimit = 131072;

    // A new native runner over the program's process groups.
    static std::shared_ptr<AgentRunning> defaultRunner(AgentProcessGroups& groups);

    // ---- Runs and checks ---------------------------------------------------

    // This writer as it runs: research is Claude's alone, since the isolated
    // Codex run refuses every tool call and so could never read a source.
    BriefCLI effective() const;
    // Whether the child's environment and stream run in research mode.
    bool researchRun() const { return research && writer == BriefWriter::claude; }

    // One brief run: the prompt on standard input, `seconds` as both limits,
    // progress texts through `progress`. Admitted by `callGuard` as one
    // external call; `stop` cancels it.
    QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>> execute(QString prompt, std::int64_t seconds, BriefStreamProgress progress,
                                                                      std::stop_token stop = {}) const;
    // An unreviewed Codex record: a JSON object whose "item", when it has a
    // string "type", is a message, reasoning or an error.
    static Result<void, BriefRunFailure> checkCodexItem(QByteArrayView line);

    // The agent's "--version" text, its first 120 characters.
    QCoro::Task<Result<QString, BriefRunFailure>> version(std::stop_token stop = {}) const;
    // The readiness sentence, or what stops the writer.
    QCoro::Task<Result<QString, BriefRunFailure>> healthCheck(std::stop_token stop = {}) const;
    // Research mode: the Claude.ai sign-in, then the connectors, then which
    // approved read tools the agent would load.
    QCoro::Task<Result<QString, BriefRunFailure>> checkResearchAccess(std::stop_token stop = {}) const;
    QCoro::Task<Result<QString, BriefRunFailure>> discoverCapabilities(QString mcpList, QStringList arguments,
                                                                       std::stop_token stop = {}) const;
    // The discovery run itself: the tool names the agent's init event announced.
    QCoro::Task<Result<QStringList, BriefRunFailure>> discoverTools(QStringList arguments, std::stop_token stop = {}) const;

    // ---- Model -------------------------------------------------------------

    // The override when present, else the profile's model; trimmed, and empty
    // counts as none (the agent's own default).
    std::optional<QString> effectiveModel() const;
    // The same choice for a writer with `profile` and `modelOverride` alone.
    static std::optional<QString> effectiveModel(
        const std::optional<QString>& modelOverride, const std::optional<ContextProfile>& profile);
    // The first step of every brief run, before the call guard is asked.
    Result<void, BriefResearchFailure> checkModel() const;
    static BriefResearchFailure modelInvalid();
    // "--model" and the model before a final "-", else at the end.
    static QStringList withModel(QStringList arguments, const std::optional<QString>& model);

    // The configured executable may run: a regular file neither group nor
    // others can write. Else `missingExecutable`.
    Result<void, AgentPrepFailure> checkExecutable() const;

    // ---- Environment -------------------------------------------------------

    // The whole environment of every child of this writer: the kept variables
    // of `base`, "USER" and "HOME" filled in when absent or empty, the search
    // path with the agent's folder first, research switches and the agent's
    // configuration folder.
    AgentEnvironmentMap childEnvironment(const AgentEnvironmentMap& base, const QString& userName,
                                         const QString& home = RuntimeDiscovery::defaultHome()) const;

    // ---- Command lines -----------------------------------------------------

    // The arguments of one brief run, the model flag included. Codex without
    // a reviewed profile first runs its two help probes through `runner`, in
    // `runFolder`. Fails as the run does: an invalid model, an executable that
    // may not run, a managed Codex file, a probe or option check, the policy,
    // the settings audit or a changed fingerprint, the managed Claude policy.
    // The files are read on a worker thread (`researchArgumentProvider` is
    // called there too); the probes run on the caller's thread.
    static QCoro::Task<Result<QStringList, BriefCLIFailure>> briefArguments(BriefCLI writer, QString runFolder,
                                                                            AgentEnvironmentMap environment,
                                                                            std::stop_token stop = {});

    // Claude outside research mode, before the profile's part.
    static QStringList claudeBaseArguments();

    // The Claude research command line: reads the administrator's settings in
    // `managedFolder` and names the hook program beside the application
    // program (in `applicationFolder`, absent: this program's own folder).
    static Result<QStringList, BriefManagedPolicyFailure> researchArguments(const QString& managedFolder = defaultManagedClaudeFolder,
                                                                            const std::optional<QString>& applicationFolder = std::nullopt);
    // The same from what was read: the managed settings' bytes (absent: no
    // file), whether the managed connector file exists, and the hook
    // program (absent: there is none).
    static Result<QStringList, BriefManagedPolicyFailure> researchArguments(const std::optional<QByteArray>& managedSettings,
                                                                            bool managedMCPPresent,
                                                                            const std::optional<QString>& hookProgram);

    // `hookProgramName` in `applicationFolder`, when it is a regular
    // executable file there.
    static std::optional<QString> hookProgram(const QString& applicationFolder);
    // The program single-quoted for a POSIX shell, then the hook flag.
    static QString hookCommand(const QString& program);
    // The settings document that installs `command` as the hook of every tool.
    static QString hookSettings(const QString& command);

    // The research command line changed for capability discovery: no system
    // prompt, only the schema tools allowed, one turn, and the hook in the
    // mode that denies every read.
    static QStringList discoveryArguments(QStringList research);

    // ---- Invocations -------------------------------------------------------

    // A brief run (the health check is one with a 20-second limit).
    AgentInvocation briefInvocation(QStringList arguments, AgentEnvironmentMap environment, const QString& runFolder,
                                    const QString& prompt, double seconds) const;
    // The two Codex help probes.
    AgentInvocation codexProbeInvocation(QStringList arguments, AgentEnvironmentMap environment, const QString& runFolder) const;
    AgentInvocation versionInvocation(AgentEnvironmentMap environment) const;
    AgentInvocation signInStatusInvocation(AgentEnvironmentMap environment) const;
    AgentInvocation connectorListInvocation(AgentEnvironmentMap environment) const;
    AgentInvocation discoveryInvocation(QStringList arguments, AgentEnvironmentMap environment) const;

    // ---- Login-shell lookup ------------------------------------------------

    // `shell` as a login shell (not an interactive one) printing where `name`
    // is, with nothing on standard input, in the temporary folder, with only
    // the lookup's kept variables of `base`.
    static AgentInvocation loginShellLookup(const QString& name, const QString& shell, const AgentEnvironmentMap& base);
    // The shell's answer, when it is one absolute path outside a shim folder
    // naming an executable that may run.
    static std::optional<QString> acceptedLookupAnswer(const AgentProcessResult& result,
                                                       const RuntimeDiscovery::ExecutableTest& isExecutable);

    // "claude" or "codex": the known folders first, then the login shell.
    static QCoro::Task<Result<QString, BriefCLILookupFailure>> locateExecutable(QString name, AgentRunning& runner,
                                                                               BriefCLIExecutableLookup lookup, std::stop_token stop = {});
    // The same for this user and this program's environment.
    static QCoro::Task<Result<QString, BriefCLILookupFailure>> locateExecutable(QString name, AgentRunning& runner);
};

} // namespace tarnwick
