/*
 * Checks whether the command-line agent can be used: by asking its version, by a small trial run,
 * or for research by its login and its sources. The research path goes from the login status to
 * the connector listing, and starts the agent to see which tools it loads only when the listing
 * shows no connected source. The version, login and listing calls go straight to the runner, while
 * the trial run and the tool discovery pass through the shared call guard. Each BriefCLI coroutine
 * here works on its own effective() copy of the writer, so its later steps do not depend on the
 * object it was called on.
 */
#include "AssistantRuntimes/BriefCLI.h"

#include "AssistantRuntimes/BriefCapabilityProbe.h"
#include "MeetingBriefs/AssistantSetupSteps.h"
#include "MeetingBriefs/BriefResearch.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

namespace tarnwick {

namespace {

// Counted in graphemes, not bytes or UTF-16 units, because Text::graphemePrefix does the cutting.
constexpr qsizetype briefChecksVersionLength = 120;

BriefRunFailure briefChecksRunnerFailure(const AgentRunError& error)
{
    // Raw runs have no record handler: every failure is the runner's own.
    return error.prepFailure().value_or(AgentPrepFailure::startup);
}

BriefResearchFailure briefChecksFailure(const char* code, const char* stage, QString summary)
{
    // The last field carries an exit status or stream counts when a brief run fails; the checks
    // leave it empty.
    return BriefResearchFailure{QString::fromUtf8(code), QString::fromUtf8(stage), std::move(summary), QString()};
}

AgentEnvironmentMap briefChecksEnvironment(const BriefCLI& writer)
{
    // The same call as in a real brief run, so a check sees the environment that a run of the same
    // writer would get.
    return writer.childEnvironment(writer.baseEnvironment, RuntimeDiscovery::defaultUserName());
}

// The Claude research command line, read on a worker thread: it reads the
// administrator's settings.
QCoro::Task<Result<QStringList, BriefManagedPolicyFailure>> briefChecksResearchArguments(BriefCLI writer)
{
    using Built = Result<QStringList, BriefManagedPolicyFailure>;
    const QString applicationFolder = QCoreApplication::applicationDirPath();
    // A future's value must be default-constructible: it travels in a shared box.
    using Outcome = std::shared_ptr<Built>;
    // QPromise can only be moved, so it is shared to let the worker's lambda be copied.
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, provider = writer.researchArgumentProvider, applicationFolder] {
        // A provider set on the writer replaces the default reading of the managed folder. A
        // policy refusal travels back as the value inside Built, so the future itself still
        // finishes normally.
        promise->addResult(std::make_shared<Built>(provider ? provider()
                                                            : BriefCLI::researchArguments(BriefCLI::defaultManagedClaudeFolder, applicationFolder)));
        promise->finish();
    });
    // Awaited from a named variable: GCC 12 destroys a co_await's temporaries twice.
    const Outcome outcome = co_await done;
    // The pointer is const but the Built it points to is not, so the list can be moved out;
    // nothing reads it afterwards.
    co_return std::move(*outcome);
}

// Whether `status` is the JSON of a Claude.ai subscription login.
Result<bool, json::DecodeError> briefChecksSignedIn(const QByteArray& status)
{
    auto parsed = json::parse(std::string_view(status.constData(), std::size_t(status.size())));
    if (!parsed)
        return Failure{parsed.error()};
    if (!parsed->is_object())
        return false;
    const auto loggedIn = parsed->find("loggedIn");
    const auto method = parsed->find("authMethod");
    // Both members must be present and of the right type before their values are read.
    // {"loggedIn":true,"authMethod":"claude.ai"} gives true; "loggedIn":"true" as a string, or
    // another method, gives false rather than an error.
    return loggedIn != parsed->end() && loggedIn->is_boolean() && loggedIn->get<bool>() && method != parsed->end() && method->is_string()
        && method->get_ref<const std::string&>() == "claude.ai";
}

// Turns the probe's verdict on one output line into the runner's terms: nullopt lets the run go
// on, an error ends it. The visit wraps the concrete alternative, which is what lets discoverTools
// ask for BriefDiscoveryStop by type.
QCoro::Task<std::optional<AgentRunError>> briefChecksObserve(std::shared_ptr<BriefCapabilityProbe> probe, QByteArray line)
{
    auto observed = probe->observe(line);
    if (observed)
        co_return std::nullopt;
    co_return std::visit([](const auto& stop) { return AgentRunError::fromHandler(stop); }, observed.error());
}

} // namespace

QCoro::Task<Result<QString, BriefRunFailure>> BriefCLI::version(std::stop_token stop) const
{
    const BriefCLI writer = effective();
    if (!writer.runner)
        co_return Failure{BriefRunFailure(AgentPrepFailure::startup)};
    // The empty handler makes this a raw run, whose whole output is read once it has ended.
    const auto ran = co_await writer.runner->run(writer.versionInvocation(briefChecksEnvironment(writer)), {}, stop);
    if (!ran)
        co_return Failure{briefChecksRunnerFailure(ran.error())};
    if (ran->exitCode != 0)
        co_return Failure{BriefRunFailure(BriefError::unavailable)};
    // Trimmed before the cut, so surrounding blanks do not use up the length.
    co_return Text::graphemePrefix(Text::trimmed(QString::fromUtf8(ran->output)), briefChecksVersionLength);
}

