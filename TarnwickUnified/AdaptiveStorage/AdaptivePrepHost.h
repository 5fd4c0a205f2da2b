#pragma once

#include "AdaptiveStorage/AdaptivePrepError.h"
#include "AdaptiveStorage/LegacyPrepSource.h"
#include "AdaptiveStorage/PrepSyncAccountSetup.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/PurposeHeuristic.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "DomainModel/Settings.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// What adaptive preparation uses of the app model: the calendar state it
// checks for currency, the participation lookup and the published adaptive
// state. Main thread only.
class AdaptivePrepHost {
public:
    virtual ~AdaptivePrepHost() = default;

    virtual const Settings& settings() const = 0;
    // The meetings that may be prepared now, as the calendar has them.
    virtual const std::vector<Event>& eligibleEvents() = 0;
    // The verified binding of the event's calendar; none: not verified.
    virtual std::optional<QString> calendarBinding(const Event& event) const = 0;
    // The verified binding, or else one naming the unverified calendar; never fails.
    virtual QString preparationBinding(const Event& event) const = 0;
    // Raised by every change of the calendar state preparation rests on.
    virtual std::int64_t calendarPreparationRevision() const = 0;
    virtual bool isStopped() const = 0;
    virtual Instant now() const = 0;
    virtual QTimeZone timeZone() const = 0;
    // How the user takes part in the meeting, from its saved context.
    virtual QCoro::Task<AdaptivePrepResult<Participation>> participation(Event event, std::stop_token stop) = 0;

    // The sealed agent briefs kept before adaptive preparation, and where
    // they are backed up before the one-time import; none: nothing to import.
    virtual std::shared_ptr<LegacyPrepSource> legacyPrepSource() = 0;
    virtual QString legacyBackupFolder() const = 0;

    // The published workspace of the meeting last opened, and its history.
    virtual const std::optional<AdaptiveWorkspace>& adaptiveWorkspace() const = 0;
    virtual void setAdaptiveWorkspace(std::optional<AdaptiveWorkspace> workspace) = 0;
    virtual void setAdaptiveHistory(std::vector<HistoryRecord> history) = 0;
    // The meeting the prep panel is open for, and the preparation it shows.
    virtual const std::vector<HistoryRecord>& adaptiveHistory() const = 0;
    virtual const std::optional<Event>& prepEvent() const = 0;
    virtual const std::optional<PrepArtifactV2>& adaptiveArtifact() const = 0;
    virtual void setAdaptiveArtifact(std::optional<PrepArtifactV2> artifact) = 0;

    // ---- What a preparation run uses besides ----------------------------------------------

    // Raised by every start of a run, every cancel of the assistant and the
    // model's stop: a run that sees another value was superseded.
    virtual std::int64_t adaptiveGeneration() const = 0;
    // The reviewed profile of the assistant chosen in the settings, read
    // once; whether local command-line assistants may run at all.
    virtual std::optional<ContextProfile> selectedContextProfile() = 0;
    virtual bool localAgentsAllowed() const = 0;
    // The profile the user consented to for background preparation.
    virtual const std::optional<QString>& agentConsentFingerprint() const = 0;
    // The on-device model's purpose for the meeting and its refinement of
    // a checklist; none: unavailable or failed, which a run does without.
    virtual QCoro::Task<std::optional<PurposeSuggestion>> suggestPurpose(Event event, std::stop_token stop) = 0;
    virtual QCoro::Task<std::optional<PrepArtifactV2>> refineQuestions(PrepArtifactV2 checklist, std::stop_token stop) = 0;

