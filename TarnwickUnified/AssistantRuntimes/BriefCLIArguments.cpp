// The command lines of the brief writer's runs.

#include "AssistantRuntimes/BriefCLI.h"

#include "AssistantRuntimes/NativeProfileAudit.h"
#include "AssistantRuntimes/ToolPolicyCompiler.h"
#include "MeetingBriefs/BriefResearch.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace tarnwick {

namespace {

const QString briefArgumentsStdin = QStringLiteral("-");

BriefManagedPolicyFailure briefArgumentsPolicy(const char* reason) { return BriefManagedPolicyFailure{QString::fromUtf8(reason)}; }

// The reviewed profile's tool policy, once the settings the agent would read
// still give the fingerprint the user reviewed.
Result<CompiledToolPolicy, BriefCLIFailure> briefArgumentsReviewedPolicy(const BriefCLI& writer, const AgentEnvironmentMap& environment)
{
    const ContextProfile& profile = *writer.profile;
    // 1. The policy.
    auto policy = ToolPolicyCompiler::compile(profile);
    if (!policy)
        return Failure{BriefCLIFailure(policy.error())};
    // 2. The settings audit and the fingerprint, over the configuration
    //    folder the child is given: the writer's own wins over the profile's.
    ContextProfile audited = profile;
    if (writer.runtimeHomeOverride)
        audited.runtimeHome = writer.runtimeHomeOverride;
    const auto fingerprint = NativeProfileAudit::audit(audited, environment);
    if (!fingerprint) {
        if (const auto failure = fingerprint.error().prepFailure())
            return Failure{BriefCLIFailure(*failure)};
        return Failure{BriefCLIFailure(fingerprint.error())};
    }
    if (*fingerprint != profile.fingerprint)
        return Failure{BriefCLIFailure(AgentPrepFailure::bindingChanged)};
    return std::move(*policy);
}

BriefResearchFailure briefArgumentsCodexManaged()
{
    return BriefResearchFailure{
        .code = QStringLiteral("CODEX_MANAGED_PROFILE"),
        .stage = QStringLiteral("preflight"),
        .summary = QStringLiteral("Codex uses managed configuration. Use a reviewed read-only work profile for meeting preparation."),
        .counts = {},
    };
}

} // namespace

QStringList BriefCLI::claudeBaseArguments()
{
    return {QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"), QStringLiteral("--verbose"),
            QStringLiteral("--permission-mode"), QStringLiteral("dontAsk"), QStringLiteral("--tools"), QString(),
            QStringLiteral("--no-chrome"), QStringLiteral("--max-turns"), QStringLiteral("25")};
}

