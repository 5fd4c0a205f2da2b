#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tarnwick {

// The desktop's accessibility display options that change how the views
// paint.
struct DisplayOptions {
    bool reduceMotion = false;
    bool increaseContrast = false;
    bool reduceTransparency = false;

    bool operator==(const DisplayOptions&) const = default;
};

// Reads one GSettings key's printed value ("true", "false", ...); none when
// the schema or key is not installed.
using SettingsLookup = std::function<std::optional<QString>(const QString& schema, const QString& key)>;

// Reads the options from GNOME: animations off means reduce motion; the high
// contrast theme means increased contrast and, since it draws no translucent
// surfaces, reduced transparency. Absent keys leave the defaults.
//
// PELLMOOR_DISPLAY_OPTIONS, when set, replaces the desktop entirely: a comma
// separated list of "reduce-motion", "increase-contrast" and
// "reduce-transparency" (empty for none), so tests and screenshots do not
// depend on the machine.
class DisplayOptionsProvider {
public:
    explicit DisplayOptionsProvider(SettingsLookup lookup = gsettingsLookup());

    DisplayOptions current() const;

    // Parses the override's list; unknown words are ignored.
    static DisplayOptions fromOverride(const QString& text);

    // The desktop's own settings, read through GIO in this process.
    static SettingsLookup gsettingsLookup();

private:
    SettingsLookup m_lookup;
};

} // namespace tarnwick
