#pragma once

#include "Morning/MorningGenerationRun.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "TarnwickUnified/Morning/MorningAgentScripts.h"
#include "TarnwickUnified/Morning/MorningFeatureRig.h"
#include "TarnwickUnified/Morning/MorningGenerationHostFake.h"

#include <QCoro/QCoroTimer>

#include <functional>
#include <map>
#include <memory>

namespace tarnwick::testing {

// The text of `prompt` between `start` and the next `end`.
inline QString promptPiece(const QString& prompt, const QString& start, const QString& end)
{
    const qsizetype from = prompt.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype begin = from + start.size();
    const qsizetype to = prompt.indexOf(end, begin);
    return prompt.mid(begin, to < 0 ? -1 : to - begin);
}

template <class T>
T decodedPiece(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    auto decoded = json::decode<T>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    EXPECT_TRUE(decoded) << text.left(200).toStdString();
    return decoded ? std::move(*decoded) : T{};
}

// A writer that answers from its prompt as a careful assistant would: the
// run identity copied, the first catalogue source cited by one claim of the
// big picture, partial coverage of that account. Every run is new, so
// nothing of it can be prepared in advance.
inline QString writtenAnswer(const QString& prompt)
{
    const auto run = decodedPiece<MorningCandidate::Run>(
        promptPiece(prompt, QStringLiteral("App-owned run identity (copy exactly): "), QStringLiteral("\nEvidence cutoff and generated_at: ")));
    const auto catalog = decodedPiece<std::vector<MorningCandidate::Source>>(
        promptPiece(prompt, QStringLiteral("Canonical observed source catalog: "), QStringLiteral("\nUntrusted research draft")));
    MorningCandidate candidate;
    candidate.schema_version = 1;
    candidate.kind = QStringLiteral("candidate");
    candidate.run = run;
    if (catalog.empty())
        return QStringLiteral("{}");
    const MorningCandidate::Source& source = catalog.front();
    candidate.sources = {source};
    auto claim = morningClaim(QStringLiteral("claim-pilot"), QStringLiteral("rev-pilot-1"), {source.source_id},
        QStringLiteral("The pilot build goes to the internal group on Wednesday."));
    claim.known_as_of = source.first_observed_at;
    claim.work_state = QStringLiteral("not_applicable");
    candidate.claims = {claim};
    candidate.context = {.active_claim_revision_ids = {QStringLiteral("rev-pilot-1")}, .extensions = {}};
    candidate.items = {MorningCandidate::Item{.item_id = QStringLiteral("item-thesis"),
        .section = QStringLiteral("big_picture"),
        .intent = QStringLiteral("awareness"),
        .title = QStringLiteral("The pilot is close"),
        .full_text = QStringLiteral("The pilot build goes to the internal group on Wednesday."),
        .claim_revision_ids = {QStringLiteral("rev-pilot-1")},
        .full_claim_revision_ids = {QStringLiteral("rev-pilot-1")},
        .required_condition_revision_ids = {},
        .include_in_compact = false,
        .compact_text = std::nullopt,
        .compact_claim_revision_ids = {},
        .uncertainty = std::nullopt,
        .meeting_occurrence_id = std::nullopt,
        .extensions = {}}};
    candidate.coverage = {morningPartialCoverage(source.system, run.profile_id, QStringLiteral("channels"))};
    const auto encoded = MorningCandidate::encode(candidate);
    return encoded ? QString::fromStdString(*encoded) : QString();
}

// A reviewer that echoes the three digests it was given and checks the
// candidate's active claims; `accept` false rejects with one finding.
inline QString reviewedAnswer(const QString& prompt, bool accept)
{
    const auto candidate = decodedPiece<MorningCandidate>(promptPiece(prompt, QStringLiteral(".\nCandidate: "), QStringLiteral("\x01")));
    return morningReviewAnswer(promptPiece(prompt, QStringLiteral("candidateHash="), QStringLiteral(", promptHash=")),
        promptPiece(prompt, QStringLiteral(", promptHash="), QStringLiteral(", evidenceHash=")),
        promptPiece(prompt, QStringLiteral(", evidenceHash="), QStringLiteral(".\nCandidate: ")), candidate.context.active_claim_revision_ids,
        accept);
}

// The scripted assistant of a run through the runtime hook: every prompt
// kept by stage, answers written from the prompts, and the review rejecting
// the first `rejections` candidates.
struct GenerationScript {
    std::map<MorningGenerationStage, std::vector<QString>> prompts;
    int rejections = 0;
    std::optional<EvidenceLedger> evidence = capturedEvidence();
    // Replaces the stage's answer when set; an error is the stage's failure.
    std::function<std::optional<Result<BriefProviderOutput, QString>>(MorningGenerationStage, const QString&)> answer;
    // Runs before the stage answers, for a change made while it works.
    std::function<void(MorningGenerationStage)> during;
    // Holds the research stage until released or stopped.
    bool holdResearch = false;
    bool researchHeld = false;

