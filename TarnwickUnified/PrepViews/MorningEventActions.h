#pragma once

#include "DomainModel/Event.h"

namespace tarnwick {

struct PrepPanelSources;

// The morning panel's presses that reach the model's entries.
namespace MorningEventActions {

// A meeting with preparation on is prepared; anything else (a context entry,
// or any event with preparation off) is selected, which shows its details.
void activate(const PrepPanelSources& sources, const Event& event);

// A "worth preparing for" row: prepared, with no fallback to selection.
void prepare(const PrepPanelSources& sources, const Event& event);

// Opens the meeting-prep page of the settings when the window layer has
// installed the way there.
void openMeetingPrepSettings(const PrepPanelSources& sources);

} // namespace MorningEventActions

} // namespace tarnwick
