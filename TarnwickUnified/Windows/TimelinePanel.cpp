#include "Windows/TimelinePanel.h"

#include "TimelineGeometry/PlacementEngine.h"
#include "Platform/SwayLayout.h"
#include "Platform/X11Desktop.h"
#include "Windows/FloatingWindow.h"

#include <QVBoxLayout>
#include <QWindow>

namespace tarnwick {

namespace {

Qt::WindowFlags panelFlags(bool alwaysOnTop)
{
    Qt::WindowFlags flags = FloatingWindow::flags | Qt::WindowDoesNotAcceptFocus;
    if (alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return selfPlacedFlags(flags);
}

} // namespace

TimelinePanel::TimelinePanel(bool alwaysOnTop, QWidget* parent)
    : QWidget(parent, panelFlags(alwaysOnTop))
    , m_alwaysOnTop(alwaysOnTop)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Qt shows tooltips only in the active window, and this one never is.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Pellmoor Calendar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TimelinePanel::setContent(QWidget* content)
{
    content->setParent(this);
    content->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(content);
}

void TimelinePanel::setFrame(const QRect& frame)
{
    std::size_t primary = 0;
    const std::vector<DisplayArea> displays = currentDisplays(&primary);
    const QRect target = constrained(frame, displays, primary);
    if (target != geometry())
        setGeometry(target);
}

void TimelinePanel::setAlwaysOnTop(bool alwaysOnTop)
{
    if (alwaysOnTop == m_alwaysOnTop)
        return;
    m_alwaysOnTop = alwaysOnTop;
    // Changing Qt's flags on a shown window re-creates it; while hidden it is
    // free, and a shown one is asked through the window manager.
    if (!isVisible())
        setWindowFlags(panelFlags(alwaysOnTop));
    else if (windowHandle())
        X11Desktop::applyWidgetHints(*windowHandle(), alwaysOnTop);
}

QRect TimelinePanel::constrained(const QRect& proposed, const std::vector<DisplayArea>& displays, std::size_t fallback)
{
    return constrainToDisplay(proposed, displays, fallback, &PlacementEngine::usableBounds);
}

void TimelinePanel::showEvent(QShowEvent* event)
{
    // Before the window is mapped: the hints go straight into its properties.
    if (windowHandle())
        X11Desktop::applyWidgetHints(*windowHandle(), m_alwaysOnTop);
    QWidget::showEvent(event);
}

void TimelinePanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (moved)
        moved();
}

} // namespace tarnwick