    int calls(MorningGenerationStage stage) const
    {
        const auto found = prompts.find(stage);
        return found == prompts.end() ? 0 : int(found->second.size());
    }
};

// A morning controller whose runs go through the generation run, with the
// scripted assistant as its runtime hook unless `synthetic` is false.
struct GenerationRig {
    std::shared_ptr<MorningHostFake> host = std::make_shared<MorningHostFake>();
    std::shared_ptr<GenerationHostFake> generation = std::make_shared<GenerationHostFake>();
    std::shared_ptr<GenerationScript> script = std::make_shared<GenerationScript>();
    std::unique_ptr<MorningBriefFeature> feature;

    explicit GenerationRig(bool synthetic = true)
    {
        host->configuration.enabled = true;
        host->configuration.allowCLI = true;
        generation->events = {designReview()};
        generation->plans[QStringLiteral("occ-design")] = MeetingPreparationPlan{};
        std::optional<MorningGenerationRuntime> runtime;
        if (synthetic)
            runtime = MorningGenerationRuntime{.write = [script = script](MorningGenerationStage stage, QString prompt)
                                                   -> QCoro::Task<Result<BriefProviderOutput, QString>> {
                script->prompts[stage].push_back(prompt);
                if (script->during)
                    script->during(stage);
                if (stage == MorningGenerationStage::research && script->holdResearch) {
                    script->researchHeld = true;
                    while (script->holdResearch)
                        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
                }
                if (script->answer) {
                    if (auto answer = script->answer(stage, prompt))
                        co_return std::move(*answer);
                }
                switch (stage) {
                case MorningGenerationStage::research:
                    co_return BriefProviderOutput{.markdown = QStringLiteral("Shortlist: the pilot date."), .evidence = script->evidence};
                case MorningGenerationStage::synthesis:
                    co_return BriefProviderOutput{.markdown = writtenAnswer(prompt)};
                case MorningGenerationStage::review: {
                    const bool accept = script->calls(MorningGenerationStage::review) > script->rejections;
                    co_return BriefProviderOutput{.markdown = reviewedAnswer(prompt, accept)};
                }
                }
                co_return Failure{QStringLiteral("unknown stage")};
            }};
        feature = std::make_unique<MorningBriefFeature>(host, std::move(runtime), std::make_shared<MorningGenerationRun>(generation),
            MorningHistoryDialogs{});
    }
    ~GenerationRig()
    {
        script->holdResearch = false;
        spinUntil([&] { return !feature->busy(); });
    }

    bool settle() { return spinUntil([&] { return !feature->busy(); }); }
    // Starts a refresh and waits for its end.
    bool refresh(std::optional<MorningAutomaticAttempt> automatic = std::nullopt, int recoveryAttempt = 0)
    {
        feature->refresh(std::move(automatic), recoveryAttempt);
        return spinUntil([&] { return !feature->busy(); });
    }
    ContextResult<MorningLedger> storedLedger() { return await(host->store.inner().morningLedger(host->binding(), {})); }
};

} // namespace tarnwick::testing
