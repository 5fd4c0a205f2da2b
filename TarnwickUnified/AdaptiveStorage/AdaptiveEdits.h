#pragma once

#include "AdaptiveStorage/AdaptivePrepHost.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/PrepFeedback.h"
#include "Support/ThreadAffinity.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// The user's edits of adaptive preparation, each saved behind the model's
// persistence barrier under its own key, so that an update or a quit waits
// for it or refuses it rather than losing it. An edit publishes its result
// only while the calendar state it started from still holds; what it wrote
// stays written either way. A failed save keeps its key unsaved in the
// barrier, so quitting asks about it. Main thread only.
class AdaptiveEdits final {
public:
    using Completion = std::function<void(bool saved)>;

    inline static const QString refusedMessage =
        QStringLiteral("An update or quit is being prepared. Your edit was not submitted; retry when it finishes.");
    inline static const QString workspaceSavedMessage = QStringLiteral("Saved. New instructions apply to the next preparation.");
    inline static const QString workspaceFailedMessage = QStringLiteral("Could not save. Your previous settings are preserved.");
    inline static const QString noteFailedMessage = QStringLiteral("Note could not be saved. History was not replaced.");
    inline static const QString deletionFailedMessage =
        QStringLiteral("Deletion did not finish; retry before updating or quitting.");
    inline static const QString followUpFailedMessage = QStringLiteral("Could not update follow-up.");
    inline static const QString pruningFailedMessage = QStringLiteral("Could not shorten existing history. Retry deletion.");
    inline static const QString proposalOutdatedMessage =
        QStringLiteral("The base revision changed. Review this proposal again; nothing was activated.");
    inline static const QString editorUnavailableMessage =
        QStringLiteral("History is locked or unavailable. Retry without resetting it.");
    // The retention lengths a workspace may keep.
    static constexpr std::array<int, 3> retentionChoices{7, 30, 90};

    AdaptiveEdits(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store);
    AdaptiveEdits(const AdaptiveEdits&) = delete;
    AdaptiveEdits& operator=(const AdaptiveEdits&) = delete;

    // Saves an edited copy of the published workspace, with the sync
    // envelopes of the recipes and rules its policy sends.
    void saveWorkspace(AdaptiveWorkspace workspace, Completion completion = {});
    // Saves a private note (or follow-up) of the prep panel's meeting: for
    // its series too when `series`, kept until deleted when `pin`, and
    // shared with the chosen assistant's profile when `share` and the user
    // agrees.
    void saveNote(QString text, bool followUp, bool series, bool pin, bool share, Completion completion = {});

    // ---- The saved history ----------------------------------------------------------------------

    // Deletes every record of the published workspace, with tombstones, and
    // its feedback and proposals; recipes and preferences stay.
    void deleteHistory();
    // Moves a follow-up of the published workspace to `state` (none: leaves
    // it) and, with `discussed`, marks it discussed.
    void setFollowUpStatus(LocalHistoryItem item, std::optional<FollowupState> state, bool discussed);
    // Keeps unpinned history 7, 30 or 90 days; any other number is ignored.
    // Lengthening asks first; shortening also deletes what is now too old.
    void setRetentionDays(int days);

    // ---- What preparation learns -------------------------------------------------------------

    // The user's judgement of the preparation shown.
    void recordFeedback(FeedbackSignal signal);
    // The recipe of the prep panel's meeting, or of its whole series.
    void assignRecipe(QString recipeID, bool series);
    // Applies or dismisses a pending proposal of the published workspace.
    void resolveProposal(ImprovementProposal proposal, bool apply);
    // Brings back the shown preparation's previous preferences, learning off.
    void undoLastPreferenceChange();
    // Shows the recipe editor on the workspace of the prep panel's meeting,
    // of the first meeting that may be prepared, or of the one calendar
    // binding; returns at once.
    void openEditor();

private:
    ThreadAffinity m_thread;
    std::weak_ptr<AdaptivePrepHost> m_host;
    QPointer<PrepHistoryStore> m_store;
};

} // namespace tarnwick
