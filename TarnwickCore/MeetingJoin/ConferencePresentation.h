#pragma once

#include "DomainModel/Event.h"
#include "Support/WebLink.h"

#include <QString>

#include <optional>

namespace tarnwick::ConferencePresentation {

// "At start", "1 minute before", "15 minutes before".
QString reminder(qint64 minutes);

// The service of the event's first conference link: "Google Meet", "Zoom",
// "Teams" or "Webex"; "conference" when there is none (a joinable demo
// meeting shows "Google Meet").
QString providerName(const Event& event, bool demo);

// The host as the link writes it (`DisplayedHost`), followed by the path, for
// a compact link.
QString linkLabel(const WebLink& link);

// The event's description without the conference invitation boiler-plate
// (join lines, dial-in headers, help links, separator lines, the bare
// conference link). Empty when nothing else is left; none without a
// description.
std::optional<QString> notes(const Event& event);

// The first three non-empty lines of the notes, at most 240 characters.
std::optional<QString> notesPreview(const Event& event);

} // namespace tarnwick::ConferencePresentation
