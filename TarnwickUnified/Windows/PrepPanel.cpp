/*
 * Hosts one content widget in a window that stays on top and is either a rounded body or a rail
 * acting as a single button. Frames set by the owner and by dragging the rail both pass through
 * setFrame, which fits them to a display and records the size, so resizeEvent can tell the user's
 * resizes apart. Press, move and release share the rail state that separates a click from a drag.
 * Sheets are counted, with the window mask saved at the first and restored at the last. Outcomes
 * reach the owner through optional callbacks.
 */
#include "Windows/PrepPanel.h"

#include "Platform/SwayLayout.h"

#include "TimelineGeometry/PlacementEngine.h"
#include "TimelineGeometry/PrepPanelGeometry.h"
#include "PrepViews/MeetingPrepView.h"
#include "Windows/FloatingWindow.h"
#include "Windows/RoundedWindowShape.h"
#include "Platform/X11Desktop.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

// The live resize counts as ended once the size rests this long.
constexpr int liveResizeRestMs = 300;

const QColor panelColor = QColor::fromRgbF(0.075f, 0.09f, 0.13f);

bool inside(const QWidget& widget, QPointF local) { return QRectF(widget.rect()).contains(local); }

// The prep view draws the rail and its slim bar itself; any other content
// hides while the rail shows.
bool prepPanelDrawsRail(const QWidget& content) { return qobject_cast<const MeetingPrepView*>(&content) != nullptr; }

} // namespace

PrepPanel::PrepPanel(QWidget* parent)
    : QWidget(parent, selfPlacedFlags(FloatingWindow::flags | Qt::WindowStaysOnTopHint))
{
    // paintEvent fills only a rounded rectangle; without this the corners outside it would not be
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pellmoor Calendar meeting prep"));
    // Keyboard focus when active, but no tab stop: Tab goes round the
    // content's controls, each with its ring.
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The controller sets every frame: the content's own minimum must not
    // hold the 8 × 32 rail or a morph's first frames open.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // resizeEvent restarts this timer at each user resize, so it fires once, after the last one.
    m_liveResizeEnd = new QTimer(this);
    m_liveResizeEnd->setSingleShot(true);
    m_liveResizeEnd->setInterval(liveResizeRestMs);
    connect(m_liveResizeEnd, &QTimer::timeout, this, [this] {
        if (liveResizeEnded)
            liveResizeEnded();
    });
    // The shape gets a function, not a fixed path, so it can ask for the current outline; changes
    // of mode or radius are followed by its update().
    m_shape = new RoundedWindowShape(*this, [this] { return outline(); });
}

PrepPanel::~PrepPanel() = default;

void PrepPanel::setContent(QWidget* content)
{
    // Without this return, setting the same widget again would delete it and then use it.
    if (m_content == content)
        return;
    delete m_content.data();
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    layout()->addWidget(content);
    // Changing the parent hides a widget, so visibility is set explicitly. In rail mode only
    // content that draws the rail is shown.
    content->setVisible(!m_railMode || prepPanelDrawsRail(*content));
}

QWidget* PrepPanel::takeContent()
{
    QWidget* content = m_content;
    m_content = nullptr;
    if (content) {
        layout()->removeWidget(content);
        // This also hides the widget; the new owner has to show it again.
        content->setParent(nullptr);
    }
    return content;
}

void PrepPanel::setFrame(const QRect& frame)
{
    std::size_t primary = 0;
    const std::vector<DisplayArea> displays = currentDisplays(&primary);
    const QRect target = constrained(frame, displays, primary);
    // Recorded before setGeometry, which can deliver the resize event at once; otherwise that
    // event would count as the user's resize.
    m_requestedSize = target.size();
    if (target != geometry())
        setGeometry(target);
}

QRect PrepPanel::constrained(const QRect& proposed, const std::vector<DisplayArea>& displays, std::size_t fallback)
{
    // The lambda returns the available area unchanged, so the panel asks for no extra margin.
    return constrainToDisplay(proposed, displays, fallback, [](const Rect&, const Rect& available) { return available; });
}

void PrepPanel::setRailMode(bool on)
{
    // Comes before the early return, so switching off clears a pending press even when rail mode
    // is off already.
    if (!on) {
        m_railPress.reset();
        m_railDragged = false;
    }
    if (on == m_railMode)
        return;
    m_railMode = on;
    if (m_content)
        m_content->setVisible(!on || prepPanelDrawsRail(*m_content));
    if (m_grip)
        m_grip->setVisible(!on);
    m_shape->update();
    update();
}

void PrepPanel::setSheetCornerRadius(double radius)
{
    m_sheetCornerRadius = radius;
    m_shape->update();
}

QPainterPath PrepPanel::outline() const
{
    // In rail mode the width alone picks the shape. An 8 × 32 panel gives a line from (2, 3) to
    // (6, 29); a wider one gives the slim bar with its radius of 12.
    const QRectF bounds = rect();
    QPainterPath path;
    if (!m_railMode)
        path.addRoundedRect(bounds, m_sheetCornerRadius, m_sheetCornerRadius);
    else if (width() <= PrepPanelGeometry::rail.width)
        path.addRoundedRect(bounds.adjusted(2, 3, -2, -3), 2, 2); // the 4 × 26 line
    else
        path.addRoundedRect(bounds, 12, 12);
    return path;
}

