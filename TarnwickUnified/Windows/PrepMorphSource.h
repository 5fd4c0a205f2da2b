#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

#include <optional>

namespace tarnwick {

// A window the prep panel can grow out of: the meeting detail panel. The prep
// window controller photographs it, hides it for the morph, grows the prep
// panel from its frame, and gives it back when the sharing ends (the prep
// panel is closed, minimised or rebuilt). Main thread only.
class PrepMorphSource {
public:
    virtual ~PrepMorphSource() = default;

    // The id of the event the source shows; none when it shows nothing.
    virtual std::optional<QString> morphEventID() const = 0;
    // The source window's frame in Qt's global coordinates; none while it is
    // not on screen.
    virtual std::optional<QRect> morphFrame() const = 0;
    // A picture of the source's content as it shows now (`QWidget::grab`); a
    // null pixmap when none can be taken.
    virtual QPixmap morphSnapshot() = 0;
    // Hides the source and marks it as presenting preparation. False, with
    // nothing changed, when it cannot hand over: its details are not shown,
    // or it presents preparation already.
    virtual bool beginPrepPresentation() = 0;
    // Ends the hand-over: the source takes its window back (it stays hidden)
    // and the model's selection is cleared. Nothing when no hand-over runs.
    virtual void endPrepPresentation() = 0;
};

} // namespace tarnwick
