#pragma once

#include <QString>

namespace tarnwick {

// The coded failure of an agent research run. `code` is an UPPER_SNAKE machine
// code, `stage` where the run failed ("retrieval", "login", "discovery",
// "generation", "tool", "preflight"), `summary` the one sentence the user
// reads, `counts` a short diagnostic line of counters (may be empty; never
// meeting content).
struct BriefResearchFailure {
    QString code;
    QString stage;
    QString summary;
    QString counts;

    bool operator==(const BriefResearchFailure&) const = default;

    // "[CODE · stage] summary", and a second line "Diagnostics: counts" only
    // when there are counts.
    QString errorDescription() const;
};

} // namespace tarnwick
