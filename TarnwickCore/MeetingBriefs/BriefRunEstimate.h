#pragma once

#include "MeetingBriefs/BriefRun.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// How long a writer's brief usually takes, from its recent successful runs,
// and the progress texts shown while one is being prepared.
struct BriefRunEstimate {
    static constexpr int maximumSamples = 12;
    static constexpr int minimumSamples = 3;  // fewer give no average
    static constexpr double maximumAge = 2592000; // 30 days before now
    static constexpr double maximumDuration = 3600;

    BriefWriter writer = BriefWriter::claude;
    int sampleCount = 0; // 0 to 12
    std::optional<double> averageSeconds; // absent: fewer than 3 runs entered

    bool operator==(const BriefRunEstimate&) const = default;

    // The writer's runs that completed or partly completed, ended at most 30
    // days before `now` and not after it, and took more than nothing and at
    // most an hour: the 12 that ended last, averaged when there are 3.
    static BriefRunEstimate of(const std::vector<BriefRun>& runs, BriefWriter writer, Instant now);

    // "45s", "1m 5s": rounded to whole seconds, halves away from zero, and
    // held to 0 … 86,400; "0s" for a value that is not finite.
    static QString durationText(double seconds);

    // "~1m 5s left", the remainder rounded up to a whole second; "Learning
    // the timing…" without an average; "A little longer…" once it has passed.
    QString remainingText(double elapsed) const;
    // The long form for the tooltip and the screen reader. `elapsed` is
    // printed through `durationText`, so a negative value reads 0s.
    QString description(double elapsed) const;
};

} // namespace tarnwick
