#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/PrepTemplate.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The local preparation templates: the core bundle's "meeting-topics.json"
// and the rule that picks one for a meeting.
namespace tarnwick::PrepLibrary {

inline constexpr auto resourceName = "meeting-topics";
inline constexpr auto generalID = "general";

// The resource's templates in file order; empty when it does not decode as
// an array of whole templates. Nothing is reported: without templates every
// meeting simply gets the built-in general one.
std::vector<PrepTemplate> decode(const QByteArray& resource);

// The core bundle's templates, read once per process on first use (callers
// on several threads wait for the one read) and never again; a failed read
// stays empty.
const std::vector<PrepTemplate>& templates();

// The general template used when the templates have none.
const PrepTemplate& builtInGeneral();

// The template for a meeting: the first whose id is the override, else the
// first (general aside) with a keyword inside the title folded for case and
// accents, else the first general one, else the built-in general one.
PrepTemplate templateFor(const Event& event, const std::optional<QString>& overrideID, const std::vector<PrepTemplate>& templates);
// The same over the core bundle's templates.
PrepTemplate templateFor(const Event& event, const std::optional<QString>& overrideID = std::nullopt);

// The same without a copy: the chosen one among `templates`, or the built-in
// general one, so it lives as long as both do.
const PrepTemplate& chosenTemplate(const Event& event, const std::optional<QString>& overrideID, const std::vector<PrepTemplate>& templates);
// The core bundle's choice, which lives as long as the process.
const PrepTemplate& chosenTemplate(const Event& event);

} // namespace tarnwick::PrepLibrary
