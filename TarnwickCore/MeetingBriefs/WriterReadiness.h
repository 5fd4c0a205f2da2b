#pragma once

#include "MeetingBriefs/BriefWriter.h"

#include <QString>

#include <map>

namespace tarnwick {

// What the settings rules need of a writer's last check: whether it could be
// used and the sentence that says why not. The full record lives with the
// assistant runtimes; the views hand over these two fields.
struct WriterReadiness {
    bool ready = false;
    QString reason;

    bool operator==(const WriterReadiness&) const = default;
};

using WriterReadinessMap = std::map<BriefWriter, WriterReadiness>;

} // namespace tarnwick
