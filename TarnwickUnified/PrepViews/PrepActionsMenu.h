#pragma once

#include "MeetingBriefs/PrepTemplate.h"
#include "PrepViews/PrepPanelSources.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tarnwick {

class BriefRefreshButton;
class CompactBriefIconButton;

// The prep panel toolbar's trailing actions: "Refresh preparation" (busy
// while a local preparation or an agent run is under way) and the "…"
// button whose "Preparation actions" menu is made afresh from the model on
// every opening, so its entries always match the model's state. Both
// buttons take keyboard focus; Return, Enter or Space opens the menu.
// Main thread only.
class PrepActionsMenu final : public QWidget {
    Q_OBJECT

public:
    using OpenReference = std::function<void(const PrepSource&)>;
    using OpenAdaptiveControls = std::function<void()>;

    static inline const QString accessibleLabel = QStringLiteral("Preparation actions");
    static inline const QString helpText = QStringLiteral("Preparation actions and meeting type");
    static inline const QString adaptiveControlsTitle = QStringLiteral("Notes and preparation actions");

    // `openReference` opens a topic reference chosen from the menu;
    // `openAdaptiveControls` the sheet of the adaptive preparation's notes
    // and controls.
    PrepActionsMenu(const PrepPanelSources& sources, OpenReference openReference, OpenAdaptiveControls openAdaptiveControls = {},
        QWidget* parent = nullptr);

    // Reads the model's busy state and reduce motion again.
    void refresh();

    // The menu's entries as the model stands now, owned by the caller.
    std::unique_ptr<QMenu> makeMenu();
    // The menu opened from the "…" button, while it is open.
    QMenu* openMenu() const { return m_open; }

    BriefRefreshButton* refreshButton() const { return m_refresh; }
    CompactBriefIconButton* menuButton() const { return m_more; }

    // Running work: a local preparation or an agent task.
    static bool busy(const PrepPanelSources& sources);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void popup();

    PrepPanelSources m_sources;
    OpenReference m_openReference;
    OpenAdaptiveControls m_openAdaptiveControls;
    BriefRefreshButton* m_refresh = nullptr;
    CompactBriefIconButton* m_more = nullptr;
    QPointer<QMenu> m_open;
};

} // namespace tarnwick
