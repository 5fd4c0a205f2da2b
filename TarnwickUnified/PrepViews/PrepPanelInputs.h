#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/PrepAssistant.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "MeetingBriefs/PrepRailStatus.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"

#include <QString>

#include <optional>

namespace tarnwick {

struct PrepPanelSources;

// Everything of the model the prep panel shows, read in one pass. The panel
// redraws only when this changes, so the model's one-second tick costs a
// read and a comparison. Only the fields of the form on screen are read;
// the others stay empty.
struct PrepPanelInputs {
    enum class Form { docked, morning, reading, expanded };

    Form form = Form::expanded;

    // The docked rail and its slim bar.
    bool hovered = false;
    std::optional<QString> railTitle;
    QString timeLabel;
    PrepRailStatus railStatus;

    // The expanded panel's own layouts (the reading view and the live
    // document follow the model themselves).
    std::optional<Event> prepEvent;
    std::optional<MeetingPrep> prep;
    bool prepBusy = false;
    QString prepMessage;
    QString prepTemplateID;
    std::optional<ValidatedBrief> agentBrief;
    QString agentStage;
    std::optional<AgentPrepFailure> agentFailure;
    std::optional<QString> agentRunEventID;
    bool agentRunning = false;
    bool localStale = false;
    bool agentStale = false;
    std::optional<PrepArtifactV2> adaptiveArtifact;
    std::optional<PrepArtifactV2> adaptiveLocalDraft;
    bool adaptiveEnabled = false;
    QString adaptiveMessage;
    PrepAssistant assistant = PrepAssistant::codex;
    qint64 eligibilityRevision = 0;
    QString scopeID;
    // Relative times ("Updated 5 min ago", "Prepared recently") change by the minute.
    qint64 minute = 0;

    bool operator==(const PrepPanelInputs&) const = default;

    static PrepPanelInputs read(const PrepPanelSources& sources);
};

} // namespace tarnwick
