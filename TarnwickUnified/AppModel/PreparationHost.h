#pragma once

#include "DomainModel/Event.h"
#include "TimelinePresentation/GreetingName.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

class BriefFeatureControl;
class MeetingContextController;
class MeetingIntelligence;
class MorningBriefFeature;

// What the preparation lifecycle needs of the model and nothing more: the
// meetings it may prepare, the window layer's panel, the shared messages,
// the feature objects it resets or asks, and what gates the greeting
// inference. The model hands one in; tests hand a small fake.
class PreparationHost {
public:
    virtual ~PreparationHost() = default;

    // ---- Meetings ---------------------------------------------------------------
    virtual const std::vector<Event>& eligibleEvents() = 0;
    virtual QString preparationBinding(const Event& event) const = 0;

    // ---- The window layer and messages -----------------------------------------
    virtual bool morningBriefOpen() const = 0;
    virtual void setMorningBriefOpen(bool open) = 0;
    virtual void showActionMessage(QString message) = 0;
    virtual void openPrepPanel() = 0;
    virtual void dismissPrep() = 0;
    // Starts the animated dock or restore; false when no window layer animates.
    virtual bool animatePrepDock(bool docked) = 0;

    // ---- Gates --------------------------------------------------------------------
    // Assistant preparation (meeting or morning) is on and the model runs.
    virtual bool assistantPreparationAllowed() const = 0;
    // Meeting preparation is on and the brief configuration offers briefs.
    virtual bool meetingBriefsEnabled() = 0;
    virtual bool checkRun() const = 0;

    // ---- Features ---------------------------------------------------------------
    virtual BriefFeatureControl& briefFeature() = 0;
    virtual MorningBriefFeature& morningFeature() = 0;
    virtual MeetingContextController& meetingContext() = 0;
    virtual MeetingIntelligence& intelligence() = 0;

    // ---- Greeting name ----------------------------------------------------------
    // Everything that gates an inference except the owners already asked about,
    // which the lifecycle keeps.
    virtual GreetingName::InferenceGate greetingGate() = 0;
    virtual std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const = 0;
};

} // namespace tarnwick