QCoro::Task<Result<QString, BriefRunFailure>> BriefCLI::healthCheck(std::stop_token stop) const
{
    const BriefCLI writer = effective();
    // 1. Research asks for the sign-in and the sources instead.
    if (writer.research)
        co_return co_await writer.checkResearchAccess(stop);
    // 2. A trivial brief run, through the guard like any other.
    BriefStreamProgress ignore = [](QString) -> QCoro::Task<> { co_return; };
    // This goes the whole way of a real run: model check, guard, run folder and, if the writer
    // tracks usage, a usage record. The answer is trimmed before it is compared, so "OK" with a
    // line break passes and "OK." is bad output.
    const auto ran = co_await writer.execute(healthPrompt, std::int64_t(healthSeconds), std::move(ignore), stop);
    if (!ran)
        co_return Failure{ran.error()};
    // 3. Exactly the answer asked for.
    if (Text::trimmed(ran->markdown) != u"OK")
        co_return Failure{BriefRunFailure(BriefError::badOutput)};
    // 4. The sentence for the writer as it is.
    if (!writer.profile)
        co_return QStringLiteral("Ready · calendar context only; connected sources need a reviewed profile");
    co_return QStringLiteral("Ready for preparation · reviewed source access is checked during research");
}

QCoro::Task<Result<QString, BriefRunFailure>> BriefCLI::checkResearchAccess(std::stop_token stop) const
{
    const BriefCLI writer = effective();
    if (!writer.runner)
        co_return Failure{BriefRunFailure(AgentPrepFailure::startup)};
    const AgentEnvironmentMap environment = briefChecksEnvironment(writer);
    // 1. The sign-in.
    const auto status = co_await writer.runner->run(writer.signInStatusInvocation(environment), {}, stop);
    if (!status)
        co_return Failure{briefChecksRunnerFailure(status.error())};
    // 2. and 3. Only the Claude.ai subscription login will do; output that
    //    is not JSON at all is the reader's error.
    bool signedIn = false;
    // A non-zero exit leaves signedIn false without parsing the output, so it ends in
    // AUTH_REQUIRED and not in a JSON error.
    if (status->exitCode == 0) {
        const auto read = briefChecksSignedIn(status->output);
        if (!read)
            co_return Failure{BriefRunFailure(read.error())};
        signedIn = *read;
    }
    if (!signedIn)
        co_return Failure{BriefRunFailure(briefChecksFailure(
            "AUTH_REQUIRED", "preflight",
            QStringLiteral("Claude needs its Claude.ai subscription login. ") + *AssistantSetupSteps::signIn(BriefWriter::claude)))};
    // 4. The connectors.
    const auto listed = co_await writer.runner->run(writer.connectorListInvocation(environment), {}, stop);
    if (!listed)
        co_return Failure{briefChecksRunnerFailure(listed.error())};
    // Without this test, the output of a failed listing would be read as a list with no connected
    // source and lead on to discovery.
    if (listed->exitCode != 0)
        co_return Failure{BriefRunFailure(BriefError::unavailable)};
    // 5. and 6. A connected source needs no discovery.
    const QString listing = QString::fromUtf8(listed->output);
    const BriefResearch::ConnectionSummary summary = BriefResearch::connectionSummary(listing);
    if (summary.connected)
        co_return summary.label;
    // 7. Which approved tools the agent would load.
    const auto arguments = co_await briefChecksResearchArguments(writer);
    if (!arguments)
        co_return Failure{BriefRunFailure(arguments.error())};
    // The listing is handed on so that discovery can name the connection state without running the
    // command again.
    co_return co_await writer.discoverCapabilities(listing, *arguments, stop);
}

