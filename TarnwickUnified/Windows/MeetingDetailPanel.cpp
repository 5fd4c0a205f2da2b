#include "Windows/MeetingDetailPanel.h"

#include "Platform/SwayLayout.h"

#include "MeetingDetailViews/MeetingPopoverView.h"
#include "Windows/FloatingWindow.h"
#include "Windows/RoundedWindowShape.h"
#include "Platform/X11Desktop.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace tarnwick {

MeetingDetailPanel::MeetingDetailPanel(QWidget* parent)
    : QWidget(parent, selfPlacedFlags(FloatingWindow::flags | Qt::WindowStaysOnTopHint))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Meeting details"));
    setAccessibleName(QStringLiteral("Meeting details"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(contentMargin, contentMargin, contentMargin, contentMargin);
    layout->setSpacing(0);
    // The closing shrinks the window to a spot far smaller than its content.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    new RoundedWindowShape(*this, [this] {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        return outline;
    });
}

void MeetingDetailPanel::setContent(std::unique_ptr<QWidget> content)
{
    retireContent();
    m_content = content.release();
    if (m_content) {
        m_content->setParent(this);
        // The panel paints the rounded body; a content filling its own
        // square would show as a square card inside the rounded corners.
        m_content->setAutoFillBackground(false);
        layout()->addWidget(m_content);
        m_content->show();
        if (auto* view = qobject_cast<MeetingPopoverView*>(m_content.data())) {
            connect(view, &MeetingPopoverView::layoutChanged, this, &MeetingDetailPanel::contentHeightChanged);
            connect(view, &MeetingPopoverView::contentChanged, this, &MeetingDetailPanel::contentHeightChanged);
        }
    }
}

void MeetingDetailPanel::retireContent()
{
    if (!m_content)
        return;
    QWidget* old = m_content;
    m_content = nullptr;
    layout()->removeWidget(old);
    old->disconnect(this);
    old->hide();
    old->deleteLater();
}

void MeetingDetailPanel::reclaimContent()
{
    if (!m_content)
        return;
    if (m_content->parentWidget() != this)
        m_content->setParent(this);
    if (layout()->indexOf(m_content) < 0)
        layout()->addWidget(m_content);
    m_content->show();
}

std::unique_ptr<QWidget> MeetingDetailPanel::takeContent()
{
    if (!m_content)
        return nullptr;
    std::unique_ptr<QWidget> taken(m_content.data());
    m_content = nullptr;
    layout()->removeWidget(taken.get());
    taken->disconnect(this);
    taken->setParent(nullptr);
    return taken;
}

void MeetingDetailPanel::setGrowthSurface(QWidget* surface)
{
    m_growthSurface = surface;
    if (surface) {
        surface->setParent(this);
        surface->setGeometry(rect());
        surface->show();
        surface->raise();
    }
    update();
}

void MeetingDetailPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_growthSurface)
        m_growthSurface->setGeometry(rect());
}

int MeetingDetailPanel::contentHeightFor(int panelWidth) const
{
    if (!m_content)
        return 0;
    if (const auto* view = qobject_cast<const MeetingPopoverView*>(m_content.data()))
        return view->preferredHeight();
    const int width = std::max(panelWidth - 2 * contentMargin, 1);
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

void MeetingDetailPanel::setOpaque(bool opaque)
{
    if (opaque == m_opaque)
        return;
    m_opaque = opaque;
    update();
}

void MeetingDetailPanel::paintEvent(QPaintEvent*)
{
    // The growing surface draws the whole window.
    if (m_growthSurface)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, QColor(0x1C2535));
    fill.setColorAt(0.55, QColor(0x151C29));
    fill.setColorAt(1, QColor(0x243146));
    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    if (m_opaque) {
        // Nothing blends the window: it is cut to the rounded body, and the
        // body fills the whole square so that no clear pixel along the cut
        // shows black.
        painter.fillRect(rect(), fill);
        painter.setPen(QColor(0x8293AD));
        painter.drawPath(path);
        return;
    }
    painter.fillPath(path, fill);
    QColor border(0x8293AD);
    border.setAlphaF(0.45);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

QWidget* MeetingDetailPanel::openSheet() const
{
    // A sheet is a window of its own owned by the panel (a dialog).
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->isWindow() && (*it)->isVisible())
            return *it;
    }
    return nullptr;
}

void MeetingDetailPanel::cancelOperation()
{
    if (QWidget* sheet = openSheet()) {
        sheet->close();
        return;
    }
    // The details view's own sheet lies inside it.
    if (auto* view = qobject_cast<MeetingPopoverView*>(m_content.data()); view && view->allDetailsShown()) {
        view->closeAllDetails();
        return;
    }
    if (closeAction) {
        closeAction();
        return;
    }
    if (dismiss)
        dismiss();
}

void MeetingDetailPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelOperation();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MeetingDetailPanel::event(QEvent* event)
{
    // A child's size hint changed.
    if (event->type() == QEvent::LayoutRequest)
        Q_EMIT contentHeightChanged();
    return QWidget::event(event);
}

void MeetingDetailPanel::closeEvent(QCloseEvent* event)
{
    // The window manager's close goes the details' own way, which ends the
    // selection; the window is hidden by it.
    if (dismiss) {
        event->ignore();
        dismiss();
        return;
    }
    QWidget::closeEvent(event);
}

void MeetingDetailPanel::showEvent(QShowEvent* event)
{
    if (QWindow* window = windowHandle()) {
        X11Desktop::applyWidgetHints(*window, true);
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
    m_announcePending = true;
    QWidget::showEvent(event);
}

bool MeetingDetailPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Announced once the window is on the screen, after Qt's own show
    // notice: a screen reader that read the application's windows earlier
    // keeps them cached and learns of a new one only from this.
    if (event->type() == QEvent::Expose && m_announcePending && watched == windowHandle()
        && windowHandle()->isExposed()) {
        m_announcePending = false;
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                announce();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingDetailPanel::announce()
{
    QAccessibleEvent created(this, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&created);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace tarnwick
