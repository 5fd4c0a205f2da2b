#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnwick {

// The core library's data files (fixture scenarios, preparation contract,
// prompt files, icons) live in one folder, "Tarnwick_TarnwickCore.bundle".
//
// Lookups take a bare name, an extension and optionally one of the bundle's
// known folders; anything that could reach outside the folder ("/", "..") is
// refused and reads as a missing resource.
class ResourceBundle {
public:
    explicit ResourceBundle(std::optional<QString> root) : m_root(std::move(root)) {}

    // The first candidate folder that exists; none when no candidate does.
    static ResourceBundle firstExisting(const QStringList& candidates);

    const std::optional<QString>& root() const { return m_root; }

    // The file URL of an existing regular file, else none.
    std::optional<QUrl> url(const QString& name, const QString& extension, const QString& subdirectory = {}) const;

private:
    std::optional<QString> m_root;
};

namespace CoreResources {

inline constexpr auto bundleName = "Tarnwick_TarnwickCore.bundle";
inline constexpr auto bundleOverrideVariable = "PELLMOOR_CORE_BUNDLE";

// Folders inside the bundle that lookups may name.
inline constexpr auto meetingPrepFolder = "MeetingPrep";
inline constexpr auto briefPromptsFolder = "BriefPrompts";
inline constexpr auto iconsFolder = "Icons";
inline constexpr auto morningBriefFolder = "MorningBrief";

// Where the bundle is looked for, in order: the folder named by the
// environment override, the folder beside the executable, then the
// installation's share/pellmoor-calendar.
QStringList searchPath();

// The process's bundle, found once on first use.
const ResourceBundle& bundle();

std::optional<QUrl> url(const QString& name, const QString& extension, const QString& subdirectory = {});

} // namespace CoreResources

} // namespace tarnwick
