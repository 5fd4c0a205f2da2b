#pragma once

namespace tarnwick {

// Qt 6.4 answers a screen reader's request for a scroll area's child by
// index without checking the index against its current children, and the
// count drops whenever a scroll bar hides, as it does when a settings page
// is switched away: a reader that counted first then reads past the end and
// the program crashes. Plain scroll areas are answered here by an interface
// whose children do not depend on what is visible and whose lookups are
// checked; text edits and item views keep their own.
namespace AccessibleScrollAreas {

// Once per process, after the application object exists.
void install();

} // namespace AccessibleScrollAreas

} // namespace tarnwick
