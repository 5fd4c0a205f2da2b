#pragma once

#include <QString>

namespace tarnwick::CalendarText {

// White space (line and paragraph separators included) collapsed to single
// blanks; a text longer than `limit` user-perceived characters is cut at a
// word boundary and ends in "…", at most `limit` characters in all.
QString shortened(const QString& text, int limit);

} // namespace tarnwick::CalendarText
