/*
 * Binds the sheet's sources to the model: the clock and build are taken at once, while
 * intelligence and zone are fetched per call.
 */
#include "AppModel/OnDeviceDiagnosticsSources.h"

#include "AppModel/AppModel.h"

namespace tarnwick {

OnDeviceDiagnosticsSources OnDeviceDiagnosticsSources::read(AppModel& model)
{
    return {.intelligence = [&model]() -> MeetingIntelligence& { return model.intelligence(); },
        .clock = model.clock(),
        .build = model.diagnosticBuild(),
        .zone = [&model] { return model.timeZone(); },
        .checkRun = model.checkRun()};
}

} // namespace tarnwick
