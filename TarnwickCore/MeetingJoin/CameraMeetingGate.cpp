#include "MeetingJoin/CameraMeetingGate.h"

#include "TimelineGeometry/TimelineEngine.h"

namespace tarnwick {

bool CameraActivityGate::update(CameraActivity sample)
{
    switch (sample) {
    case CameraActivity::active:
        if (m_activeSamples + 1 < 2) {
            ++m_activeSamples;
            return false;
        }
        m_activeSamples = 2;
        if (m_presented)
            return false;
        m_presented = true;
        return true;
    case CameraActivity::inactive:
        m_activeSamples = 0;
        m_presented = false;
        return false;
    case CameraActivity::unavailable:
        // An unreadable camera breaks the run but not the activation.
        m_activeSamples = 0;
        return false;
    }
    return false;
}

void CameraMeetingGate::acknowledge(const std::vector<Event>& events)
{
    for (const Event& event : events)
        m_acknowledged.insert(event.id);
}

void CameraMeetingGate::recordBaseline(const std::vector<Event>& events, Instant now)
{
    m_upcomingStarts.clear();
    for (const Event& event : events)
        m_upcomingStarts.insert_or_assign(event.id, event.start);
    m_lastSampleAt = now;
}

std::vector<Event> CameraMeetingGate::update(CameraActivity sample, const std::vector<Event>& events, Instant now)
{
    if (sample == CameraActivity::inactive) {
        *this = CameraMeetingGate();
        return {};
    }
    m_activity.update(sample);
    if (sample == CameraActivity::unavailable) {
        m_needsBaseline = true;
        return {};
    }
    if (!m_activity.confirmedActive())
        return {};

    const std::vector<Event> current = TimelineEngine::current(events, now);
    std::vector<Event> upcoming = TimelineEngine::next(events, now);
    std::erase_if(upcoming, [&](const Event& event) { return event.start - now > upcomingWindow; });

    const bool clockWentBack = m_lastSampleAt && now < *m_lastSampleAt;
    if (m_needsBaseline || m_acknowledged.empty() || clockWentBack) {
        acknowledge(current.empty() ? upcoming : current);
        m_needsBaseline = false;
        recordBaseline(upcoming, now);
        return {};
    }

    std::vector<Event> surfaced;
    for (const Event& event : current) {
        if (m_acknowledged.contains(event.id))
            continue;
        const auto seen = m_upcomingStarts.find(event.id);
        // Not upcoming at the last sample, or moved since: not a meeting that
        // just began while the camera was on.
        if (seen == m_upcomingStarts.end() || seen->second != event.start)
            continue;
        if (!m_lastSampleAt || !(*m_lastSampleAt < event.start))
            continue;
        if (!(now - event.start < freshStart))
            continue;
        surfaced.push_back(event);
    }
    acknowledge(current);
    recordBaseline(upcoming, now);
    return surfaced;
}

} // namespace tarnwick
