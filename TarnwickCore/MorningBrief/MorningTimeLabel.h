#pragma once

#include "Support/Instant.h"

#include <QString>
#include <QTimeZone>

namespace tarnwick {

// The short time of a morning notice in `zone`, British English whatever the
// user's locale: "07:45" on the day of `now`, else "4 Jun · 07:45".
QString morningTimeLabel(Instant date, Instant now, const QTimeZone& zone);

} // namespace tarnwick
