#pragma once

#include "Briefs/BriefDiagnosticRecord.h"

#include <QTimeZone>

#include <functional>

namespace tarnwick {

class AppModel;
class Clock;
class MeetingIntelligence;

// What the on-device troubleshooting sheet reads of the model; all of it
// outlives the sheet.
struct OnDeviceDiagnosticsSources {
    // The on-device model, made on first use: asked for only when a check runs.
    std::function<MeetingIntelligence&()> intelligence;
    const Clock& clock;
    DiagnosticBuild build;
    // The zone the time of the check is shown in, read when it is shown.
    std::function<QTimeZone()> zone;
    // A check run copies nothing.
    bool checkRun = false;

    // The model's own; its functions call back into the model, so they must
    // not outlive it.
    static OnDeviceDiagnosticsSources read(AppModel& model);
};

} // namespace tarnwick
