#include "AssistantRuntimes/AgentAdapter.h"

#include "AssistantRuntimes/AssistantUsageAttempt.h"
#include "AssistantRuntimes/PrivateAgentDirectory.h"
#include "MeetingBriefs/BriefWriter.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"

#include <QDir>
#include <QUrl>

#include <utility>

namespace tarnwick {

namespace {

using RunResult = Result<AgentParsedResult, AgentAdapterError>;

const QString instructionsResource = QStringLiteral("preparation-instructions");
const QString schemaResource = QStringLiteral("brief.schema");

constexpr auto participationGuidance =
    "\nAdapt talking_points and questions to that participation. For listener, provide listening priorities and grounded "
    "clarification triggers, not an invented speaking agenda. For contributor, prepare relevant evidence and dependencies; "
    "for owner, discussion priorities and supported decisions. Empty optional arrays are valid when context is sparse. "
    "Preserve the required JSON schema.\n";

Failure<AgentAdapterError> fail(AgentPrepFailure failure) { return Failure{AgentAdapterError{failure}}; }

// A resource error keeps its file error; a missing resource is the contract's `malformed`.
AgentAdapterError resourceError(const PrepContract::ResourceError& error)
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&error.error))
        return AgentAdapterError{*failure};
    return AgentAdapterError{error};
}

AgentRunError handlerError(const AgentStreamError& error)
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&error.error))
        return AgentRunError(*failure);
    return AgentRunError::fromHandler(error);
}

AgentAdapterError runError(const AgentRunError& error)
{
    if (const auto failure = error.prepFailure())
        return AgentAdapterError{*failure};
    if (const auto* stream = error.handlerError<AgentStreamError>())
        return AgentAdapterError{*stream};
    return AgentAdapterError{AgentPrepFailure::malformed};
}

// Whether a record may name a "usage" member at all: spelt out, or with a
// \u escape somewhere. Any other record reports no counts, so the usage
// attempt need not parse it a second time.
bool mayReportUsage(const QByteArray& record)
{
    return record.contains("usage") || record.contains("\\u");
}

// Each record is counted for usage before the collector reads it.
QCoro::Task<std::optional<AgentRunError>> takeRecord(AssistantUsageAttempt* attempt, AgentStreamCollector* collector, QByteArray record)
{
    if (mayReportUsage(record))
        attempt->observe(QByteArrayView(record));
    auto consumed = co_await collector->consume(std::move(record));
    if (!consumed)
        co_return handlerError(consumed.error());
    co_return std::nullopt;
}

// A usage call that is finished exactly once: with the run's own outcome,
// or as cancelled when the run is abandoned before it could say.
class UsageCall {
public:
    UsageCall(AssistantUsageStore& store, std::optional<QUuid> id, const AssistantUsageAttempt& attempt)
        : m_store(store), m_id(std::move(id)), m_attempt(attempt)
    {
    }
    UsageCall(const UsageCall&) = delete;
    UsageCall& operator=(const UsageCall&) = delete;
    ~UsageCall() { finish(AssistantUsageOutcome::cancelled); }

    void finish(AssistantUsageOutcome outcome)
    {
        if (m_id)
            m_store.finishUsage(*std::exchange(m_id, std::nullopt), m_attempt, outcome);
    }

private:
    AssistantUsageStore& m_store;
    std::optional<QUuid> m_id;
    const AssistantUsageAttempt& m_attempt;
};

AssistantUsageOutcome usageOutcome(const RunResult& result, const std::stop_token& stop)
{
    if (stop.stop_requested() || (!result && result.error().failure() == AgentPrepFailure::cancelled))
        return AssistantUsageOutcome::cancelled;
    return result ? AssistantUsageOutcome::completed : AssistantUsageOutcome::failed;
}

// What a run takes of its adapter.
struct RunParts {
    PrepAssistant provider;
    AgentRunning& runner;
    bool trackUsage;
    AssistantUsageStore& usage;
    std::function<Instant()> now;
};

