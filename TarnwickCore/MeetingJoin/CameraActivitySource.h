#pragma once

#include "MeetingJoin/CameraMeetingGate.h"

namespace tarnwick {

// Whether a camera of this machine is in use by any process. Asked on the
// main thread every 2 s while the camera notice is on, so an answer must
// never block: a source that has to look it up answers what it last found.
class CameraActivitySource {
public:
    virtual ~CameraActivitySource() = default;
    virtual CameraActivity currentActivity() = 0;
};

// Answers what it is told; for tests and demo runs.
class FixedCameraActivitySource final : public CameraActivitySource {
public:
    explicit FixedCameraActivitySource(CameraActivity activity = CameraActivity::unavailable)
        : m_activity(activity)
    {
    }
    CameraActivity currentActivity() override
    {
        ++m_asked;
        return m_activity;
    }
    void set(CameraActivity activity) { m_activity = activity; }
    int askedCount() const { return m_asked; }

private:
    CameraActivity m_activity;
    int m_asked = 0;
};

} // namespace tarnwick