void PrepPanel::setResizable(bool resizable, QSize minimum)
{
    if (resizable) {
        if (!m_grip) {
            m_grip = new QSizeGrip(this);
            m_grip->resize(16, 16);
        }
        // QSizeGrip resizes from the corner it sits in, here the top left. It must be raised
        // because the content fills the panel and would cover it.
        m_grip->move(0, 0);
        m_grip->setVisible(!m_railMode);
        m_grip->raise();
        setMinimumSize(minimum);
    } else {
        delete m_grip;
        m_grip = nullptr;
        setMinimumSize(0, 0);
        // Drops a pending timeout, so liveResizeEnded does not run after resizing was turned off.
        m_liveResizeEnd->stop();
    }
}

// ---- Sheets -------------------------------------------------------------------------------------

void PrepPanel::beginSheet(QDialog* sheet, std::function<void(int)> completion)
{
    beginSheetContour();
    // The flags are passed on because setParent without them would turn the dialog into an
    // embedded child.
    sheet->setParent(this, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    const QPointer<PrepPanel> self(this);
    // Single-shot, so a sheet object opened again does not lower the depth twice for one begin.
    connect(sheet, &QDialog::finished, this, [self, completion = std::move(completion)](int result) {
        if (!self)
            return;
        // Ends the contour before the completion runs, so a completion that opens another sheet
        // finds this one already counted out.
        self->endSheetContour();
        if (completion)
            completion(result);
    }, Qt::SingleShotConnection);
    sheet->open();
}

// The depth rises even for a framed window that gets no mask, which keeps begin and end paired.
// Two begins take it from 0 to 2; the first end leaves 1 and the mask stays, the second reaches 0
// and restores it.
void PrepPanel::beginSheetContour()
{
    // 1. Nested sheets share the first one's contour.
    if (m_sheetContourDepth++ != 0)
        return;
    // 2. A framed window keeps the system's own sheet appearance.
    if (!windowFlags().testFlag(Qt::FramelessWindowHint))
        return;
    // 3. Save the earlier mask, then clip to the rounded outline.
    m_sheetContour = SheetContour{.mask = mask()};
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), m_sheetCornerRadius, m_sheetCornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void PrepPanel::endSheetContour()
{
    // 1. Only the end of the last sheet restores.
    if (m_sheetContourDepth < 1)
        return;
    if (--m_sheetContourDepth != 0)
        return;
    // 2. Back to the mask from before the first sheet.
    const std::optional<SheetContour> saved = std::exchange(m_sheetContour, std::nullopt);
    // Empty when the first begin found a framed window and installed nothing.
    if (!saved)
        return;
    // An empty region stands for a window that had no mask, so the mask is removed, not replaced.
    if (saved->mask.isEmpty())
        clearMask();
    else
        setMask(saved->mask);
}

// ---- Events -------------------------------------------------------------------------------------

void PrepPanel::showEvent(QShowEvent* event)
{
    // The handle is null as long as no native window exists.
    if (windowHandle())
        X11Desktop::applyWidgetHints(*windowHandle(), true);
    QWidget::showEvent(event);
}

void PrepPanel::keyPressEvent(QKeyEvent* event)
{
    // Escape is handled in both modes and counts as used even without a closeAction.
    if (event->key() == Qt::Key_Escape) {
        if (closeAction)
            closeAction();
        event->accept();
        return;
    }
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Space
        || event->key() == Qt::Key_Enter;
    if (m_railMode && activates) {
        if (railAction)
            railAction();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PrepPanel::mousePressEvent(QMouseEvent* event)
{
    if (!m_railMode || event->button() != Qt::LeftButton || !inside(*this, event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept in global coordinates, because local ones shift as the window moves under the pointer.
    m_railPress = RailPress{.point = event->globalPosition(), .origin = pos()};
    m_railDragged = false;
    event->accept();
}

void PrepPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_railMode || !m_railPress || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF travel = event->globalPosition() - m_railPress->point;
    // Once set, the flag stays until release, so dragging back to the start is still no click.
    // With a threshold of 4, a travel of (2, 3) is about 3.6 and waits; (3, 3) is about 4.2 and
    // drags.
    if (!m_railDragged)
        m_railDragged = std::hypot(travel.x(), travel.y()) >= PrepPanelGeometry::dragThreshold;
    if (m_railDragged) {
        // Each frame is worked out from the press origin, so a stop at the display's edge adds no
        // drift to later moves.
        setFrame(QRect(m_railPress->origin + travel.toPoint(), size()));
        // Reports the position after fitting, which may differ from the pointer's travel.
        if (railDidMove)
            railDidMove(QRect(pos(), size()));
    }
    event->accept();
}

void PrepPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_railMode || !m_railPress || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The press state is cleared and the event accepted before railAction, which may itself change
    // the mode. A release outside the panel cancels the click.
    m_railPress.reset();
    const bool dragged = std::exchange(m_railDragged, false);
    event->accept();
    if (!dragged && inside(*this, event->position()) && railAction)
        railAction();
}

void PrepPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without a grip, while hidden, or at the size setFrame asked for, the change is not the
    // user's and starts no timer.
    if (m_grip && isVisible() && size() != m_requestedSize)
        m_liveResizeEnd->start();
}

void PrepPanel::paintEvent(QPaintEvent*)
{
    // The rail and its slim bar are the content's to draw.
    if (m_railMode)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelColor);
    painter.drawRoundedRect(QRectF(rect()), m_sheetCornerRadius, m_sheetCornerRadius);
}

} // namespace tarnwick
