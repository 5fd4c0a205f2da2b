#pragma once

#include "AdaptiveStorage/PrepSyncAccountSetup.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwick {

// One question put to the user before an agent run: the first button says
// yes. Every text is shown as plain text, since parts of it come from the
// calendar.
struct AgentPrepAlert {
    QString message;
    QString informativeText;
    QString confirmTitle;
    QString cancelTitle;

    bool operator==(const AgentPrepAlert&) const = default;
};

// How the agent preparation asks the user. The window layer installs one
// whose dialogs are window-modal over the prep panel and opened without a
// nested event loop, so the program goes on while a question is open; tests
// install a scripted one. Each callback is called once, on the main thread.
class AgentPrepAlerts {
public:
    virtual ~AgentPrepAlerts() = default;
    // `answered` gets true for the first button, false for the other one or
    // for a dialog closed without an answer.
    virtual void ask(const AgentPrepAlert& alert, std::function<void(bool)> answered) = 0;
    // A save dialog proposing `fileName`; `chosen` gets the path, or none
    // when the user cancels.
    // The same question with a one-line text field showing `placeholder`:
    // `answered` gets the text as typed for the first button, none for the
    // other or no answer. Without a way to ask, nothing is entered.
    virtual void askForText(const AgentPrepAlert& alert, const QString& placeholder,
        std::function<void(std::optional<QString>)> answered)
    {
        static_cast<void>(alert);
        static_cast<void>(placeholder);
        answered(std::nullopt);
    }
    // The sync setup question: the text field of `askForText`, with the
    // workspace ID this computer syncs shown beside it, and the folder's
    // form, filled from `form`. `check` runs on each confirmation while the
    // dialog stays open; none: `answered` gets the field's text, a problem:
    // it is shown for the user to correct. Without a way to ask, nothing is
    // entered.
    using SyncSetupCheck = std::function<QCoro::Task<std::optional<SyncSetupProblem>>(QString partition, SyncSetupForm form)>;
    virtual void askForSyncSetup(const AgentPrepAlert& alert, const SyncSetupPartition& partition, const SyncSetupForm& form,
        SyncSetupCheck check, std::function<void(std::optional<QString>)> answered)
    {
        static_cast<void>(alert);
        static_cast<void>(partition);
        static_cast<void>(form);
        static_cast<void>(check);
        answered(std::nullopt);
    }
    virtual void chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen) = 0;
};

} // namespace tarnwick
