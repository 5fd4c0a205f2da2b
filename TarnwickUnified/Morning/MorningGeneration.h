#pragma once

#include "MorningBrief/MorningAutomaticAttempt.h"
#include "PreparationContract/BriefProviderOutput.h"
#include "Support/Enum.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace tarnwick {

class MorningBriefFeature;

enum class MorningGenerationStage { research, synthesis, review };

template <>
struct EnumTraits<MorningGenerationStage> {
    using E = MorningGenerationStage;
    static constexpr std::array entries{
        EnumEntry<E>{E::research, "research"},
        EnumEntry<E>{E::synthesis, "synthesis"},
        EnumEntry<E>{E::review, "review"},
    };
};

// Replaces the assistant call of every generation stage: a stage and its
// prompt give the stage's answer or the sentence it failed with.
struct MorningGenerationRuntime {
    std::function<QCoro::Task<Result<BriefProviderOutput, QString>>(MorningGenerationStage stage, QString prompt)> write;
};

// One refresh as the generation run receives it.
struct MorningGenerationRequest {
    QPointer<MorningBriefFeature> controller;
    std::int64_t epoch = 0;
    std::optional<MorningAutomaticAttempt> automatic; // none: a manual refresh
    int recoveryAttempt = 0;
    std::stop_token stop; // requested when the refresh is cancelled
};

// Runs a refresh from its checks to its publication or failure, ending
// through the controller's common end.
class MorningGenerating {
public:
    virtual ~MorningGenerating() = default;
    virtual QCoro::Task<> generate(MorningGenerationRequest request) = 0;
};

// The generation of a build that has none: every refresh ends at once and
// says so.
class UnavailableMorningGeneration final : public MorningGenerating {
public:
    static constexpr const char* sentence = "Morning brief generation is not part of this build yet.";
    QCoro::Task<> generate(MorningGenerationRequest request) override;
};

} // namespace tarnwick
