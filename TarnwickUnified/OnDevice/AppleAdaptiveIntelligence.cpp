/*
 * Runs small structured requests on the on-device model: sorting a meeting by purpose, and
 * drafting, suggesting or refining questions. The public methods check the thread and hand copies
 * of the access and the shared busy flag to static coroutines. There `classifyWith` and
 * `askQuestions` each claim the slot, test the model, send the request through `ask` and check the
 * answer's fields. `ask` races `respondOnce` against a time limit. The three question jobs share
 * `askQuestions` and differ in their prompt, their instructions and what they do with the result.
 */
#include "OnDevice/AppleAdaptiveIntelligence.h"

#include "OnDevice/OnDeviceDeadline.h"
#include "OnDevice/OnDeviceStatus.h"
#include "PreparationContract/AdaptiveParticipationContent.h"
#include "PreparationContract/PromptCompiler.h"
#include "Support/Text.h"

#include <QLocale>

#include <functional>
#include <optional>

namespace tarnwick {

namespace {

// Built on first use and kept for the rest of the run, so the returned reference stays valid. The
// schema offers exactly these words to the model.
const QStringList& certainties()
{
    static const QStringList values{QStringLiteral("clear"), QStringLiteral("ambiguous"), QStringLiteral("insufficient")};
    return values;
}

// Stands for a taken slot as well as for a model that cannot be asked, so a caller cannot tell the
// two apart from the error.
PrepIntelligenceError unavailable()
{
    return IntelligenceFailure::unavailable;
}

PrepIntelligenceError invalidOutput()
{
    return IntelligenceFailure::invalidOutput;
}

// Requests also need the model to speak the user's language; `available`
// alone does not ask that.
bool canRequest(const OnDeviceAccess& access)
{
    // The order matters: the model is only dereferenced once `available` has said yes.
    return access.available() && access.model->supportsLocale(QLocale::system());
}

} // namespace

// The object's one request slot, held from the busy test to the request's
// end, however it ends. Clearing it cannot fail.
class AppleAdaptiveIntelligence::BusyClaim {
public:
    // The flag is tested and set without a suspension in between, so two coroutines on one thread
    // cannot both get it. It is a plain bool and not an atomic, so claims have to be taken and
    // released on the same thread.
    static std::optional<BusyClaim> take(std::shared_ptr<bool> busy) noexcept
    {
        if (*busy)
            return std::nullopt;
        *busy = true;
        return BusyClaim(std::move(busy));
    }

    // Moving empties the source pointer. Without that, the temporary that `take` moves into its
    // optional would clear the flag on its way out, and the slot would look free while the request
    // runs.
    BusyClaim(BusyClaim&& other) noexcept : m_busy(std::move(other.m_busy)) {}
    BusyClaim(const BusyClaim&) = delete;
    BusyClaim& operator=(const BusyClaim&) = delete;
    BusyClaim& operator=(BusyClaim&&) = delete;
    ~BusyClaim()
    {
        // Null after a move; only the claim that still holds the pointer frees the slot.
        if (m_busy)
            *m_busy = false;
    }

private:
    explicit BusyClaim(std::shared_ptr<bool> busy) noexcept : m_busy(std::move(busy)) {}

