#pragma once

#include "DomainModel/Participation.h"

#include <QString>

namespace tarnwick::AdaptiveParticipationContent {

// What the user's participation asks of an assistant, with the evidence
// rules every compiled prompt carries.
QString instructions(Participation participation);

} // namespace tarnwick::AdaptiveParticipationContent
