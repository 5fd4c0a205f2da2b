/*
 * Settles what a brief writer's child processes are given: the model flag, the environment, and an
 * invocation value holding the program, arguments, working folder, input and limits. Building an
 * invocation starts nothing; only the executable search runs a child, a login shell, through the
 * runner it is handed. A caller makes the environment first and passes it to the invocation
 * methods, which carry it on unchanged. The search returns the path it finds and stores nothing,
 * so the writer's `path` must be set before its invocations are built.
 */
#include "AssistantRuntimes/BriefCLI.h"

#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwick {

namespace {

const QString briefCLIUser = QStringLiteral("USER");
const QString briefCLIHome = QStringLiteral("HOME");
const QString briefCLIPath = QStringLiteral("PATH");

} // namespace


std::shared_ptr<AgentRunning> BriefCLI::defaultRunner(AgentProcessGroups& groups)
{
    return std::make_shared<NativeAgentProcessRunner>(groups);
}

std::optional<QString> BriefCLI::effectiveModel() const { return effectiveModel(modelOverride, profile); }

std::optional<QString> BriefCLI::effectiveModel(
    const std::optional<QString>& modelOverride, const std::optional<ContextProfile>& profile)
{
    std::optional<QString> chosen = modelOverride;
    // Only an absent override falls through to the profile. An override of two spaces stays
    // chosen, trims to nothing below and gives no model, even when the profile names one.
    if (!chosen && profile)
        chosen = profile->model;
    if (!chosen)
        return std::nullopt;
    const QString model = Text::trimmed(*chosen);
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

BriefResearchFailure BriefCLI::modelInvalid()
{
    return BriefResearchFailure{
        .code = QStringLiteral("MODEL_INVALID"),
        .stage = QStringLiteral("preflight"),
        .summary = QStringLiteral("The selected model ID is invalid. Choose the runtime default or enter a valid model ID in Morning brief settings."),
        .counts = {},
    };
}

Result<void, BriefResearchFailure> BriefCLI::checkModel() const
{
    const auto model = effectiveModel();
    // No model passes the check: `withModel` then adds no flag and the agent uses its own default.
    if (model && !BriefConfiguration::validModelIdentifier(*model))
        return Failure{modelInvalid()};
    return Success{};
}

QStringList BriefCLI::withModel(QStringList arguments, const std::optional<QString>& model)
{
    if (!model)
        return arguments;
    // A final "-" tells the agent to read its prompt from standard input and has to stay last.
    // With {"exec", "-"} the index is 1 and the result is exec, --model, the model, "-"; with
    // {"-p"} it is 1 as well, which is the end. The empty test comes first because `last()` needs
    // an element.
    const qsizetype at = !arguments.isEmpty() && arguments.last() == u"-" ? arguments.size() - 1 : arguments.size();
    // Both inserts use the same index, so the value goes in first and the flag then pushes it one
    // place to the right.
    arguments.insert(at, *model);
    arguments.insert(at, QStringLiteral("--model"));
    return arguments;
}

Result<void, AgentPrepFailure> BriefCLI::checkExecutable() const
{
    if (!BriefConfiguration::checkExecutable(path))
        return Failure{AgentPrepFailure::missingExecutable};
    return Success{};
}

AgentEnvironmentMap BriefCLI::childEnvironment(const AgentEnvironmentMap& base, const QString& userName, const QString& home) const
{
    // 1. Only the kept variables of the program's own environment.
    AgentEnvironmentMap environment = AgentEnvironment::filteredChildEnvironment(base);
    // 2. and 3. The account's name and home when missing or empty.
    if (environment.value(briefCLIUser).isEmpty())
        environment.insert(briefCLIUser, userName);
    if (environment.value(briefCLIHome).isEmpty())
        environment.insert(briefCLIHome, home);
    // 4. The agent's own folder first, then the fixed folders and the
    //    inherited absolute ones: an empty or relative part would search the
    //    working folder.
    const std::optional<QString> inherited =
        environment.contains(briefCLIPath) ? std::optional(environment.value(briefCLIPath)) : std::nullopt;
    // An absent "PATH" is handed over as none, not as an empty string, so the two cases stay
    // distinct. The result replaces the inherited value whole.
    environment.insert(briefCLIPath, AgentEnvironment::searchPath(AgentEnvironment::executableFolder(path), inherited));
    // 5. Research switches: connectors load before the first turn, and every
    //    tool schema is announced at once.
    if (research) {
        environment.insert(QStringLiteral("MCP_CONNECTION_NONBLOCKING"), QStringLiteral("0"));
        environment.insert(QStringLiteral("ENABLE_TOOL_SEARCH"), QStringLiteral("false"));
    }
    // 6. The agent's configuration folder, when the writer names one.
    std::optional<QString> configuration = runtimeHomeOverride;
    // The writer's own folder wins over the profile's. When neither names one, the variable is not
    // touched and the map keeps whatever the filter let through.
    if (!configuration && profile)
        configuration = profile->runtimeHome;
    if (configuration) {
        const QString variable = writer == BriefWriter::claude ? QStringLiteral("CLAUDE_CONFIG_DIR") : QStringLiteral("CODEX_HOME");
        environment.insert(variable, *configuration);
    }
    return environment;
}

AgentInvocation BriefCLI::briefInvocation(QStringList arguments, AgentEnvironmentMap environment, const QString& runFolder,
                                          const QString& prompt, double seconds) const
{
    const bool isolatedCodex = writer == BriefWriter::codex && !profile;
    // The prompt travels on standard input, so its length and text never appear on the command
    // line. With both limits equal, the startup limit cannot end a run before the overall one
    // does.
    return AgentInvocation{
        .executable = QUrl::fromLocalFile(path),
        .arguments = std::move(arguments),
        .directory = isolatedCodex ? QUrl::fromLocalFile(runFolder) : directory,
        .environment = std::move(environment),
        .input = prompt.toUtf8(),
        .deadline = seconds,
        .startupDeadline = seconds,
        .jsonLines = true,
    };
}

AgentInvocation BriefCLI::codexProbeInvocation(QStringList arguments, AgentEnvironmentMap environment, const QString& runFolder) const
{
    // The help text is read whole as plain text, so JSON-lines framing is off.
    return AgentInvocation{
        .executable = QUrl::fromLocalFile(path),
        .arguments = std::move(arguments),
        .directory = QUrl::fromLocalFile(runFolder),
        .environment = std::move(environment),
        .input = {},
        .deadline = codexProbeSeconds,
        .startupDeadline = codexProbeSeconds,
        .jsonLines = false,
    };
}

namespace {

// The common shape of the short calls: the work folder, no input, plain output and one value for
// both limits. Discovery starts from it too, so a change to these defaults reaches that call as
// well.
AgentInvocation briefCLIQuery(const BriefCLI& writer, QStringList arguments, AgentEnvironmentMap environment, double seconds)
{
    return AgentInvocation{
        .executable = QUrl::fromLocalFile(writer.path),
        .arguments = std::move(arguments),
        .directory = writer.directory,
        .environment = std::move(environment),
        .input = {},
        .deadline = seconds,
        .startupDeadline = seconds,
        .jsonLines = false,
    };
}

} // namespace

AgentInvocation BriefCLI::versionInvocation(AgentEnvironmentMap environment) const
{
    return briefCLIQuery(*this, {QStringLiteral("--version")}, std::move(environment), querySeconds);
}

AgentInvocation BriefCLI::signInStatusInvocation(AgentEnvironmentMap environment) const
{
    return briefCLIQuery(*this, {QStringLiteral("auth"), QStringLiteral("status")}, std::move(environment), querySeconds);
}

AgentInvocation BriefCLI::connectorListInvocation(AgentEnvironmentMap environment) const
{
    return briefCLIQuery(*this, {QStringLiteral("mcp"), QStringLiteral("list")}, std::move(environment), connectorSeconds);
}

AgentInvocation BriefCLI::discoveryInvocation(QStringList arguments, AgentEnvironmentMap environment) const
{
    // Discovery is a real turn of the agent, not a plain query, so it needs a prompt and output
    // framed as JSON records. The folder and the 45-second limits stay as the helper set them.
    AgentInvocation invocation = briefCLIQuery(*this, std::move(arguments), std::move(environment), connectorSeconds);
    invocation.input = discoveryPrompt.toUtf8();
    invocation.jsonLines = true;
    return invocation;
}

// `name` is joined to the shell command unquoted, so it must be a plain word. `locateExecutable`
// keeps this rule by letting through only a name equal to one of the agents' program names.
AgentInvocation BriefCLI::loginShellLookup(const QString& name, const QString& shell, const AgentEnvironmentMap& base)
{
    // "-lc", not "-lic": the user's interactive start-up files stay unread.
    // No input, so the shell's standard input ends at once.
    return AgentInvocation{
        .executable = QUrl::fromLocalFile(shell),
        .arguments = {QStringLiteral("-lc"), QStringLiteral("command -v ") + name},
        .directory = QUrl::fromLocalFile(QDir::tempPath()),
        .environment = AgentEnvironment::filteredLookupEnvironment(base),
        .input = {},
        .deadline = lookupSeconds,
        .startupDeadline = lookupSeconds,
        .jsonLines = false,
    };
}

std::optional<QString> BriefCLI::acceptedLookupAnswer(const AgentProcessResult& result, const RuntimeDiscovery::ExecutableTest& isExecutable)
{
    if (result.exitCode != 0)
        return std::nullopt;
    // `command -v` ends its answer with a newline. Trimming first keeps that one from counting as
    // a line break in the test below.
    const QString answer = Text::trimmed(QString::fromUtf8(result.output));
    // For an alias or a function the shell prints a definition or a bare name, which the leading
    // slash test turns away. A start-up file that prints a greeting before the path makes the
    // answer several lines long, and that is refused too. The file test runs last, only on text
    // that already looks like one path.
    if (!answer.startsWith(u'/') || answer.contains(u'\n') || answer.contains(u'\r')
        || answer.contains(QStringView(RuntimeDiscovery::shimMarker)) || !isExecutable(answer))
        return std::nullopt;
    // The shell's word alone never decides what runs: the file must also be
    // one that only its owner can change.
    if (!BriefConfiguration::checkExecutable(answer))
        return std::nullopt;
    return answer;
}

namespace {

std::optional<PrepAssistant> briefCLILookupAssistant(const QString& name)
{
    for (const PrepAssistant assistant : {PrepAssistant::claude, PrepAssistant::codex}) {
        if (name == RuntimeDiscovery::programName(assistant))
            return assistant;
    }
    return std::nullopt;
}

BriefCLILookupFailure briefCLILookupRunnerFailure(const AgentRunError& error)
{
    // An error that carries no prep failure is reported as `startup`, so the caller still gets a
    // definite reason.
    return BriefCLILookupFailure(error.prepFailure().value_or(AgentPrepFailure::startup));
}

} // namespace

// The name, lookup and stop token are taken by value because the body may resume after the
// caller's own copies are gone. `runner` is only referred to, so it must outlive the task.
QCoro::Task<Result<QString, BriefCLILookupFailure>> BriefCLI::locateExecutable(QString name, AgentRunning& runner, BriefCLIExecutableLookup lookup,
                                                                              std::stop_token stop)
{
    // 1. Only the two agents.
    const std::optional<PrepAssistant> assistant = briefCLILookupAssistant(name);
    if (!assistant)
        co_return Failure{BriefCLILookupFailure(BriefError::unavailable)};
    // 2. The known folders.
    if (auto found = RuntimeDiscovery::findExecutable(*assistant, lookup.home, lookup.environment, lookup.isExecutable,
                                                         lookup.machineFolders))
        co_return *found;
    // 3. The user's login shell.
    if (!lookup.loginShell)
        co_return Failure{BriefCLILookupFailure(AgentPrepFailure::missingExecutable)};
    // The slowest step comes last: it starts a shell that reads the user's login files and may
    // take up to ten seconds. A find in the known folders never gets here.
    const auto ran = co_await runner.run(loginShellLookup(name, *lookup.loginShell, lookup.environment), {}, stop);
    if (!ran)
        co_return Failure{briefCLILookupRunnerFailure(ran.error())};
    // 4. and 5. Its answer, only when acceptable.
    if (auto accepted = acceptedLookupAnswer(*ran, lookup.isExecutable))
        co_return *accepted;
    // A refused answer ends the same way as no answer, so the caller cannot tell the two apart.
    co_return Failure{BriefCLILookupFailure(AgentPrepFailure::missingExecutable)};
}

QCoro::Task<Result<QString, BriefCLILookupFailure>> BriefCLI::locateExecutable(QString name, AgentRunning& runner)
{
    // The default lookup is built anew on each call, so home, environment and login shell are
    // asked for again each time.
    return locateExecutable(std::move(name), runner, BriefCLIExecutableLookup{});
}

} // namespace tarnwick
