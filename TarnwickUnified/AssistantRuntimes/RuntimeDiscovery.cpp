/*
 * Finds an agent's command-line program and asks it for its version, options and sign-in.
 * candidates() sets the search order and findExecutable() takes the first path that passes.
 * probe() then runs the profile's executable through runProbeCommand(), one command at a time, and
 * condenses the outputs into a RuntimeProbe. A failed command or an unknown sign-in ends the probe
 * with a failure, while missing options only clear a flag in its result. The default functions
 * read the account and the system, so callers can pass other values instead.
 */
#include "AssistantRuntimes/RuntimeDiscovery.h"

#include "AssistantRuntimes/CLIProcessDiagnostics.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace tarnwick::RuntimeDiscovery {

namespace {

QStringList probeVersionCommand() { return {QStringLiteral("--version")}; }

// Puts the option in front of the status command, so that the exit code and the sign-in output
// together show whether it was accepted.
QStringList probeTurnsCheckCommand()
{
    return {QStringLiteral("--max-turns"), QStringLiteral("1"), QStringLiteral("auth"), QStringLiteral("status")};
}

// For Codex the help of `exec` is read, because that is the text the options are looked up in.
QStringList probeHelpCommand(PrepAssistant provider)
{
    if (provider == PrepAssistant::codex)
        return {QStringLiteral("exec"), QStringLiteral("--help")};
    return {QStringLiteral("--help")};
}

// runProbeCommand() recognises Codex's status command by comparing against this list, so both must
// keep using this function.
QStringList probeStatusCommand(PrepAssistant provider)
{
    if (provider == PrepAssistant::codex)
        return {QStringLiteral("login"), QStringLiteral("status")};
    return {QStringLiteral("auth"), QStringLiteral("status")};
}

// The options the system passes the agent that its help text must show, as
// plain substrings; those it does not show.
QStringList missingProbeOptions(PrepAssistant provider, const QString& help)
{
    static const QStringList codex{QStringLiteral("--strict-config"), QStringLiteral("--output-schema"), QStringLiteral("--output-last-message"),
                                   QStringLiteral("--json"), QStringLiteral("--sandbox")};
    static const QStringList claude{QStringLiteral("--print"), QStringLiteral("--json-schema"), QStringLiteral("--output-format"),
                                    QStringLiteral("--permission-mode"), QStringLiteral("--tools"), QStringLiteral("--allowedTools"),
                                    QStringLiteral("--disallowedTools"), QStringLiteral("--max-turns")};
    QStringList missing;
    // The result keeps the order of the list above. probe() compares it with a list of one entry,
    // so an option must not be listed twice.
    for (const QString& option : provider == PrepAssistant::codex ? codex : claude) {
        if (!help.contains(option))
            missing.append(option);
    }
    return missing;
}

// Must be spelled exactly as in the Claude list above, or step 7 of probe() no longer recognises
// the case it handles.
const QString probeTurnsOption = QStringLiteral("--max-turns");

// Spaces, tabs and line breaks only: other whitespace is part of the text.
QString trimmedLayout(const QString& text)
{
    // With " \t1.2\n", six characters, `begin` stops at 2 and `end` at 5, which leaves "1.2". Text
    // made only of layout moves `begin` up to `end` and gives an empty string. probe() trims
    // before it cuts the version, so surrounding layout does not use up the limit.
    const auto layout = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && layout(text[begin]))
        ++begin;
    while (end > begin && layout(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// A Claude sign-in status: the object when it is one and says "loggedIn" true.
std::optional<json::Value> signedInStatus(const QString& text)
{
    auto parsed = json::parse(Text::toStd(text));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto loggedIn = parsed->find("loggedIn");
    // The type is tested before the value is read, since get<bool>() throws on anything but a
    // boolean. The string "true" therefore does not count as signed in.
    if (loggedIn == parsed->end() || !loggedIn->is_boolean() || !loggedIn->get<bool>())
        return std::nullopt;
    return std::move(*parsed);
}

// Absent when missing; a non-string reads as empty.
std::optional<QString> authMethod(const json::Value& status)
{
    const auto method = status.find("authMethod");
    if (method == status.end())
        return std::nullopt;
    return method->is_string() ? Text::fromStd(method->get_ref<const std::string&>()) : QString();
}

QString unknownSignIn() { return QStringLiteral("unknown"); }

// When no mode is recognised the result is "unknown", which probe() refuses as an unsupported
// runtime.
QString codexSignInMode(const QString& status) { return CLIProcessDiagnostics::authenticationMode(status).value_or(unknownSignIn()); }

// What Codex's sign-in status says when it names its mode on standard error.
QString codexSignInSentence(const QString& mode)
{
    // probe() passes this sentence to codexSignInMode() just like text the program printed, so the
    // wording has to stay readable to CLIProcessDiagnostics. Every mode other than "chatgpt" takes
    // the second sentence.
    return mode == u"chatgpt" ? QStringLiteral("Logged in using ChatGPT") : QStringLiteral("Logged in using an API key");
}

QString claudeSignInMode(const QString& method)
{
    // Two spellings lead to each mode. Any other method, and a missing one, which probe() passes
    // as an empty string, ends as "unknown".
    if (method == u"claude.ai" || method == u"oauth")
        return QStringLiteral("claude-subscription");
    if (method == u"api_key" || method == u"api")
        return QStringLiteral("api");
    return unknownSignIn();
}

// Both deadlines are equal, so start-up gets no shorter limit than the whole run.
AgentInvocation probeInvocation(const QStringList& command, const ContextProfile& profile, const Environment& environment)
{
    return AgentInvocation{
        .executable = QUrl::fromLocalFile(profile.executable),
        .arguments = command,
        .directory = QUrl::fromLocalFile(profile.workDirectory),
        .environment = environment,
        .input = {},
        .deadline = probeSeconds,
        .startupDeadline = probeSeconds,
        .jsonLines = false,
    };
}

// Raw runs have no record handler, so every failure is the runner's own.
AgentPrepFailure runnerFailure(const AgentRunError& error) { return error.prepFailure().value_or(AgentPrepFailure::startup); }

} // namespace

QString programName(PrepAssistant provider)
{
    return provider == PrepAssistant::codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

namespace {

std::optional<QString> accountField(char* passwd::*field)
{
    // getpwuid() returns storage that a later call may overwrite, so the field is copied into a
    // QString before returning. A missing entry, a null field and an empty one all count as
    // absent.
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !(entry->*field) || !*(entry->*field))
        return std::nullopt;
    return QFile::decodeName(entry->*field);
}

} // namespace

// The account entry comes before QDir::homePath(), which follows HOME, so a changed HOME matters
// only when the entry gives no folder.
QString defaultHome() { return accountField(&passwd::pw_dir).value_or(QDir::homePath()); }

QString defaultUserName() { return accountField(&passwd::pw_name).value_or(QString()); }

std::optional<QString> defaultLoginShell() { return accountField(&passwd::pw_shell); }

Environment defaultEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

bool defaultIsExecutable(const QString& path)
{
    // QFileInfo follows links, so a link to a program passes. isFile() is needed because folders
    // usually carry the execute permission too.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QStringList defaultMachineFolders() { return {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")}; }

// For Claude with home /home/u, machine folder /usr/local/bin and PATH "bin::/usr/bin", the result
// is /home/u/.local/bin/claude, /usr/local/bin/claude, /usr/bin/claude. A folder that is also in
// PATH appears twice, which costs only a second test.
QStringList candidates(PrepAssistant provider, const QString& home, const Environment& environment, const QStringList& machineFolders)
{
    const QString name = programName(provider);
    QStringList paths{home + QStringLiteral("/.local/bin/") + name};
    for (const QString& folder : machineFolders)
        paths.append(folder + u'/' + name);
    for (const QString& part : environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        // A relative entry would depend on the current folder, so it is dropped, as are empty
        // parts.
        if (part.startsWith(u'/'))
            paths.append(part + u'/' + name);
    }
    return paths;
}

std::optional<QString> findExecutable(PrepAssistant provider, const QString& home, const Environment& environment,
                                      const ExecutableTest& isExecutable, const QStringList& machineFolders)
{
    for (const QString& path : candidates(provider, home, environment, machineFolders)) {
        // The marker is looked for in the path's text and comes first, so a shim is never tested
        // and the search goes on to the next candidate.
        if (!path.contains(QStringView(shimMarker)) && isExecutable(path))
            return path;
    }
    return std::nullopt;
}

// The arguments are taken by value so that they live in the coroutine across its suspension. The
// runner is only referenced and must outlive the task.
QCoro::Task<Result<QString, AgentPrepFailure>> runProbeCommand(QStringList command, AgentRunning& runner, ContextProfile profile,
                                                               Environment environment, std::stop_token stop)
{
    // 1. Invocation, raw output within 15 seconds.
    const AgentInvocation invocation = probeInvocation(command, profile, environment);
    // 2. Run; the runner's failure passes on.
    const auto ran = co_await runner.run(invocation, {}, stop);
    if (!ran)
        co_return Failure{runnerFailure(ran.error())};
    // 3. A command that failed: the agent is not signed in.
    if (ran->exitCode != 0)
        co_return Failure{AgentPrepFailure::unauthenticated};
    // 4. Codex names its sign-in on standard error in some releases.
    if (command == probeStatusCommand(PrepAssistant::codex) && ran->authenticationMode)
        co_return codexSignInSentence(*ran->authenticationMode);
    // 5. Otherwise the output itself.
    co_return QString::fromUtf8(ran->output);
}

QCoro::Task<Result<RuntimeProbe, AgentPrepFailure>> probe(ContextProfile profile, AgentRunning& runner, Environment environment,
                                                          std::stop_token stop)
{
    const bool codex = profile.provider == PrepAssistant::codex;

    // 1. to 3. Version, help and sign-in status, one after another.
    const auto version = co_await runProbeCommand(probeVersionCommand(), runner, profile, environment, stop);
    // The first failure returns at once, and the later commands are not run.
    if (!version)
        co_return Failure{version.error()};
    const auto help = co_await runProbeCommand(probeHelpCommand(profile.provider), runner, profile, environment, stop);
    if (!help)
        co_return Failure{help.error()};
    const auto status = co_await runProbeCommand(probeStatusCommand(profile.provider), runner, profile, environment, stop);
    if (!status)
        co_return Failure{status.error()};

    // 4. Sign-in mode.
    QString mode;
    // Kept outside the branch because step 7 compares the second status with it; for Codex it
    // stays absent.
    std::optional<QString> statusMethod;
    if (codex) {
        mode = codexSignInMode(*status);
    } else {
        // Exit code 0 is not enough for Claude: the output must also be an object that says it is
        // signed in.
        const auto signedIn = signedInStatus(*status);
        if (!signedIn)
            co_return Failure{AgentPrepFailure::unauthenticated};
        statusMethod = authMethod(*signedIn);
        mode = claudeSignInMode(statusMethod.value_or(QString()));
    }
    // 5. A sign-in the system does not know.
    if (mode == unknownSignIn())
        co_return Failure{AgentPrepFailure::unsupportedRuntime};

    // 6. Options, as plain substrings of the help text.
    const QStringList missing = missingProbeOptions(profile.provider, *help);
    bool flagsPresent = missing.isEmpty();

    // 7. Claude whose help leaves out only "--max-turns": try the option itself.
    if (!codex && missing == QStringList{probeTurnsOption}) {
        // Calls the runner directly, since runProbeCommand() would report a non-zero exit as not
        // signed in, while here it only means that the option was not accepted.
        const auto ran = co_await runner.run(probeInvocation(probeTurnsCheckCommand(), profile, environment), {}, stop);
        if (!ran)
            co_return Failure{runnerFailure(ran.error())};
        const auto checked = ran->exitCode == 0 ? signedInStatus(QString::fromUtf8(ran->output)) : std::nullopt;
        // `checked` is tested before it is dereferenced. The raw methods are compared, not the
        // modes, so "api_key" followed by "api" counts as a difference although both map to "api".
        // Step 5 has already turned away a missing method, so two absent ones cannot match here.
        flagsPresent = checked && authMethod(*checked) == statusMethod;
    }

    // 8. The version trimmed and cut.
    co_return RuntimeProbe{
        .version = Text::graphemePrefix(trimmedLayout(*version), 160),
        .authMode = mode,
        .requiredFlagsPresent = flagsPresent,
    };
}

} // namespace tarnwick::RuntimeDiscovery