namespace {

QStringList briefArgumentsCodexProbe(int index)
{
    if (index == 0)
        return {QStringLiteral("exec"), QStringLiteral("--help")};
    return {QStringLiteral("--help")};
}

QString briefArgumentsResultFile(const QString& runFolder) { return runFolder + QStringLiteral("/result.md"); }

using BriefArgumentsPrepared = Result<std::optional<QStringList>, BriefCLIFailure>;

// Everything but the isolated Codex run, which probes the agent first:
// absent for that one. Reads files: the settings audit and the managed
// Claude folder.
BriefArgumentsPrepared briefArgumentsWithoutProbes(const BriefCLI& writer, const QString& runFolder, const AgentEnvironmentMap& environment,
                                                   const QString& applicationFolder)
{
    // The model and the executable, before anything runs.
    if (auto model = writer.checkModel(); !model)
        return Failure{BriefCLIFailure(model.error())};
    if (auto executable = writer.checkExecutable(); !executable)
        return Failure{BriefCLIFailure(executable.error())};
    QStringList arguments;

    if (writer.writer == BriefWriter::codex && writer.profile) {
        // Codex with a reviewed profile: its policy as overrides.
        auto policy = briefArgumentsReviewedPolicy(writer, environment);
        if (!policy)
            return Failure{policy.error()};
        arguments = {QStringLiteral("--ask-for-approval"), QStringLiteral("never"), QStringLiteral("--strict-config"), QStringLiteral("exec"),
                     QStringLiteral("--json"), QStringLiteral("--sandbox"), QStringLiteral("read-only"), QStringLiteral("--skip-git-repo-check"),
                     QStringLiteral("--output-last-message"), briefArgumentsResultFile(runFolder)};
        for (const QString& override : policy->codex)
            arguments << QStringLiteral("-c") << override;
        arguments << briefArgumentsStdin;
    } else if (writer.writer == BriefWriter::codex) {
        // Codex without one: no machine-wide configuration, then the probes.
        for (const QString& managed : writer.managedCodexPaths) {
            if (QFileInfo::exists(managed))
                return Failure{BriefCLIFailure(briefArgumentsCodexManaged())};
        }
        if (!writer.runner)
            return Failure{BriefCLIFailure(AgentPrepFailure::startup)};
        return std::optional<QStringList>();
    } else if (writer.research) {
        // Claude researching: under the program's tool hook.
        auto research = writer.researchArgumentProvider ? writer.researchArgumentProvider()
                                                        : BriefCLI::researchArguments(BriefCLI::defaultManagedClaudeFolder, applicationFolder);
        if (!research)
            return Failure{BriefCLIFailure(research.error())};
        arguments = std::move(*research);
    } else {
        // Claude without research: no built-in tools, and only the reviewed
        // profile's connector tools.
        arguments = BriefCLI::claudeBaseArguments();
        if (writer.profile) {
            auto policy = briefArgumentsReviewedPolicy(writer, environment);
            if (!policy)
                return Failure{policy.error()};
            arguments << QStringLiteral("--allowedTools") << policy->allowed.join(u',') << QStringLiteral("--disallowedTools")
                      << policy->denied.join(u',');
        } else {
            arguments << QStringLiteral("--strict-mcp-config") << QStringLiteral("--mcp-config") << QStringLiteral(R"({"mcpServers":{}})")
                      << QStringLiteral("--disallowedTools") << QStringLiteral("mcp__*,Bash,Write,Edit,WebFetch,WebSearch");
        }
    }
    return std::optional(BriefCLI::withModel(std::move(arguments), writer.effectiveModel()));
}

// The isolated Codex run from its two help texts.
Result<QStringList, BriefCLIFailure> briefArgumentsIsolated(const BriefCLI& writer, const QStringList& helps, const QString& runFolder)
{
    auto isolated = codexIsolationArguments(helps.value(0), helps.value(1), briefArgumentsResultFile(runFolder));
    if (!isolated)
        return Failure{BriefCLIFailure(isolated.error())};
    return BriefCLI::withModel(std::move(*isolated), writer.effectiveModel());
}

// The same on a worker thread, so the reads never hold up the caller's.
QCoro::Task<BriefArgumentsPrepared> briefArgumentsWithoutProbesOnWorker(BriefCLI writer, QString runFolder, AgentEnvironmentMap environment)
{
    // Read here: the application's folder is asked for on its own thread.
    const QString applicationFolder = QCoreApplication::applicationDirPath();
    // A future's value must be default-constructible: it travels in a shared box.
    using Outcome = std::shared_ptr<BriefArgumentsPrepared>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, writer = std::move(writer), runFolder = std::move(runFolder), environment = std::move(environment), applicationFolder] {
            promise->addResult(std::make_shared<BriefArgumentsPrepared>(
                briefArgumentsWithoutProbes(writer, runFolder, environment, applicationFolder)));
            promise->finish();
        });
    // Awaited from a named variable: GCC 12 destroys a co_await's temporaries twice.
    const Outcome outcome = co_await done;
    co_return std::move(*outcome);
}

BriefCLIFailure briefArgumentsProbeFailure(const AgentRunError& error)
{
    // Raw runs have no record handler: every failure is the runner's own.
    return BriefCLIFailure(error.prepFailure().value_or(AgentPrepFailure::startup));
}

} // namespace

QCoro::Task<Result<QStringList, BriefCLIFailure>> BriefCLI::briefArguments(BriefCLI writer, QString runFolder, AgentEnvironmentMap environment,
                                                                          std::stop_token stop)
{
    auto prepared = co_await briefArgumentsWithoutProbesOnWorker(writer, runFolder, environment);
    if (!prepared)
        co_return Failure{prepared.error()};
    if (*prepared)
        co_return std::move(**prepared);

    // The isolated Codex run: the installed Codex must know every isolation
    // flag. A probe that fails means a Codex this writer cannot drive.
    QStringList helps;
    for (int index = 0; index < 2; ++index) {
        const AgentInvocation probe = writer.codexProbeInvocation(briefArgumentsCodexProbe(index), environment, runFolder);
        const auto ran = co_await writer.runner->run(probe, {}, stop);
        if (!ran)
            co_return Failure{briefArgumentsProbeFailure(ran.error())};
        if (ran->exitCode != 0)
            co_return Failure{BriefCLIFailure(AgentPrepFailure::unsupportedRuntime)};
        helps.append(QString::fromUtf8(ran->output));
    }
    co_return briefArgumentsIsolated(writer, helps, runFolder);
}

