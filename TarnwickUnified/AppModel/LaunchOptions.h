#pragma once

#include "DomainModel/Settings.h"

#include <QStringList>

#include <optional>

namespace tarnwick::LaunchOptions {

// The argument after the first occurrence of `flag`; none when that
// occurrence is the last argument.
std::optional<QString> argumentValue(const QStringList& arguments, const QString& flag);

// A decimal number as the C library reads it in the C locale; leading blanks
// or any trailing character make it invalid.
std::optional<double> number(const QString& text);

// This launch's command-line overrides of the widget's look. They hold for
// this launch only: saving puts back the stored value of every field still at
// its launch value, so a one-off "--width 800" never becomes the saved width.
struct Overlay {
    std::optional<double> width;            // "--width", 360…800
    std::optional<double> eventFontSize;    // "--event-font", 10…22
    std::optional<double> eventBlockHeight; // "--block-height", 20…52
    std::optional<bool> eventShowTime;      // "--show-event-times"
    std::optional<bool> showFooter;         // "--hide-footer"

    bool operator==(const Overlay&) const = default;

    // Missing or invalid values leave a field alone; "nan" gives the lower bound.
    static Overlay fromArguments(const QStringList& arguments);

    void applyTo(Settings& settings) const;
    // `working` as it should be stored: fields still at their launch value
    // take `stored`'s value.
    Settings underlay(Settings working, const Settings& stored) const;
    // Forgets the fields the user has since set to something else; from then
    // on their value is the user's and is saved.
    void release(const Settings& working);
};

// The starting settings of a launch: the clear glass background, then the
// overlay of the arguments.
void apply(Settings& settings, const Overlay& overlay);

} // namespace tarnwick::LaunchOptions
