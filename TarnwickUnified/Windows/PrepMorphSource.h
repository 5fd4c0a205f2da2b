#pragma once

#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace tarnwick {

// A window the prep panel can grow out of: the meeting details. The prep
// window controller borrows its content for the morph (the details fade out
// in the prep panel while it grows from their frame) and gives everything
// back when the sharing ends: the prep panel is closed, minimised or opened
// afresh. Main thread only.
class PrepMorphSource {
public:
    virtual ~PrepMorphSource() = default;

    // The id of the event the source shows; none when it shows nothing.
    virtual std::optional<QString> morphEventID() const = 0;
    // The source window's frame in Qt's global coordinates; none while it is
    // not on screen.
    virtual std::optional<QRect> morphFrame() const = 0;
    // Hides the source, marks it as presenting preparation and lends its
    // content view, still a child of the source window, which the borrower
    // reparents. Null, with nothing changed, when it cannot hand over: its
    // details are not shown, or it presents preparation already.
    virtual QWidget* beginPrepPresentation() = 0;
    // Ends the hand-over: the source takes its window and content back (both
    // stay hidden), wherever the content is now, and the model's selection is
    // cleared. Nothing when no hand-over runs.
    virtual void endPrepPresentation() = 0;
};

} // namespace tarnwick