Result<QStringList, BriefManagedPolicyFailure> BriefCLI::researchArguments(const QString& managedFolder,
                                                                           const std::optional<QString>& applicationFolder)
{
    // 1. to 4. The administrator's settings and connector file.
    const auto managed = BriefManagedResearchPolicy::readManagedFolder(managedFolder);
    if (!managed)
        return Failure{managed.error()};
    // 5. The hook program beside the application program.
    const auto program = hookProgram(applicationFolder.value_or(QCoreApplication::applicationDirPath()));
    // 6. The command line from these.
    return researchArguments(managed->settings, managed->managedMCP, program);
}

Result<QStringList, BriefManagedPolicyFailure> BriefCLI::researchArguments(const std::optional<QByteArray>& managedSettings,
                                                                           bool managedMCPPresent, const std::optional<QString>& program)
{
    // 1. May the program's hook take effect?
    const auto hookAllowed = BriefManagedResearchPolicy::assess(managedSettings, managedMCPPresent);
    if (!hookAllowed)
        return Failure{hookAllowed.error()};
    // 2. and 3. The hook settings, or none when the administrator's settings
    //    switch hooks off.
    QString settings = QStringLiteral("{}");
    if (*hookAllowed) {
        if (!program)
            return Failure{briefArgumentsPolicy("The application tool guard is unavailable. Reopen the installed app.")};
        settings = hookSettings(hookCommand(*program));
    }
    // 4. The 23 arguments.
    QStringList allowed = BriefResearch::allowedTools();
    allowed << QStringLiteral("ToolSearch") << QStringLiteral("WaitForMcpServers");
    return QStringList{
        QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"), QStringLiteral("--verbose"),
        QStringLiteral("--permission-mode"), QStringLiteral("dontAsk"), QStringLiteral("--tools"), QStringLiteral("default"),
        QStringLiteral("--no-chrome"), QStringLiteral("--max-turns"), QStringLiteral("25"), QStringLiteral("--no-session-persistence"),
        QStringLiteral("--append-system-prompt"), BriefResearch::researchSystemPrompt(), QStringLiteral("--setting-sources"), QString(),
        QStringLiteral("--settings"), settings, QStringLiteral("--disable-slash-commands"), QStringLiteral("--allowedTools"),
        allowed.join(u','), QStringLiteral("--disallowedTools"), BriefResearch::deniedBuiltins().join(u','),
    };
}

std::optional<QString> BriefCLI::hookProgram(const QString& applicationFolder)
{
    const QString program = applicationFolder + u'/' + hookProgramName;
    const QFileInfo info(program);
    if (applicationFolder.isEmpty() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    return program;
}

QString BriefCLI::hookCommand(const QString& program)
{
    QString quoted = program;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + QStringLiteral("' ") + toolGuardFlag;
}

QString BriefCLI::hookSettings(const QString& command)
{
    json::Value entry = json::Value::object();
    entry["type"] = "command";
    entry["command"] = Text::toStd(command);
    entry["timeout"] = hookTimeoutSeconds;
    json::Value matcher = json::Value::object();
    matcher["matcher"] = ".*";
    matcher["hooks"] = json::Value::array({entry});
    json::Value document = json::Value::object();
    document["hooks"]["PreToolUse"] = json::Value::array({matcher});
    // Holds no number that could fail to serialise.
    return Text::fromStd(json::serialize(document).valueOr(std::string("{}")));
}

QStringList BriefCLI::discoveryArguments(QStringList research)
{
    // Each change at the first occurrence of its flag; a missing flag, or one
    // with nothing after it, changes nothing.
    const auto valueOf = [&research](const QString& flag) -> QString* {
        const qsizetype at = research.indexOf(flag);
        return at >= 0 && at + 1 < research.size() ? &research[at + 1] : nullptr;
    };
    if (const qsizetype at = research.indexOf(QStringLiteral("--append-system-prompt")); at >= 0)
        research.remove(at, std::min<qsizetype>(2, research.size() - at));
    if (QString* allowed = valueOf(QStringLiteral("--allowedTools")))
        *allowed = QStringLiteral("ToolSearch,WaitForMcpServers");
    if (QString* turns = valueOf(QStringLiteral("--max-turns")))
        *turns = QStringLiteral("1");
    if (QString* settings = valueOf(QStringLiteral("--settings")))
        settings->replace(toolGuardFlag, discoveryToolGuardFlag);
    return research;
}

} // namespace tarnwick
