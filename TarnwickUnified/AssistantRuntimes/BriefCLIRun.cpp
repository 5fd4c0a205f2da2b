#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/PrivateAgentDirectory.h"

#include "AssistantRuntimes/AssistantUsageAttempt.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/CLIProcessDiagnostics.h"
#include "MeetingBriefs/AssistantSetupSteps.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

namespace tarnwick {

namespace {

const QString briefRunAnswerName = QStringLiteral("result.md");
const QString briefRunPolicyDiagnostic = QStringLiteral("Blocked by enterprise policy");

BriefRunFailure briefRunFromArguments(const BriefCLIFailure& failure)
{
    return std::visit([](const auto& error) { return BriefRunFailure(error); }, failure);
}

BriefRunFailure briefRunFromStream(const BriefStreamError& error)
{
    return std::visit([](const auto& value) { return BriefRunFailure(value); }, error);
}

// The Codex answer file: refused as a link or from 131,072 bytes on, judged
// on the descriptor that is then read.
Result<QString, BriefRunFailure> briefRunReadAnswer(const QString& path)
{
    using Kind = PrivateFiles::FileError::Kind;
    auto read = PrivateFiles::read(path, BriefCLI::answerLimit - 1);
    if (!read) {
        const PrivateFiles::FileError& error = read.error();
        // O_NOFOLLOW answers a link with ELOOP.
        if (error.kind == Kind::tooLarge || error.kind == Kind::symbolicLink || (error.kind == Kind::system && error.code == ELOOP))
            return Failure{BriefRunFailure(BriefError::badOutput)};
        return Failure{BriefRunFailure(error)};
    }
    if (!*read)
        return Failure{BriefRunFailure(PrivateFiles::FileError{Kind::system, path, ENOENT})};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(**read);
    if (decoder.hasError())
        return Failure{BriefRunFailure(PrivateFiles::FileError{Kind::system, path, EILSEQ})};
    return text;
}

// The usage record is closed as the run ends, not later on the event loop,
// so a headless command that exits at once leaves no call running.
void briefRunCloseUsage(std::shared_ptr<AssistantUsageStore> store, QUuid id, std::shared_ptr<AssistantUsageAttempt> attempt,
                        AssistantUsageOutcome outcome)
{
    store->finish(id, outcome, attempt->usage(), Instant::now());
}

struct BriefRunLineContext {
    std::shared_ptr<BriefStream> stream;
    std::shared_ptr<AssistantUsageAttempt> attempt;
    bool checkCodexItems = false;
    BriefCLI::DiagnosticRecord diagnosticRecord;
};

QCoro::Task<std::optional<AgentRunError>> briefRunLine(BriefRunLineContext context, QByteArray line)
{
    // 1. Usage first: the counts of a run that fails later still count.
    context.attempt->observe(line);
    // 2. The isolated Codex run may only talk and reason.
    if (context.checkCodexItems) {
        if (auto checked = BriefCLI::checkCodexItem(line); !checked)
            co_return AgentRunError::fromHandler(checked.error());
    }
    // 3. The stream parser.
    auto consumed = co_await context.stream->consume(line);
    if (!consumed)
        co_return AgentRunError::fromHandler(briefRunFromStream(consumed.error()));
    // 4. The writer's record of the line.
    if (context.diagnosticRecord)
        co_await context.diagnosticRecord(line);
    co_return std::nullopt;
}

BriefResearchFailure briefRunExitFailure(const BriefCLI& writer, std::int32_t exitCode, const QString& diagnostic)
{
    QString summary = diagnostic;
    // A writer that is not signed in is told how to sign it in.
    if (summary == CLIProcessDiagnostics::signInSentence())
        summary = QStringLiteral("CLI authentication unavailable. ") + AssistantSetupSteps::signIn(writer.writer).value_or(QString());
    if (summary.isEmpty()) {
        const QString who = writer.research ? QStringLiteral("Claude") : enumTitle(writer.writer);
        summary = who + QStringLiteral(" exited before completion. Check availability and retry.");
    }
    return BriefResearchFailure{QStringLiteral("CLI_EXIT"), QStringLiteral("process"), summary,
                                QStringLiteral("exit=") + QString::number(exitCode)};
}

BriefRunFailure briefRunRunnerFailure(const BriefCLI& writer, const AgentRunError& error, const BriefStream& stream, std::int64_t seconds)
{
    // A line handler's own error leaves the run as the handler made it.
    if (const auto* own = error.handlerError<BriefRunFailure>())
        return *own;
    const AgentPrepFailure failure = error.prepFailure().value_or(AgentPrepFailure::startup);
    if (failure == AgentPrepFailure::cancelled || !writer.research)
        return failure;
    const QString summary = failure == AgentPrepFailure::deadline
        ? QStringLiteral("Claude exceeded the ") + QString::number(seconds)
            + QStringLiteral("-second research limit. Its processes were stopped; retry or increase the timeout in advanced settings.")
        : message(failure);
    return BriefResearchFailure{QStringLiteral("CLI_") + Text::upperPosix(rawText(failure)), QStringLiteral("process"), summary,
                                stream.diagnosticCounts()};
}

struct BriefRunRequest {
    QString prompt;
    std::int64_t seconds = 0;
    BriefStreamProgress progress;
};

// 8. to 10. The child, from the built command line to the answer.
QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>> briefRunChild(BriefCLI writer, QStringList arguments, AgentEnvironmentMap environment,
                                                                        QString folder, BriefRunRequest request,
                                                                        BriefRunLineContext context, std::stop_token stop)
{
    // 8. The invocation; the isolated Codex works in the run folder.
    AgentInvocation invocation = writer.briefInvocation(std::move(arguments), std::move(environment), folder, request.prompt,
                                                        double(request.seconds));
    AgentRecordHandler handler = [context](QByteArray line) { return briefRunLine(context, std::move(line)); };
    // 9. The child.
    const auto ran = co_await writer.runner->run(std::move(invocation), std::move(handler), stop);
    // 11. The runner failed: a research run codes it, except a cancellation.
    if (!ran)
        co_return Failure{briefRunRunnerFailure(writer, ran.error(), *context.stream, request.seconds)};
    // 10.1 The administrator's refusal, whatever the status.
    if (ran->diagnostic == briefRunPolicyDiagnostic)
        co_return Failure{BriefRunFailure(BriefError::policy)};
    // 10.2 A failed exit. A signed-out agent also exits non-zero: say so
    //      rather than leave the user retrying a run that cannot sign in.
    if (ran->exitCode != 0) {
        if (context.stream->state().authFailed)
            co_return Failure{BriefRunFailure(context.stream->signInFailure())};
        co_return Failure{BriefRunFailure(briefRunExitFailure(writer, ran->exitCode, ran->diagnostic))};
    }
    // 10.3 The stream's verdict.
    auto output = context.stream->output();
    if (!output)
        co_return Failure{briefRunFromStream(output.error())};
    // 10.4 Codex answers in its file; Claude in its stream.
    if (writer.writer == BriefWriter::codex) {
        auto answer = briefRunReadAnswer(QDir(folder).filePath(briefRunAnswerName));
        if (!answer)
            co_return Failure{answer.error()};
        output->markdown = std::move(*answer);
    }
    co_return std::move(*output);
}

// 3. to 13. The body of a run, inside the call guard.
QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>> briefRunBody(BriefCLI writer, BriefRunRequest request, std::stop_token stop)
{
    // 3. Binding, before anything is made.
    if (writer.profile && writer.profile->executable != writer.path)
        co_return Failure{BriefRunFailure(AgentPrepFailure::bindingChanged)};
    if (!writer.runner)
        co_return Failure{BriefRunFailure(AgentPrepFailure::startup)};
    // 4. The run folder, removed on every way out from here.
    auto made = PrivateAgentDirectory::create();
    if (!made)
        co_return Failure{BriefRunFailure(made.error())};
    const PrivateAgentDirectory::Folder folder(*made);
    // 5. The command line (with the Codex probes).
    const AgentEnvironmentMap environment = writer.childEnvironment(writer.baseEnvironment, RuntimeDiscovery::defaultUserName());
    const auto arguments = co_await BriefCLI::briefArguments(writer, folder.path(), environment, stop);
    if (!arguments)
        co_return Failure{briefRunFromArguments(arguments.error())};
    // 6. Parser and usage attempt.
    BriefRunLineContext context{
        .stream = std::make_shared<BriefStream>(writer.research, writer.profile ? writer.profile->sources : std::vector<SourcePolicy>{},
                                                request.progress),
        .attempt = std::make_shared<AssistantUsageAttempt>(),
        .checkCodexItems = writer.writer == BriefWriter::codex && !writer.profile,
        .diagnosticRecord = writer.diagnosticRecord,
    };
    // 7. The usage record.
    std::optional<QUuid> usageID;
    if (writer.trackUsage && writer.usageStore)
        usageID = writer.usageStore->begin(writer.writer, Instant::now());
    // 8. to 11.
    auto outcome = co_await briefRunChild(writer, *arguments, environment, folder.path(), request, context, stop);
    // 12. Closed without waiting for it.
    if (usageID) {
        const auto* prep = outcome ? nullptr : std::get_if<AgentPrepFailure>(&outcome.error());
        const bool cancelled = stop.stop_requested() || (prep && *prep == AgentPrepFailure::cancelled);
        const AssistantUsageOutcome closed = cancelled ? AssistantUsageOutcome::cancelled
            : outcome                                  ? AssistantUsageOutcome::completed
                                                       : AssistantUsageOutcome::failed;
        briefRunCloseUsage(writer.usageStore, *usageID, context.attempt, closed);
    }
    co_return outcome;
}

BriefRunFailure briefRunFromGuard(const GuardedCallError<BriefRunFailure>& error)
{
    if (const auto* block = std::get_if<AssistantCallBlock>(&error))
        return *block;
    if (std::holds_alternative<GuardedCallCancelled>(error))
        return AgentPrepFailure::cancelled;
    return std::get<2>(error);
}

} // namespace

BriefCLI BriefCLI::effective() const
{
    BriefCLI copy = *this;
    copy.research = researchRun();
    return copy;
}

Result<void, BriefRunFailure> BriefCLI::checkCodexItem(QByteArrayView line)
{
    auto parsed = json::parse(std::string_view(line.data(), std::size_t(line.size())));
    if (!parsed)
        return Failure{BriefRunFailure(parsed.error())};
    if (!parsed->is_object())
        return Failure{BriefRunFailure(BriefError::badOutput)};
    const auto item = parsed->find("item");
    if (item == parsed->end() || !item->is_object())
        return Success{};
    const auto type = item->find("type");
    if (type == item->end() || !type->is_string())
        return Success{};
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "agent_message" || name == "reasoning" || name == "error")
        return Success{};
    return Failure{BriefRunFailure(BriefError::policy)};
}

QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>> BriefCLI::execute(QString prompt, std::int64_t seconds, BriefStreamProgress progress,
                                                                            std::stop_token stop) const
{
    const BriefCLI writer = effective();
    // 1. The model, before the guard is asked.
    if (auto checked = writer.checkModel(); !checked)
        co_return Failure{BriefRunFailure(checked.error())};
    // 2. One external call of the shared guard; without one nothing runs.
    if (!writer.callGuard)
        co_return Failure{BriefRunFailure(AssistantCallBlock{AssistantCallBlock::Reason::storage, AssistantCallPool::external, std::nullopt})};
    const std::shared_ptr<LiveAssistantCallGuard> guard = writer.callGuard;
    std::function<QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>>(std::stop_token)> operation =
        [writer, request = BriefRunRequest{std::move(prompt), seconds, std::move(progress)}](std::stop_token token) {
            return briefRunBody(writer, request, token);
        };
    const auto ran = co_await guard->run<BriefProviderOutput, BriefRunFailure>(AssistantCallPool::external, writer.morningPermit,
                                                                               writer.meetingPermit, std::move(operation), stop);
    if (!ran)
        co_return Failure{briefRunFromGuard(ran.error())};
    co_return *ran;
}

} // namespace tarnwick
