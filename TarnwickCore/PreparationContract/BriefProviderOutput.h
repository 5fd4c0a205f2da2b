#pragma once

#include "PreparationContract/EvidenceLedger.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// What a writer hands back for one job, before any validation. It lives
// beside the evidence ledger because a command-line agent's answer carries
// what its stream showed it doing.
struct BriefProviderOutput {
    QString markdown;           // the brief body as written
    QStringList missingSources; // research sources the writer failed to reach
    QStringList checkedSources; // research sources the writer consulted
    // What the writer's runtime stream showed; absent unless the writer
    // captured one (the on-device writer never does).
    std::optional<EvidenceLedger> evidence;

    bool operator==(const BriefProviderOutput&) const = default;
};

} // namespace tarnwick
