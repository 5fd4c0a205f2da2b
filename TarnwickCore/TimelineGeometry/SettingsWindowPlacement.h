#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace tarnwick::SettingsWindowPlacement {

// A new settings window on a display's work area (`visible`): at most the
// work area less 48 each way, 24 in from its left edge (less when the free
// width is narrower), centred vertically.
QRect newFrame(QSize wanted, const QRect& visible);

// Where an existing window goes: it stays while it lies wholly inside some
// work area; else it is clamped into the work area it overlaps most, or,
// overlapping none, placed anew on `target`.
QRect existingFrame(const QRect& frame, QSize wanted, const std::vector<QRect>& visibleFrames, const QRect& target);

} // namespace tarnwick::SettingsWindowPlacement
