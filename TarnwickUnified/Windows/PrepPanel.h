#pragma once

#include "Windows/DisplayArea.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QPainterPath;
class QSizeGrip;
class QTimer;

namespace tarnwick {

class RoundedWindowShape;

// The frameless floating window of the meeting prep and morning brief panel.
// It may take the keyboard (Escape runs `closeAction`), is on every desktop
// and outside the taskbar, and keeps every frame inside the work area of its
// display. In rail mode (the panel minimised to a thin rail beside the
// widget, its content drawing the rail or the slim bar) the whole window is
// one control: a click or Return, Space or keypad Enter runs `railAction`,
// and a drag of at least 4 points moves it and reports its new frame through
// `railDidMove`. Main thread only.
class PrepPanel : public QWidget {
    Q_OBJECT

public:
    explicit PrepPanel(QWidget* parent = nullptr);
    ~PrepPanel() override;

    // Makes `content` fill the panel; the panel owns it and deletes any
    // previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Takes the content out of the panel; the caller owns it afterwards.
    QWidget* takeContent();

    // Sets the frame (Qt's global coordinates) after `constrained`.
    void setFrame(const QRect& frame);
    // The proposed frame moved and shrunk into the work area of the display
    // it overlaps most (the `fallback` one when it overlaps none). Unchanged
    // without any display.
    static QRect constrained(const QRect& proposed, const std::vector<DisplayArea>& displays, std::size_t fallback);

    bool railMode() const { return m_railMode; }
    // Off also forgets a pending press.
    void setRailMode(bool on);

    // Rounded corners given to the panel while a sheet is attached.
    double sheetCornerRadius() const { return m_sheetCornerRadius; }
    void setSheetCornerRadius(double radius);
    // The panel's shape: the rounded body, the rail's line or its slim bar.
    // Where nothing blends the corners away the window is cut to it.
    QPainterPath outline() const;
    int sheetContourDepth() const { return m_sheetContourDepth; }
    bool sheetContourActive() const { return m_sheetContour.has_value(); }
    // Shows `sheet` as a window-modal dialog of the panel; `completion` gets
    // its result when it finishes, unless the panel has gone by then.
    void beginSheet(QDialog* sheet, std::function<void(int result)> completion = {});
    // Nested sheets share one contour: the first begin installs it, the last
    // end restores the panel's earlier mask. An unbalanced end is ignored.
    void beginSheetContour();
    void endSheetContour();

    std::function<void()> closeAction;
    std::function<void()> railAction;
    std::function<void(const QRect& frame)> railDidMove;
    // A live resize by the user ended (the resizable morning panel).
    std::function<void()> liveResizeEnded;

    // The morning panel can be resized by the user from its top-left grip,
    // never below `minimum`.
    void setResizable(bool resizable, QSize minimum = {});
    bool resizable() const { return m_grip != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct RailPress {
        QPointF point;  // global pointer position at the press
        QPoint origin;  // the panel's top-left at the press
    };
    struct SheetContour {
        QRegion mask;
    };

    QPointer<QWidget> m_content;
    bool m_railMode = false;
    std::optional<RailPress> m_railPress;
    bool m_railDragged = false;
    double m_sheetCornerRadius = 16;
    std::optional<SheetContour> m_sheetContour;
    int m_sheetContourDepth = 0;
    QSizeGrip* m_grip = nullptr;
    // The size `setFrame` asked for: a resize to any other is the user's.
    QSize m_requestedSize;
    QTimer* m_liveResizeEnd = nullptr;
    RoundedWindowShape* m_shape = nullptr; // a child
};

} // namespace tarnwick