// Finds out which approved read tools the agent announces when the listing alone shows no
// connected source. Success is a sentence for the user; each way of finding nothing has its own
// failure code.
QCoro::Task<Result<QString, BriefRunFailure>> BriefCLI::discoverCapabilities(QString mcpList, QStringList arguments, std::stop_token stop) const
{
    const BriefCLI writer = effective();
    // 1. Connected already: nothing to discover.
    const BriefResearch::ConnectionSummary summary = BriefResearch::connectionSummary(mcpList);
    if (summary.connected)
        co_return summary.label;
    // 2. Discovery is an agent call like a brief run.
    if (!writer.callGuard)
        co_return Failure{BriefRunFailure(AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::external, std::nullopt})};
    const std::shared_ptr<LiveAssistantCallGuard> guard = writer.callGuard;
    // The guard calls this with its own token, and that token, not this method's stop, reaches the
    // run. The writer and the arguments are captured by value because the call happens inside the
    // guard.
    std::function<QCoro::Task<Result<QStringList, BriefRunFailure>>(std::stop_token)> operation =
        [writer, arguments = std::move(arguments)](std::stop_token token) { return writer.discoverTools(arguments, token); };
    const auto found = co_await guard->run<QStringList, BriefRunFailure>(AssistantCallPool::external, writer.morningPermit,
                                                                         writer.meetingPermit, std::move(operation), stop);
    if (!found) {
        const auto& error = found.error();
        if (const auto* block = std::get_if<AssistantCallBlock>(&error))
            co_return Failure{BriefRunFailure(*block)};
        if (std::holds_alternative<GuardedCallCancelled>(error))
            co_return Failure{BriefRunFailure(AgentPrepFailure::cancelled)};
        // The third alternative is the failure discoverTools itself returned, passed on unchanged.
        co_return Failure{std::get<2>(error)};
    }
    // 3. The approved sources it announced.
    const QStringList sources = BriefResearch::availableSources(*found);
    if (!sources.isEmpty()) {
        QStringList labels;
        // Taken by value because remove() edits the string in place. Sources claude_ai_Slack and
        // claude_ai_Granola give "Slack read tools available · Granola read tools available ·
        // retrieval checked during research".
        for (QString source : sources)
            labels.append(source.remove(QStringLiteral("claude_ai_")) + QStringLiteral(" read tools available"));
        co_return labels.join(QStringLiteral(" · ")) + QStringLiteral(" · retrieval checked during research");
    }
    // 4. None: the most specific reason first.
    if (BriefResearch::hasRouterEnvelope(*found))
        co_return Failure{BriefRunFailure(briefChecksFailure(
            "ROUTER_GUARD_REQUIRED", "discovery",
            QStringLiteral("A generic router is available, but its underlying read operation cannot be verified before execution. Ask your "
                           "Runlayer administrator to expose the concrete Slack or Granola read tools.")))};
    // Judged on the connector listing, not on the announced tools: the connection is there but
    // yielded no approved source. It must come before the general failure below, which would tell
    // the user to connect something.
    if (BriefResearch::hasRunlayerConnection(mcpList))
        co_return Failure{BriefRunFailure(briefChecksFailure(
            "ROUTER_SOURCES_UNVERIFIED", "discovery",
            QStringLiteral("Runlayer is connected, but no approved Slack or Granola read schemas are available. Skill-management tools do not "
                           "provide meeting context. Check which source capabilities your administrator has exposed.")))};
    co_return Failure{BriefRunFailure(briefChecksFailure(
        "CONNECTORS_UNAVAILABLE", "preflight", summary.label + QStringLiteral(". Connect Slack or Granola in Claude, then check again.")))};
}

// Starts the agent only to read the tool names it announces. Success arrives through the runner's
// error path, because the probe ends the run on purpose as soon as it has the inventory.
QCoro::Task<Result<QStringList, BriefRunFailure>> BriefCLI::discoverTools(QStringList arguments, std::stop_token stop) const
{
    const BriefCLI writer = effective();
    if (!writer.runner)
        co_return Failure{BriefRunFailure(AgentPrepFailure::startup)};
    // 1. to 3. The research line changed to deny every tool, and the run
    //          stopped once the init event has been read.
    AgentInvocation invocation = writer.discoveryInvocation(BriefCLI::discoveryArguments(std::move(arguments)), briefChecksEnvironment(writer));
    // Shared between the line handler, which fills it during the run, and this coroutine, which
    // takes the names from it afterwards.
    auto probe = std::make_shared<BriefCapabilityProbe>();
    AgentRecordHandler handler = [probe](QByteArray line) { return briefChecksObserve(probe, std::move(line)); };
    const auto ran = co_await writer.runner->run(std::move(invocation), std::move(handler), stop);
    // 4. The outcome; the exit status is never read.
    if (ran)
        co_return Failure{BriefRunFailure(briefChecksFailure("CAPABILITY_DISCOVERY_EMPTY", "discovery",
                                                             QStringLiteral("Claude returned no initialized tool inventory. Check availability and retry.")))};
    // Tested before cancellation, so an inventory that was fully read is returned even if a stop
    // was requested meanwhile.
    if (ran.error().handlerError<BriefDiscoveryStop>())
        co_return probe->names();
    // The token is asked as well, so a run that broke off with another error after a stop request
    // still counts as cancelled.
    if (ran.error().prepFailure() == AgentPrepFailure::cancelled || stop.stop_requested())
        co_return Failure{BriefRunFailure(AgentPrepFailure::cancelled)};
    co_return Failure{BriefRunFailure(briefChecksFailure(
        "CAPABILITY_DISCOVERY_FAILED", "discovery",
        QStringLiteral("Claude could not initialize its tool schemas. Check availability and retry; no work context was read.")))};
}

} // namespace tarnwick
