#pragma once

#include "DomainModel/Event.h"
#include "Support/Enum.h"
#include "Support/Instant.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// One poll of whether a camera is in use.
enum class CameraActivity { active, inactive, unavailable };

template <>
struct EnumTraits<CameraActivity> {
    static constexpr std::array entries{
        EnumEntry<CameraActivity>{CameraActivity::active, "active"},
        EnumEntry<CameraActivity>{CameraActivity::inactive, "inactive"},
        EnumEntry<CameraActivity>{CameraActivity::unavailable, "unavailable"},
    };
};

// Debounces camera samples: the camera counts as in use only after two
// consecutive active samples.
class CameraActivityGate {
public:
    // True exactly once per activation, at the sample that confirms it.
    bool update(CameraActivity sample);
    bool confirmedActive() const { return m_activeSamples == 2 && m_presented; }

    bool operator==(const CameraActivityGate&) const = default;

private:
    int m_activeSamples = 0; // consecutive, counted up to 2
    bool m_presented = false; // this activation was confirmed and reported
};

// Tells when a meeting has just begun while the camera is already in use for
// another one. The owner feeds it every camera poll with the timeline's events
// and the current time; it keeps no clock of its own.
//
// The first confirmed sample only takes a baseline: the meetings in progress
// (or, with none, those starting within 15 minutes) are what the camera is for.
// Later, a meeting qualifies once, at the first sample within a minute of its
// start, if it was already upcoming at the previous sample with the same start.
class CameraMeetingGate {
public:
    static constexpr double upcomingWindow = 900; // seconds ahead
    static constexpr double freshStart = 60;      // seconds after a start

    // Meetings the camera is taken to be in use for; they never qualify.
    void acknowledge(const std::vector<Event>& events);

    // The meetings to bring to the user's attention, usually none.
    std::vector<Event> update(CameraActivity sample, const std::vector<Event>& events, Instant now);

    bool operator==(const CameraMeetingGate&) const = default;

private:
    void recordBaseline(const std::vector<Event>& events, Instant now);

    CameraActivityGate m_activity;
    std::set<QString> m_acknowledged;
    std::map<QString, Instant> m_upcomingStarts;
    std::optional<Instant> m_lastSampleAt;
    bool m_needsBaseline = true;
};

} // namespace tarnwick
