#pragma once

#include "Support/Enum.h"

#include <QString>

#include <array>
#include <optional>

namespace tarnwick::PrepPresentationRules {

// What a refresh of the prep panel does with the model's state: when the rail
// comes by itself (a meeting is current and preparation is possible), when it
// goes by itself, and when the panel only follows its look.

struct Inputs {
    bool morningOpen = false;
    bool docked = false;
    bool preparationEnabled = false; // the settings switch
    bool widgetVisible = false;
    bool rendering = false;          // a render run: no automatic rail
    bool briefsConfigured = false;   // the brief configuration is enabled
    std::optional<QString> currentID; // the meeting whose brief the panel follows
    bool currentHasBrief = false;     // that meeting has a brief the panel may show
    bool pinned = false;              // a preparation is pinned
    bool pinResolved = false;         // and its event can still be found
    bool panelVisible = false;
    bool automaticRail = false;       // the rail is on screen by the automatic rule
    std::optional<QString> dismissedID; // the current meeting when the user closed the panel

    bool operator==(const Inputs&) const = default;
};

enum class Action {
    layout,            // follow the model's look (expanded, rail or hover bar)
    orderOut,          // hide the panel
    showAutomaticRail, // dock, unhover, place the rail at once and show it
};

struct Decision {
    Action action = Action::layout;
    // The new value of the automatic-rail flag; none leaves it.
    std::optional<bool> automaticRail;

    bool operator==(const Decision&) const = default;
};

// The automatic rail is allowed outside render runs, while the widget shows
// and both preparation and briefs are on.
bool automaticRailAllowed(const Inputs& inputs);
Decision decide(const Inputs& inputs);

} // namespace tarnwick::PrepPresentationRules

namespace tarnwick {

template <>
struct EnumTraits<PrepPresentationRules::Action> {
    static constexpr std::array entries{
        EnumEntry<PrepPresentationRules::Action>{PrepPresentationRules::Action::layout, "layout"},
        EnumEntry<PrepPresentationRules::Action>{PrepPresentationRules::Action::orderOut, "orderOut"},
        EnumEntry<PrepPresentationRules::Action>{PrepPresentationRules::Action::showAutomaticRail, "showAutomaticRail"},
    };
};

} // namespace tarnwick
