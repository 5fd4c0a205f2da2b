#include "MeetingBriefs/BriefRunEstimate.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// " · ": the separator of the progress sentences.
const QString estimateSeparator = QStringLiteral(" \u00B7 ");

} // namespace

BriefRunEstimate BriefRunEstimate::of(const std::vector<BriefRun>& runs, BriefWriter writer, Instant now)
{
    // 1. The writer's successful runs that ended in the last 30 days and took
    //    a plausible time. Written so that a non-finite time never passes.
    std::vector<const BriefRun*> kept;
    for (const BriefRun& run : runs) {
        const double duration = run.end - run.start;
        const bool succeeded = run.status == QLatin1String("complete") || run.status == QLatin1String("partial");
        if (run.provider == writer && succeeded && run.end <= now && now - run.end <= maximumAge
            && std::isfinite(duration) && duration > 0 && duration <= maximumDuration)
            kept.push_back(&run);
    }
    // 2. The latest end first; equal ends keep their order.
    std::stable_sort(kept.begin(), kept.end(), [](const BriefRun* a, const BriefRun* b) { return a->end > b->end; });
    // 3. At most twelve.
    if (kept.size() > std::size_t(maximumSamples))
        kept.resize(maximumSamples);
    // 4. Their mean from three on.
    BriefRunEstimate estimate{.writer = writer, .sampleCount = int(kept.size())};
    if (estimate.sampleCount >= minimumSamples) {
        double total = 0;
        for (const BriefRun* run : kept)
            total += run->end - run->start;
        estimate.averageSeconds = total / estimate.sampleCount;
    }
    return estimate;
}

QString BriefRunEstimate::durationText(double seconds)
{
    // 1. Nothing sensible to show.
    if (!std::isfinite(seconds))
        return QStringLiteral("0s");
    // 2. Whole seconds, halves away from zero, within a day.
    const auto whole = qint64(std::clamp(std::round(seconds), 0.0, 86400.0));
    // 3. Seconds alone below a minute, else minutes and seconds.
    if (whole < 60)
        return QStringLiteral("%1s").arg(whole);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString BriefRunEstimate::remainingText(double elapsed) const
{
    // 1. Too few runs to tell.
    if (!averageSeconds)
        return QStringLiteral("Learning the timing\u2026");
    // 2. An unusable elapsed time counts as none.
    const double e = std::isfinite(elapsed) && elapsed >= 0 ? elapsed : 0;
    // 3. The remainder, rounded up to a whole second.
    const double remaining = *averageSeconds - e;
    if (remaining > 0)
        return QStringLiteral("~") + durationText(std::ceil(remaining)) + QStringLiteral(" left");
    // 4. Past the average.
    return QStringLiteral("A little longer\u2026");
}

QString BriefRunEstimate::description(double elapsed) const
{
    const QString spent = durationText(elapsed) + QStringLiteral(" elapsed");
    const QString name = enumTitle(writer);
    if (!averageSeconds) {
        return spent + estimateSeparator + QStringLiteral("learning from recent successful ") + name
            + QStringLiteral(" runs (%1/3)").arg(sampleCount);
    }
    const QString recent = QStringLiteral("Recent ") + name + QStringLiteral(" average: ") + durationText(*averageSeconds)
        + estimateSeparator + QStringLiteral("%1 successful runs").arg(sampleCount);
    if (elapsed >= *averageSeconds)
        return spent + estimateSeparator + QStringLiteral("taking longer than the recent average. ") + recent;
    return spent + estimateSeparator + QStringLiteral("about ") + durationText(*averageSeconds - elapsed)
        + QStringLiteral(" remaining. ") + recent;
}

} // namespace tarnwick
