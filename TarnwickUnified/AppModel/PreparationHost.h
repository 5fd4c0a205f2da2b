#pragma once

#include "Briefs/PrepCacheError.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/BriefDocument.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Result.h"
#include "TimelinePresentation/GreetingName.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

class BriefFeatureControl;
class MeetingContextController;
class MeetingIntelligence;
class MorningBriefControl;

// What the preparation lifecycle needs of the model and nothing more: the
// meetings it may prepare, the window layer's panel, the shared messages,
// the feature objects it resets or asks, and what gates the greeting
// inference. The model hands one in; tests hand a small fake.
class PreparationHost {
public:
    virtual ~PreparationHost() = default;

    // ---- Meetings ---------------------------------------------------------------
    virtual const std::vector<Event>& eligibleEvents() = 0;
    // Every loaded event, eligible or not.
    virtual const std::vector<Event>& loadedEvents() const = 0;
    virtual QString preparationBinding(const Event& event) const = 0;
    // The event's verified calendar binding; none when its calendar has none.
    virtual std::optional<QString> calendarBinding(const Event& event) const = 0;

    // ---- The model's state ------------------------------------------------------
    virtual const Settings& settings() const = 0;
    virtual Instant currentDate() const = 0;
    virtual const QTimeZone& timeZone() const = 0;
    // "HH:mm", or dated with the weekday, day and month.
    virtual QString timeText(Instant instant, bool dated) const = 0;
    virtual bool preparingForUpdate() const = 0;
    virtual bool stopped() const = 0;
    virtual bool demo() const = 0;
    virtual bool demoLocked() const = 0;

    // ---- The agent and adaptive preparations shown in the same panel ----------------
    virtual const std::optional<ValidatedBrief>& agentBrief() const = 0;
    virtual bool agentFailed() const = 0;
    virtual const std::optional<QString>& agentRunEventID() const = 0;
    virtual bool agentBriefIsStale() = 0;
    virtual const std::optional<PrepArtifactV2>& adaptiveArtifact() const = 0;
    virtual const std::optional<PrepArtifactV2>& adaptiveLocalDraft() const = 0;
    // Adds to the adaptive generation and drops the adaptive preparation.
    virtual void clearAdaptivePreparation() = 0;
    // The adaptive and agent entry point.
    virtual void prepareAdaptive(const Event& event, bool refresh) = 0;
    virtual void exportAgentBrief(const ValidatedBrief& brief) = 0;

    // ---- Saved briefs --------------------------------------------------------------
    virtual std::optional<BriefDocument> savedBrief(const QString& eventID) = 0;
    // The saved brief reads as at least one agenda item.
    virtual bool savedBriefHasAgendaItems(const BriefDocument& document) = 0;
    // The meeting whose brief is being prepared now.
    virtual std::optional<QString> briefRunningEventID() = 0;
    // The meeting's last brief preparation failed.
    virtual bool briefFailed(const QString& eventID) = 0;
    // Resolves the user's part in the meeting from the saved local context,
    // unknown when none is saved; fails when the context cannot be read.
    virtual QCoro::Task<Result<Participation, bool>> participation(Event event, std::stop_token stop) = 0;

    // ---- Clipboard, files and the private cache ------------------------------------------
    // The Markdown as plain text and as Markdown; false without a clipboard.
    virtual bool copyMarkdown(const QString& markdown) = 0;
    // A save dialog proposing `fileName`; `chosen` gets the path or none.
    virtual void chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen) = 0;
    // Reads a key stored earlier, if any, and answers whether one is unlocked.
    virtual QCoro::Task<bool> restorePrivateCacheKey(std::stop_token stop) = 0;
    // The user's enabling: reads the key, making and saving one when none is
    // saved, never asking the keyring to unlock; false when none was had.
    virtual QCoro::Task<bool> unlockPrivateCacheKey(std::stop_token stop) = 0;
    // Whether a key is held now, whatever became of the last attempt.
    virtual QCoro::Task<bool> privateCacheKeyHeld() = 0;
    virtual QCoro::Task<Result<void, PrepCacheError>> enablePrivateCache(std::stop_token stop) = 0;
    // Closes the morning panel and shortcut and stops the colour refinement.
    virtual void closePreparationSurfaces() = 0;

    // ---- The window layer and messages -----------------------------------------
    virtual bool morningBriefOpen() const = 0;
    virtual void setMorningBriefOpen(bool open) = 0;
    // Reports a refused request that never opened the panel.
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
    virtual MorningBriefControl& morningFeature() = 0;
    virtual MeetingContextController& meetingContext() = 0;
    virtual MeetingIntelligence& intelligence() = 0;

    // ---- Greeting name ----------------------------------------------------------
    // Everything that gates an inference except the owners already asked about,
    // which the lifecycle keeps.
    virtual GreetingName::InferenceGate greetingGate() = 0;
    virtual std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const = 0;
};

} // namespace tarnwick
