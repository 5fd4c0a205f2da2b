#pragma once

#include "Briefs/AgentPrepAlerts.h"
#include "Support/ThreadAffinity.h"

#include <QWidget>

#include <functional>

namespace tarnwick {

// The agent preparation's questions as dialogs over the prep panel. Each one
// is window-modal over the panel while the panel shows, application-modal
// with no parent otherwise (a dialog over a hidden window would be placed
// where no one looks), opened with `open()` so the program goes on while it
// waits, and deleted once answered. Every text is shown as plain text: the
// calendar's and the agent's words must never be read as HTML, where an
// `<img src="file:…">` would make the dialog read a local file. Each callback
// is called exactly once; when the dialog goes unanswered (destroyed with the
// panel), after the current event, with the cancel answer. Main thread only.
class PrepPanelAlerts final : public AgentPrepAlerts {
public:
    // `panelWindow` gives the prep panel's window, or null when there is none.
    explicit PrepPanelAlerts(std::function<QWidget*()> panelWindow);

    void ask(const AgentPrepAlert& alert, std::function<void(bool)> answered) override;
    void askForText(const AgentPrepAlert& alert, const QString& placeholder,
        std::function<void(std::optional<QString>)> answered) override;
    void askForSyncSetup(const AgentPrepAlert& alert, const SyncSetupPartition& partition, const SyncSetupForm& form,
        SyncSetupCheck check, std::function<void(std::optional<QString>)> answered) override;
    void chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen) override;

private:
    // The shown panel window the dialogs are modal over; null for none.
    QWidget* shownPanel() const;

    std::function<QWidget*()> m_panelWindow;
    ThreadAffinity m_thread;
};

} // namespace tarnwick
