#pragma once

#include "Platform/OnlineAccountsSettings.h"
#include "SettingsViews/SettingsPage.h"

#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace tarnwick {

class UpdateController;

// What the settings and welcome windows use beyond the model, handed in by
// the shell: each a narrow service, any of them may be missing.
struct SettingsServices {
    // Moves the settings window to a page.
    using Navigate = std::function<void(SettingsPage)>;

    // The program's icon at a pixel size; none: no icon is drawn.
    std::function<QImage(int pixels)> appIcon;
    // Re-places the widget after its display was chosen.
    std::function<void()> updateWidgetPlacement;
    // The desktop's Online Accounts settings; none: not offered.
    std::optional<OnlineAccountsSettings> onlineAccounts;
    // The version this build was made as, which the About page shows, as the
    // tray menu does; empty: "Unknown".
    QString version;
    // The update choices on the About page; none: the group says updates come
    // with the system's packages.
    UpdateController* updates = nullptr;
    // Opens an https or mailto link in the desktop's browser or mail program.
    std::function<bool(const QUrl&)> openLink;
    // The content of the assistant pages, Activity and Usage limits, which
    // their own features build; none, or a null widget: a note that the page
    // is not in this build.
    std::function<std::unique_ptr<QWidget>(SettingsPage, Navigate)> featurePage;
    // The welcome window's assistant block; none: not shown.
    std::function<std::unique_ptr<QWidget>()> welcomeAssistant;
    // Whether a tray host shows the status item; none: taken as yes, and the
    // welcome says nothing of the strip's own menu.
    std::function<bool()> trayAvailable;
};

} // namespace tarnwick