    std::shared_ptr<bool> m_busy;
};

AppleAdaptiveIntelligence::AppleAdaptiveIntelligence(OnDeviceAccess access) : m_access(std::move(access)) {}

// May be true while a request is still refused, because the slot is taken or the system's language
// is not supported.
bool AppleAdaptiveIntelligence::available() const
{
    m_thread.check();
    return m_access.available();
}

QString AppleAdaptiveIntelligence::statusText() const
{
    m_thread.check();
    return m_access.statusText();
}

GenerationSchema AppleAdaptiveIntelligence::purposeSchema()
{
    // The choices come from the enum itself, so a new purpose is offered without a change here,
    // and `classifyWith` can turn each offered text back into its value.
    QStringList purposes;
    for (const PrepPurpose purpose : allCases<PrepPurpose>())
        purposes.append(rawText(purpose));
    const auto string = GenerationSchema::value(GenerationValueType::string);
    return GenerationSchema::object(QStringLiteral("MeetingPurpose"), {},
                                    {
                                        {.name = QStringLiteral("purpose"),
                                         .schema = GenerationSchema::choice(QStringLiteral("Purpose"), {}, purposes)},
                                        {.name = QStringLiteral("certainty"),
                                         .schema = GenerationSchema::choice(QStringLiteral("Certainty"), {}, certainties())},
                                        {.name = QStringLiteral("reason"), .schema = string},
                                        {.name = QStringLiteral("fields"), .schema = GenerationSchema::array(string, 1, 6)},
                                    });
}

// The upper bound is the same constant that `askQuestions` tests again on the answer, so the two
// cannot drift apart.
GenerationSchema AppleAdaptiveIntelligence::questionsSchema()
{
    const auto string = GenerationSchema::value(GenerationValueType::string);
    return GenerationSchema::object(QStringLiteral("PreparationQuestions"), {},
                                    {
                                        {.name = QStringLiteral("goal"), .schema = string},
                                        {.name = QStringLiteral("questions"),
                                         .schema = GenerationSchema::array(string, 0, maximumQuestions)},
                                    });
}

QCoro::Task<PrepIntelligenceResult<PurposeSuggestion>> AppleAdaptiveIntelligence::classify(ClassificationInput input, std::stop_token stop)
{
    // A plain function and not a coroutine: the check and the copies happen inside the call, and
    // the coroutine then owns all it needs. The other request methods work the same way.
    m_thread.check();
    return classifyWith(m_access, m_busy, std::move(input), std::move(stop));
}

QCoro::Task<PrepIntelligenceResult<MeetingRecipe>> AppleAdaptiveIntelligence::draftRecipe(QString intent, MeetingRecipe base,
                                                                                          std::stop_token stop)
{
    m_thread.check();
    return draftWith(m_access, m_busy, std::move(intent), std::move(base), std::move(stop));
}

QCoro::Task<PrepIntelligenceResult<QStringList>> AppleAdaptiveIntelligence::followUpQuestions(QString note, std::stop_token stop)
{
    m_thread.check();
    return followUpsWith(m_access, m_busy, std::move(note), std::move(stop));
}

QCoro::Task<std::vector<PreferencePatch>> AppleAdaptiveIntelligence::preferencePatches(std::vector<FeedbackSignal> signals,
                                                                                     std::stop_token)
{
    // Goes round the request slot, so patches can be had while a request is running. The stop
    // token has no name because nothing here waits.
    co_return patchesFor(signals);
}

QCoro::Task<PrepIntelligenceResult<PrepArtifactV2>> AppleAdaptiveIntelligence::refineQuestions(PrepArtifactV2 artifact,
                                                                                               std::stop_token stop)
{
    m_thread.check();
    return refineWith(m_access, m_busy, std::move(artifact), std::move(stop));
}

QCoro::Task<IntelligenceResult<GeneratedContent>> AppleAdaptiveIntelligence::respondOnce(OnDeviceAccess access, QString instructions,
                                                                                        QString prompt, GenerationSchema schema,
                                                                                        GenerationOptions options, std::stop_token stop)
{
    // A fresh session for every request; it lives in this frame until the
    // answer is in.
    std::unique_ptr<LanguageModelSession> session = access.model->makeSession(std::move(instructions));
    // The session is passed by reference, so it has to stay in this frame across the await below.
    QCoro::Task<IntelligenceResult<GeneratedContent>> responding
        = access.respond(*session, std::move(prompt), std::move(schema), options, std::move(stop));
    IntelligenceResult<GeneratedContent> answered = co_await std::move(responding);
    co_return answered;
}

QCoro::Task<IntelligenceResult<GeneratedContent>> AppleAdaptiveIntelligence::ask(OnDeviceAccess access, QString instructions,
                                                                                QString prompt, GenerationSchema schema,
                                                                                GenerationOptions options, std::chrono::seconds limit,
                                                                                std::stop_token stop)
{
    // The race is given the alarms themselves and not the pointer, so this frame holds a share of
    // them until the race is over.
    std::shared_ptr<OnDeviceAlarms> alarms = access.alarms;
    // Everything is captured by value, and the lambda only calls `respondOnce`, which takes its
    // own copies. The request therefore does not lean on the closure once it has started. It
    // listens to the token the race gives it, not to the caller's, so that a passed limit can stop
    // it too.
    std::function<QCoro::Task<IntelligenceResult<GeneratedContent>>(std::stop_token)> operation
        = [access, instructions, prompt, schema, options](std::stop_token raced) {
              return respondOnce(access, instructions, prompt, schema, options, std::move(raced));
          };
    // The caller's token is copied in and not moved, because it is read again after the race.
    QCoro::Task<IntelligenceResult<GeneratedContent>> racing
        = withOnDeviceDeadline<GeneratedContent>(*alarms, limit, std::move(operation), stop);
    IntelligenceResult<GeneratedContent> answered = co_await std::move(racing);
    // A caller that stopped gets its cancellation, even when the answer
    // was already in.
    if (answered && stop.stop_requested())
        co_return Failure{IntelligenceError{GuardedCallCancelled{}}};
    // Failures go on unchanged, even when the caller has stopped; only a good answer is replaced
    // by the cancellation.
    co_return answered;
}

// The cheap tests come first, so a refused request costs no model time: slot, model, encoding,
// instructions. The request then uses greedy sampling without a temperature, at most 250 tokens
// and 10 seconds. The first step that fails ends it with that step's error, and leaving the body
// at any point gives the slot back.
QCoro::Task<PrepIntelligenceResult<PurposeSuggestion>> AppleAdaptiveIntelligence::classifyWith(OnDeviceAccess access,
                                                                                               std::shared_ptr<bool> busy,
                                                                                               ClassificationInput input,
                                                                                               std::stop_token stop)
{
    // 1. One request at a time, refused rather than queued.
    std::optional<BusyClaim> claim = BusyClaim::take(std::move(busy));
    // A refused call has an empty optional and so no claim to destroy; the flag of the running
    // request stays set.
    if (!claim)
        co_return Failure{unavailable()};
    // 2. The model, ready and speaking the user's language.
    if (!canRequest(access))
        co_return Failure{unavailable()};
    // 3. The input's JSON is the whole prompt.
    const auto encoded = json::encode(input, {.slashes = json::SlashStyle::Escaped});
    if (!encoded)
        co_return Failure{PrepIntelligenceError{encoded.error()}};
    // 4. The classifier's instructions from the bundle.
    const auto instructions = PrepContract::resource(classifierResource, QStringLiteral("txt"));
    // Without instructions the model is not asked at all.
    if (!instructions)
        co_return Failure{PrepIntelligenceError{instructions.error()}};
    // 5. Asked within the classification limit.
    QCoro::Task<IntelligenceResult<GeneratedContent>> asking
        = ask(access, QString::fromUtf8(*instructions), Text::fromStd(*encoded), purposeSchema(),
              NativeGenerationOptions::options(SamplingMode::greedy, std::nullopt, classificationTokens), classificationLimit, stop);
    const IntelligenceResult<GeneratedContent> answered = co_await std::move(asking);
    if (!answered)
        co_return Failure{prepIntelligenceError(answered.error())};
    // 6. The four fields; the purpose must be one of ours.
    const auto purposeText = answered->value<QString>("purpose");
    if (!purposeText)
        co_return Failure{PrepIntelligenceError{purposeText.error()}};
    // Each field is read and tested before the next; the first that cannot be read ends the
    // request with its own error.
    const auto certainty = answered->value<QString>("certainty");
    if (!certainty)
        co_return Failure{PrepIntelligenceError{certainty.error()}};
    const auto reason = answered->value<QString>("reason");
    if (!reason)
        co_return Failure{PrepIntelligenceError{reason.error()}};
    const auto fields = answered->value<QStringList>("fields");
    if (!fields)
        co_return Failure{PrepIntelligenceError{fields.error()}};
    // The schema offered only known purposes, yet the text is still looked up, and one that
    // matches no purpose is invalid output instead of a default.
    const auto purpose = enumFromRaw<PrepPurpose>(*purposeText);
    if (!purpose)
        co_return Failure{invalidOutput()};
    // 7. The suggestion, only when it is valid as a whole.
    PurposeSuggestion suggestion{.purpose = *purpose, .certainty = *certainty, .reason = *reason, .supportingInputFields = *fields};
    if (!suggestion.valid())
        co_return Failure{invalidOutput()};
    co_return suggestion;
}

// The shared path of the three question jobs. The callers cut the prompt to their own limits
// beforehand; nothing is cut here before sending. Unlike the classification it sets a temperature
// of 0.2 and no sampling mode, with 550 tokens and 20 seconds.
QCoro::Task<PrepIntelligenceResult<AppleAdaptiveIntelligence::Questions>> AppleAdaptiveIntelligence::askQuestions(
    OnDeviceAccess access, std::shared_ptr<bool> busy, QString prompt, QString instructions, std::stop_token stop)
{
    // 1. One request at a time, refused rather than queued.
    std::optional<BusyClaim> claim = BusyClaim::take(std::move(busy));
    if (!claim)
        co_return Failure{unavailable()};
    // 2. The model, ready and speaking the user's language.
    if (!canRequest(access))
        co_return Failure{unavailable()};
    // 3. Asked within the questions limit.
    QCoro::Task<IntelligenceResult<GeneratedContent>> asking
        = ask(access, std::move(instructions), std::move(prompt), questionsSchema(),
              NativeGenerationOptions::options(std::nullopt, questionsTemperature, questionsTokens), questionsLimit, stop);
    const IntelligenceResult<GeneratedContent> answered = co_await std::move(asking);
    if (!answered)
        co_return Failure{prepIntelligenceError(answered.error())};
    // 4. Each question cut first, then the empty ones dropped.
    const auto answeredQuestions = answered->value<QStringList>("questions");
    if (!answeredQuestions)
        co_return Failure{PrepIntelligenceError{answeredQuestions.error()}};
    // Empty entries go before the count is taken, so three questions and one empty text still pass
    // as three.
    QStringList questions;
    for (const QString& question : *answeredQuestions) {
        // The cut comes before the question mark test below. A text of 600 characters whose only
        // question mark is the last one loses it at 500, and the whole answer is then refused.
        QString cut = Text::graphemePrefix(question, questionLimit);
        if (!cut.isEmpty())
            questions.append(std::move(cut));
    }
    // 5. At most three, each a plain question.
    if (questions.size() > maximumQuestions)
        co_return Failure{invalidOutput()};
    // One bad question refuses the whole answer; none is dropped quietly. An empty list skips the
    // loop and passes.
    for (const QString& question : questions) {
        // A less-than sign could start markup, and a text without a question mark is a statement
        // and not a question.
        if (question.contains(QLatin1Char('<')) || !question.contains(QLatin1Char('?')))
            co_return Failure{invalidOutput()};
    }
    // 6. The goal; no questions at all is still an answer.
    const auto goal = answered->value<QString>("goal");
    if (!goal)
        co_return Failure{PrepIntelligenceError{goal.error()}};
    // The goal goes back at full length. `draftWith` cuts it, and the other two jobs do not use
    // it.
    co_return Questions{.goal = *goal, .questions = questions};
}

QCoro::Task<PrepIntelligenceResult<MeetingRecipe>> AppleAdaptiveIntelligence::draftWith(OnDeviceAccess access, std::shared_ptr<bool> busy,
                                                                                        QString intent, MeetingRecipe base,
                                                                                        std::stop_token stop)
{
    // The flag is moved on, so the claim lives in the frame of `askQuestions` and ends with it.
    // The slot is free again before the recipe is built below.
    QCoro::Task<PrepIntelligenceResult<Questions>> asking
        = askQuestions(std::move(access), std::move(busy), Text::graphemePrefix(intent, intentLimit), draftInstructions, std::move(stop));
    const PrepIntelligenceResult<Questions> answered = co_await std::move(asking);
    if (!answered)
        co_return Failure{answered.error()};
    // The draft starts as a fork of the base, and only its intent and questions are replaced here.
    // An empty list of questions replaces the base's questions as well.
    MeetingRecipe draft = base.fork(draftReason, draftAuthor);
    draft.intent = Text::graphemePrefix(answered->goal, intentLimit);
    draft.questions = answered->questions;
    // The recipe handed out is the one validation returns, not the local draft. If validation
    // fails the caller gets its error and no half-checked recipe.
    const auto validated = draft.validated();
    if (!validated)
        co_return Failure{PrepIntelligenceError{validated.error()}};
    co_return *validated;
}

QCoro::Task<PrepIntelligenceResult<QStringList>> AppleAdaptiveIntelligence::followUpsWith(OnDeviceAccess access, std::shared_ptr<bool> busy,
                                                                                         QString note, std::stop_token stop)
{
    // Only the questions of the answer are used. A note that leads to none gives an empty list,
    // which is a success and not a failure.
    QCoro::Task<PrepIntelligenceResult<Questions>> asking
        = askQuestions(std::move(access), std::move(busy), Text::graphemePrefix(note, noteLimit), followUpInstructions, std::move(stop));
    const PrepIntelligenceResult<Questions> answered = co_await std::move(asking);
    if (!answered)
        co_return Failure{answered.error()};
    QStringList questions = answered->questions;
    co_return questions;
}

QCoro::Task<PrepIntelligenceResult<PrepArtifactV2>> AppleAdaptiveIntelligence::refineWith(OnDeviceAccess access, std::shared_ptr<bool> busy,
                                                                                         PrepArtifactV2 artifact, std::stop_token stop)
{
    // 1. The participation of the plan; unknown when an older plan has none.
    const Participation participation = artifact.plan.participation.value_or(Participation::unknown);
    // 2. The purpose's routing, without a custom format to keep.
    const QString purposeInstructions
        = PromptCompiler::preparationPlan(artifact.plan.selection).instructions(participation, false);
    // 3. Asked with the preparation's own Markdown.
    const QString instructions = refineInstructions + AdaptiveParticipationContent::instructions(participation) + QLatin1Char('\n')
                                 + purposeInstructions;
    // The Markdown is taken while the artifact is still whole; it is moved from only after the
    // answer has come. At most 6000 characters of it are sent, and the instructions travel apart
    // from it, so a long artifact cannot push them out.
    QCoro::Task<PrepIntelligenceResult<Questions>> asking = askQuestions(
        std::move(access), std::move(busy), Text::graphemePrefix(artifact.markdown(), markdownLimit), instructions, std::move(stop));
    const PrepIntelligenceResult<Questions> answered = co_await std::move(asking);
    if (!answered)
        co_return Failure{answered.error()};
    // 4. The questions replaced and the refinement stated; nothing else changes.
    PrepArtifactV2 refined = std::move(artifact);
    // Replaced even when the list is empty, so a refinement can leave an artifact without
    // questions.
    refined.questions = answered->questions;
    refined.mode = refinedMode;
    // Appended, so the limitations the artifact already states stay in front.
    refined.limitations.append(refinedLimitation);
    co_return refined;
}

} // namespace tarnwick