    // The panel's local checklist, status line and recipe, and the
    // assistant's brief and stage shown beside them.
    virtual void setAdaptiveLocalDraft(std::optional<PrepArtifactV2> draft) = 0;
    virtual void setAdaptiveMessage(QString message) = 0;
    virtual void setPrepTemplateID(QString recipeID) = 0;
    // The meeting's shown preparation no longer predates a participation change.
    virtual void clearParticipationStale(const QString& eventID) = 0;
    virtual void setAgentBrief(std::optional<ValidatedBrief> brief) = 0;
    virtual void setAgentStage(QString stage) = 0;
    // Hands `plan` to the assistant preparation and waits for the run it
    // started, if any; true when the assistant failed.
    virtual QCoro::Task<bool> prepareWithAgent(Event event, bool refresh, bool background, CompiledPrepPlan plan) = 0;
    // Empties the preparation slot when it still holds the adaptive run.
    virtual void releaseAdaptiveTask() = 0;
    // Ends the run in the preparation slot, whichever it is.
    virtual void cancelPreparationRun() = 0;
    virtual void raiseAdaptiveGeneration() = 0;
    // The prep panel opens on `event` as being prepared, empty of what it showed.
    virtual void showPreparing(const Event& event) = 0;
    // Starts `run` in the preparation slot, held there while it lasts.
    virtual void holdAdaptiveRun(std::function<QCoro::Task<>(std::stop_token)> run) = 0;

    // ---- What the user's edits use besides -------------------------------------------------

    // Runs every edit's save after the one before it; refuses while an
    // update or quit is being prepared.
    virtual ManualPersistenceBarrier& manualPersistence() = 0;
    virtual void setActionMessage(QString message) = 0;
    // Counts the edited workspaces saved and published.
    virtual void raiseEditorRevision() = 0;
    // The recipe editor shown or not.
    virtual void setAdaptiveEditor(bool shown) = 0;
    // The workspace binding of every calendar with a verified account, in
    // calendar order, repeats included.
    virtual std::vector<QString> calendarBindings() const = 0;
    // Asks the user, window-modal, every text plain; `answered` gets true
    // for the first button only.
    virtual void ask(QString message, QString informativeText, QString confirm, QString cancel,
        std::function<void(bool)> answered) = 0;
    // The same with a one-line text field: `answered` gets the text as typed
    // for the first button, none otherwise.
    virtual void askForText(QString message, QString informativeText, QString placeholder, QString confirm, QString cancel,
        std::function<void(std::optional<QString>)> answered) = 0;

    // ---- Sync ----------------------------------------------------------------------------------------

    // The sync setup question: the partition field of `askForText`, the ID
    // of the workspace this computer syncs shown beside it, and the folder's
    // form, filled with `prompt.form`. `check` runs on each
    // confirmation while the dialog stays open: none closes it and
    // `answered` gets the partition text and the form; a problem is shown
    // and the user may correct it. Any other ending answers none. Without
    // a way to ask, nothing is entered.
    struct SyncSetupPrompt {
        QString message;
        QString informativeText;
        QString placeholder;
        QString confirm;
        QString cancel;
        SyncSetupForm form;
        std::optional<QUuid> workspaceID;
    };
    using SyncSetupCheck = std::function<QCoro::Task<std::optional<SyncSetupProblem>>(QString partition, SyncSetupForm form)>;
    virtual void askForSyncSetup(SyncSetupPrompt prompt, SyncSetupCheck check,
        std::function<void(std::optional<QString> partition)> answered)
    {
        static_cast<void>(prompt);
        static_cast<void>(check);
        answered(std::nullopt);
    }

    // The sync status line the settings show.
    virtual void setAdaptiveSyncStatus(QString status) = 0;
    // A workspace save queued envelopes; the running sync service offers them.
    virtual void sendPendingSyncChanges() = 0;
};

// Whether `event` is still among the meetings the model may prepare.
inline bool isEligible(AdaptivePrepHost& host, const Event& event)
{
    const std::vector<Event>& eligible = host.eligibleEvents();
    return std::find(eligible.begin(), eligible.end(), event) != eligible.end();
}

// What an operation notes of the model when it starts, to tell afterwards
// whether the state it acts on is still the same.
struct AdaptiveCurrency {
    std::int64_t revision = 0;
    bool localContext = false;

    static AdaptiveCurrency of(const AdaptivePrepHost& host)
    {
        return {host.calendarPreparationRevision(), host.settings().localMeetingContextEnabled};
    }
    // Running, on the same calendar state and local context setting.
    bool holds(const AdaptivePrepHost& host) const
    {
        return !host.isStopped() && host.calendarPreparationRevision() == revision
            && host.settings().localMeetingContextEnabled == localContext;
    }
};

} // namespace tarnwick
