#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// The identity compiled into this build: its edition name and, for a packaged
// build, its application identifier. Never taken from the environment, so no
// variable can point one build at another build's data or keychain items.
struct BuildIdentity {
    std::optional<QString> edition;
    std::optional<QString> identifier; // set by packaged builds only
    // Whether a packaged build may run locally installed command-line agents.
    std::optional<bool> localAgents;

    static BuildIdentity compiled();

    bool operator==(const BuildIdentity&) const = default;
};

// Where every store lives and how its keychain items are named. A build of a
// recognised edition keeps its data under its own namespace; any other build
// uses the default folder and plain names. Names and paths only: nothing here
// creates a folder or a file. The XDG folders are read afresh on every call.
namespace AppStorageNamespace {

inline constexpr auto editionName = "unified";

std::optional<QString> current(const BuildIdentity& build = BuildIdentity::compiled());

// The name of the program's folder inside each base folder: the namespace,
// or "Pellmoor Calendar" without one.
QString folderName(const BuildIdentity& build = BuildIdentity::compiled());

// $XDG_DATA_HOME (default ~/.local/share), then the namespace folder (or
// "Pellmoor Calendar"), then `relativePath`, which may hold subfolders.
QString applicationSupportPath(const QString& relativePath, const BuildIdentity& build = BuildIdentity::compiled());
QString applicationSupportRoot(const BuildIdentity& build = BuildIdentity::compiled());

// Keychain service names: the namespace, ".", then the key; the key unchanged
// without a namespace. Preference keys are not namespaced.
QString key(const QString& key, const BuildIdentity& build = BuildIdentity::compiled());

// The briefs folder of a namespaced build; none without a namespace.
std::optional<QString> meetingBriefsPath(const BuildIdentity& build = BuildIdentity::compiled());

// Where an older layout kept the briefs: ~/Library/<namespace or "PellmoorCalendar">.
QString legacyLibraryPath(const BuildIdentity& build = BuildIdentity::compiled());

// The folder of the diagnostic logs: $XDG_STATE_HOME (default
// ~/.local/state), then the namespace folder (or "PellmoorCalendar").
QString logsPath(const BuildIdentity& build = BuildIdentity::compiled());

// The one preferences file: $XDG_CONFIG_HOME (default ~/.config), then a file
// named after the namespace (or "Pellmoor Calendar") with ".json".
QString preferencesPath(const BuildIdentity& build = BuildIdentity::compiled());

} // namespace AppStorageNamespace

} // namespace tarnwick
