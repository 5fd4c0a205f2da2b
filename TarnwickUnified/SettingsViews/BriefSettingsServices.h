#pragma once

#include "AssistantRuntimes/RuntimeDiscovery.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tarnwick {

// What the assistant pages ask of the desktop; tests hand in stand-ins.
struct BriefSettingsServices {
    // The consent alert "Allow CLI meeting preparation?", modal to `parent`'s
    // window; true when its first button was chosen.
    std::function<bool(QWidget* parent)> askSharingConsent;
    // Shows a local folder in the file browser, never through a shell.
    std::function<void(const QString& path)> openFolder;
    // Asks for a folder; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> chooseFolder;
    // Asks for one file, or one folder: no title and no filter; none when
    // cancelled.
    std::function<std::optional<QString>(QWidget* parent)> chooseFile;
    std::function<std::optional<QString>(QWidget* parent)> chooseDirectory;
    // An alert modal to `parent`'s window with `confirmTitle` first and
    // "Cancel"; true when the first button was chosen.
    std::function<bool(QWidget* parent, const QString& message, const QString& informative, const QString& confirmTitle)>
        confirm;
    // An alert modal to `parent`'s window with the one button "Done".
    std::function<void(QWidget* parent, const QString& message, const QString& informative)> inform;
    // The machine-wide folders an installed assistant is looked for in, before "PATH".
    QStringList agentMachineFolders = RuntimeDiscovery::defaultMachineFolders();

    // The desktop's own: a message box, the desktop's file browser and the
    // folder dialog (the portal's where the desktop offers one).
    static BriefSettingsServices desktop();
};

} // namespace tarnwick
