#pragma once

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/LocalContextSelector.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/RecipeResolution.h"
#include "DomainModel/Participation.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tarnwick {

// The versioned, hashed result of compiling the preparation of one meeting
// occurrence. Only `PromptCompiler::compile` makes one; the request, the
// artifact and the local renderer carry it unchanged.
struct CompiledPrepPlan {
    inline static const QString formatVersion = QStringLiteral("tarnwick.prep.plan.v2");
    inline static const QString currentCompilerVersion = QStringLiteral("2.0");
    inline static const QString currentPolicyVersion = QStringLiteral("2.0");
    inline static const QString answerFormat = QStringLiteral("tarnwick.prep.brief.v1");
    inline static const QString localOnly = QStringLiteral("local-only");

    QString schemaVersion = formatVersion;
    QUuid id = QUuid::createUuid();
    AdaptiveScope scope;
    RecipeSelection selection;
    MeetingRecipe recipe; // after validation and the scope's preferences
    std::optional<QUuid> preferenceRevisionID; // absent: the scope has no preferences
    QString compilerVersion = currentCompilerVersion;
    QString policyVersion = currentPolicyVersion;
    QString outputSchemaVersion = answerFormat;
    std::optional<Participation> participation; // absent only in older decoded plans
    std::optional<QString> profileBinding;      // absent: compiled without a profile
    QString allowedPolicyFingerprint = localOnly;
    LocalContextPacket context; // as used, after dropping items to fit the request
    // Workspace, recipe, series and occurrence layers after substitution;
    // always four, an absent layer empty.
    QStringList instructions{QString(), QString(), QString(), QString()};
    QString effectivePrompt;
    QString promptHash;
    QString contextHash;
    Instant createdAt;
    QStringList missingVariables; // one entry per empty placeholder used, sorted
    int wordLimit = 650;

    bool operator==(const CompiledPrepPlan&) const = default;
};

namespace json {
template <>
struct Codec<CompiledPrepPlan> {
    static Value encode(const CompiledPrepPlan& plan);
    static CompiledPrepPlan decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
