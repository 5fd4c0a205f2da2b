#pragma once

#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/EvidenceLedger.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/JsonUuid.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tarnwick {

// The stored result of preparing one meeting occurrence adaptively: the plan
// it was rendered from, with either a local checklist or an assistant's
// validated brief and what that assistant observed.
struct PrepArtifactV2 {
    std::optional<EvidenceLedger> sourceObservationLedger; // absent: a local checklist, or a brief without evidence
    std::optional<Instant> sourceCheckedAt;                // absent: external sources were never checked
    QUuid id = QUuid::createUuid();
    CompiledPrepPlan plan;
    std::optional<ValidatedBrief> briefV1; // absent: a local checklist
    QString mode;                          // "local_checklist" or "researched"
    // "none" or "user_recorded" for a checklist, "observed_external" or
    // "mixed" when researched: whether saved context items went into it.
    QString historyBasis;
    QString availability; // "current", or "partial" when the research did not rest on context
    QString summary;
    QStringList questions;
    QStringList topics; // never part of the Markdown
    QStringList limitations;
    Instant createdAt;
    Instant expiresAt; // stale from this instant on
    std::optional<QUuid> supersedesArtifactID; // absent: replaces nothing

    bool operator==(const PrepArtifactV2&) const = default;

    // The brief's own Markdown when there is one; otherwise the recipe's
    // name, mode and date, summary, saved notes, questions and limitations,
    // blocks one empty line apart, every date in UTC.
    QString markdown() const;
};

namespace json {
template <>
struct Codec<PrepArtifactV2> {
    static Value encode(const PrepArtifactV2& artifact);
    static PrepArtifactV2 decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