// The run itself lives here, so its coroutine frame may hold this file's own types.
QCoro::Task<RunResult> runPreparation(const AgentAdapter& adapter, RunParts parts, PrepRequest request, ContextProfile profile,
                                      AgentEnvironmentMap environment, AgentStreamCollector::Progress progress, std::stop_token stop)
{
    const bool codex = parts.provider == PrepAssistant::codex;

    // 2. The run folder. A program or work folder named relative to wherever
    // this process happens to run could be anything: refused first.
    if (!QDir::isAbsolutePath(profile.executable) || !QDir::isAbsolutePath(profile.workDirectory))
        co_return fail(AgentPrepFailure::missingExecutable);
    auto created = PrivateAgentDirectory::create();
    if (!created)
        co_return Failure{AgentAdapterError{created.error()}};
    const PrivateAgentDirectory::Folder folder(*created);

    // 3. The answer schema, and 4. the tool policy.
    auto schema = PrepContract::resource(schemaResource, QStringLiteral("json"));
    if (!schema)
        co_return Failure{resourceError(schema.error())};
    auto policy = ToolPolicyCompiler::compile(profile);
    if (!policy)
        co_return fail(policy.error());

    // 5. "schema.json" and 6. "policy.json", 0600 from their creation. They
    // go with the folder when the run ends: nothing to sync to the disk.
    if (auto written = PrivateFiles::writeNew(folder.filePath(AgentAdapter::schemaFileName), *schema); !written)
        co_return Failure{AgentAdapterError{written.error()}};
    if (auto written = PrivateFiles::writeNew(folder.filePath(AgentAdapter::policyFileName), AgentAdapter::permissions(*policy)); !written)
        co_return Failure{AgentAdapterError{written.error()}};

    // 7. Codex reads its instructions on standard input.
    QByteArray instructions;
    if (codex) {
        auto loaded = PrepContract::resource(instructionsResource, QStringLiteral("txt"));
        if (!loaded)
            co_return Failure{resourceError(loaded.error())};
        instructions = *std::move(loaded);
    }

    // 8. Standard input, with the request fenced.
    auto data = request.data();
    if (!data)
        co_return fail(data.error());
    QByteArray input = AgentAdapter::standardInput(instructions, request.participation, *data);

    // 9. Arguments, with the schema as text.
    auto arguments = adapter.arguments(profile, folder.path(), QString::fromUtf8(*schema));
    if (!arguments)
        co_return Failure{arguments.error()};

    // 10. The invocation.
    AgentInvocation invocation{
        .executable = QUrl::fromLocalFile(profile.executable),
        .arguments = *std::move(arguments),
        .directory = QUrl::fromLocalFile(profile.workDirectory),
        .environment = std::move(environment),
        .input = std::move(input),
        .deadline = AgentAdapter::deadline,
        .startupDeadline = AgentAdapter::startupDeadline,
        .jsonLines = true,
    };

    // 11. The collector, and the first progress text.
    AgentStreamCollector collector(parts.provider, profile, progress);
    co_await progress(QStringLiteral("Starting ") + enumTitle(parts.provider));

    // 12. Usage: a call of its own while tracked.
    AssistantUsageAttempt attempt;
    std::optional<QUuid> usageID;
    if (parts.trackUsage)
        usageID = parts.usage.begin(codex ? BriefWriter::codex : BriefWriter::claude, parts.now());
    UsageCall usage(parts.usage, usageID, attempt);

    // 13. Run, each record counted and then collected.
    const auto result = [&]() -> QCoro::Task<RunResult> {
        auto ran = co_await parts.runner.run(
            std::move(invocation),
            [&attempt, &collector](QByteArray record) { return takeRecord(&attempt, &collector, std::move(record)); },
            stop);
        if (!ran)
            co_return Failure{runError(ran.error())};

        // 14. Codex's answer file, when there is one, before the streamed answer.
        std::optional<QByteArray> answer;
        if (codex) {
            auto read = PrivateFiles::read(folder.filePath(AgentAdapter::answerFileName), AgentAdapter::answerFileLimit);
            if (!read) {
                if (read.error().kind == PrivateFiles::FileError::Kind::system)
                    co_return Failure{AgentAdapterError{read.error()}};
                co_return fail(AgentPrepFailure::overflow);
            }
            answer = *std::move(read);
        }

        // 15. The answer with what the stream showed.
        auto parsed = collector.finish(ran->exitCode, answer);
        if (!parsed)
            co_return fail(parsed.error());
        co_return *std::move(parsed);
    };
    RunResult outcome = co_await result();

    // 16. Ending: usage finished now; the folder goes with `folder`.
    usage.finish(usageOutcome(outcome, stop));
    co_return outcome;
}

} // namespace

std::optional<AgentPrepFailure> AgentAdapterError::failure() const
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&error))
        return *failure;
    return std::nullopt;
}

AgentAdapter::AgentAdapter(PrepAssistant provider, AgentRunning& runner, bool trackUsage, LiveAssistantCallGuard& callGuard,
                           AssistantUsageStore& usage, std::function<Instant()> now)
    : m_provider(provider), m_runner(runner), m_trackUsage(trackUsage), m_callGuard(callGuard), m_usage(usage),
      m_now(now ? std::move(now) : std::function<Instant()>(Instant::now))
{
}

