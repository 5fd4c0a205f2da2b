/*
 * Turns the error of a failed run into the record kept for it, and writes that record to the
 * store. runFailure chooses a message and a code from the error's type, its normalised code,
 * whether it is transient, and the stage, with the first match winning. recordRunFailure then
 * makes up to three writes in order: the failure, the closing of the run and the end of its
 * automatic attempt. It is static and takes a QPointer, so the two closing writes go ahead even
 * when the controller is gone.
 */
#include "Morning/MorningBriefFeature.h"

#include "AssistantRuntimes/TransientFailure.h"
#include "ContextStore/MeetingContextRepository.h"

#include <QStringList>

namespace tarnwick {

namespace {

const QString interruptedCode = QStringLiteral("MORNING_INTERRUPTED");

// Each word with its first letter upper case and the rest lower case.
QString capitalised(const QString& text)
{
    // Lowering the whole text first means only word starts need changing: "evidence REVIEW"
    // becomes "Evidence Review".
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& character : result) {
        if (character.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart && character.isLetter())
            character = character.toUpper();
        // Cleared after any non-space character, letter or not, so "2nd pass" gives "2nd Pass" and
        // not "2Nd Pass".
        wordStart = false;
    }
    return result;
}

// The block sits two variants deep, inside the BriefRunFailure alternative. The pointer refers
// into `error` and is valid only as long as that is; researchFailure works the same way.
const AssistantCallBlock* callBlock(const MorningRunError& error)
{
    const auto* run = std::get_if<BriefRunFailure>(&error);
    return run ? std::get_if<AssistantCallBlock>(run) : nullptr;
}

const BriefResearchFailure* researchFailure(const MorningRunError& error)
{
    const auto* run = std::get_if<BriefRunFailure>(&error);
    return run ? std::get_if<BriefResearchFailure>(run) : nullptr;
}

} // namespace

MorningRunFailure MorningBriefFeature::runFailure(const MorningRunError& error, const QString& stage,
    std::optional<BriefWriter> provider, Instant date) const
{
    QString message;
    QString code;
    if (const AssistantCallBlock* block = callBlock(error)) {
        // 1. The call guard's refusal wins over every other rule.
        message = block->errorDescription();
        code = QStringLiteral("ASSISTANT_") + rawText(block->reason).toUpper();
    } else if (const BriefResearchFailure* research = researchFailure(error); research && research->code == interruptedCode) {
        // 2. The assistant stopped mid-run.
        message = QStringLiteral("The assistant stopped unexpectedly. No new brief was saved.");
        code = interruptedCode;
    } else {
        // 3. By the normalised code, the transient rule and the stage.
        const QString normalised = BriefDiagnosticRecord::failure(diagnosticCause(error), provider.value_or(BriefWriter::none),
            QStringLiteral("morning"), date, QStringLiteral("unknown"), QStringLiteral("unknown"))
                                       .code;
        // This code stands unless the storage or validation branch below replaces it, so transient
        // and sign-in failures keep their normalised code.
        code = normalised;
        const bool transient = std::visit([](const auto& alternative) { return isTransientFailure(alternative); }, error);
        // The order decides overlaps: a transient error in stage "storage" gets the connection
        // message and its normalised code, while a lasting one that no earlier branch matches gets
        // STORAGE.
        if (normalised == QLatin1String("MODEL_INVALID")) {
            message = QStringLiteral("The selected model ID is invalid. Check Morning brief model settings.");
        } else if (transient) {
            message = QStringLiteral("The assistant timed out or temporarily lost its connection. Retry when connected.");
        } else if (normalised == QLatin1String("AUTH_REQUIRED") || normalised == QLatin1String("CLI_UNAUTHENTICATED")) {
            message = QStringLiteral("Sign in to your assistant and check its connection in Meeting prep settings.");
        } else if (stage == QLatin1String("storage") || stage == QLatin1String("publication")) {
            message = QStringLiteral("Saved context could not be read or updated. Unlock local context and check Details before retrying.");
            code = QStringLiteral("STORAGE");
        } else if (stage == QLatin1String("validation") || stage == QLatin1String("review")) {
            message = QStringLiteral("The new brief did not pass evidence checks. Your saved brief was kept. See Details.");
            code = QStringLiteral("MORNING_VALIDATION");
        } else {
            message = QStringLiteral("Preparation could not finish. Check assistant and source access in Settings, or open Details.");
        }
    }
    // Without a provider, stage "review" reads "Review failed. " followed by the message; with
    // one, its title and a dot come first.
    QString summary;
    if (provider)
        summary = enumTitle(*provider) + QStringLiteral(" · ");
    summary += capitalised(stage) + QStringLiteral(" failed. ") + message;
    return MorningRunFailure{.date = date, .stage = stage, .provider = provider, .summary = summary, .code = code};
}

// `store` is a reference used across the awaits, so the caller must keep it alive until the task
// ends.
QCoro::Task<> MorningBriefFeature::recordRunFailure(std::int64_t runEpoch, QPointer<MorningBriefFeature> controller,
    MorningRunError error, MeetingContextRepository& store, MorningRunFailure failure, std::shared_ptr<std::optional<QString>> runToken,
    QString binding, bool stopAutomatic, std::optional<MorningAutomaticAttempt> automatic)
{
    // 1. The failure, only for a current run that was not cancelled.
    if (controller && controller->m_epoch == runEpoch && !isCancellation(error)) {
        // The token is read at this point through the shared pointer, so a value the run filled in
        // later is seen. An empty inner optional means that no run was opened.
        const std::optional<QString> token = runToken ? *runToken : std::nullopt;
        auto applying = store.applyMorning(MorningMutation{MorningMutation::RecordFailure{std::move(failure), token}}, binding, {});
        co_await std::move(applying);
    }
    // 2. The run it opened is closed whatever became of the failure.
    if (runToken && *runToken) {
        // Needs neither the controller nor a current epoch: a cancelled or replaced run must still
        // close what it opened.
        auto applying = store.applyMorning(MorningMutation{MorningMutation::Cancel{**runToken}}, binding, {});
        co_await std::move(applying);
    }
    // 3. The day's automatic attempt ends without a retry.
    if (stopAutomatic && automatic) {
        auto applying = store.applyMorning(MorningMutation{MorningMutation::StopAutomatic{automatic->id}}, binding, {});
        co_await std::move(applying);
    }
}

} // namespace tarnwick
