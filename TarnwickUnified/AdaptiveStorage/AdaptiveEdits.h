#pragma once

#include "AdaptiveStorage/AdaptivePrepHost.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "Support/ThreadAffinity.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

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

private:
    ThreadAffinity m_thread;
    std::weak_ptr<AdaptivePrepHost> m_host;
    QPointer<PrepHistoryStore> m_store;
};

} // namespace tarnwick