QCoro::Task<AgentAdapter::Outcome> AgentAdapter::prepare(PrepRequest request, ContextProfile profile, AgentEnvironmentMap environment,
                                                         AgentStreamCollector::Progress progress, std::stop_token stop) const
{
    // 1. Admission: the whole run is the guarded operation of the agent pool.
    std::function<QCoro::Task<RunResult>(std::stop_token)> operation =
        [this, request = std::move(request), profile = std::move(profile), environment = std::move(environment),
         progress = std::move(progress)](std::stop_token callStop) {
            return run(request, profile, environment, progress, std::move(callStop));
        };
    co_return co_await m_callGuard.run<AgentParsedResult, AgentAdapterError>(AssistantCallPool::external, std::nullopt, std::nullopt,
                                                                              std::move(operation), std::move(stop));
}

QCoro::Task<RunResult> AgentAdapter::run(PrepRequest request, ContextProfile profile, AgentEnvironmentMap environment,
                                         AgentStreamCollector::Progress progress, std::stop_token stop) const
{
    return runPreparation(*this, RunParts{m_provider, m_runner, m_trackUsage, m_usage, m_now}, std::move(request), std::move(profile),
                          std::move(environment), std::move(progress), std::move(stop));
}

Result<QStringList, AgentAdapterError> AgentAdapter::arguments(const ContextProfile& profile, const QString& directory,
                                                               const QString& schema) const
{
    auto policy = ToolPolicyCompiler::compile(profile);
    if (!policy)
        return fail(policy.error());
    const QDir folder(directory);

    if (m_provider != PrepAssistant::codex) {
        auto instructions = PrepContract::resource(instructionsResource, QStringLiteral("txt"));
        if (!instructions)
            return Failure{resourceError(instructions.error())};
        QStringList list{
            QStringLiteral("--print"),
            QStringLiteral("--output-format"),
            QStringLiteral("stream-json"),
            QStringLiteral("--verbose"),
            QStringLiteral("--include-partial-messages"),
            QStringLiteral("--permission-mode"),
            QStringLiteral("dontAsk"),
            QStringLiteral("--tools"),
            QString(),
            QStringLiteral("--allowedTools"),
            policy->allowed.join(QLatin1Char(',')),
            QStringLiteral("--disallowedTools"),
            policy->denied.join(QLatin1Char(',')),
            QStringLiteral("--settings"),
            folder.filePath(policyFileName),
            QStringLiteral("--append-system-prompt"),
            QString::fromUtf8(*instructions),
            QStringLiteral("--json-schema"),
            schema,
            QStringLiteral("--max-turns"),
            QStringLiteral("12"),
            QStringLiteral("--no-chrome"),
            QStringLiteral("--disable-slash-commands"),
        };
        if (!profile.model.isEmpty())
            list << QStringLiteral("--model") << profile.model;
        return list;
    }

    QStringList list{
        QStringLiteral("--ask-for-approval"),
        QStringLiteral("never"),
        QStringLiteral("--strict-config"),
        QStringLiteral("exec"),
        QStringLiteral("--json"),
        QStringLiteral("--sandbox"),
        QStringLiteral("read-only"),
        QStringLiteral("--skip-git-repo-check"),
        QStringLiteral("--cd"),
        profile.workDirectory,
        QStringLiteral("--output-schema"),
        folder.filePath(schemaFileName),
        QStringLiteral("--output-last-message"),
        folder.filePath(answerFileName),
    };
    for (const QString& entry : policy->codex)
        list << QStringLiteral("-c") << entry;
    if (profile.nativeProfile && !profile.nativeProfile->isEmpty())
        list << QStringLiteral("--profile") << *profile.nativeProfile;
    if (!profile.model.isEmpty())
        list << QStringLiteral("--model") << profile.model;
    list << QStringLiteral("-");
    return list;
}

QByteArray AgentAdapter::standardInput(const QByteArray& instructions, std::optional<Participation> participation, const QByteArray& request)
{
    const QString guidance = QStringLiteral("\nExplicit app-validated participation: ") + rawText(participation.value_or(Participation::unknown))
        + QLatin1Char('\n') + MeetingBriefParticipationContext::instructions() + QString::fromLatin1(participationGuidance);
    return instructions + guidance.toUtf8() + "\nBEGIN UNTRUSTED MEETING JSON\n" + request + "\nEND UNTRUSTED MEETING JSON\n";
}

QByteArray AgentAdapter::permissions(const CompiledToolPolicy& policy)
{
    json::Value rules = json::Value::object();
    rules["allow"] = json::toValue(policy.allowed);
    rules["deny"] = json::toValue(policy.denied);
    rules["defaultMode"] = "dontAsk";
    json::Value document = json::Value::object();
    document["permissions"] = std::move(rules);
    // Names of tools and servers only: nothing here fails to encode.
    return QByteArray::fromStdString(json::serialize(document).valueOr(std::string("{}")));
}

} // namespace tarnwick
