/*
 * Builds a collapsible section from a checkable tool button and a body widget. The button's
 * checked state is the single record of open or closed: its `toggled` signal turns the arrow and
 * shows or hides the body, whether a click, a key or `setExpanded` changed it.
 */
#include "AdaptiveViews/DisclosureButton.h"

#include <QKeyEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace tarnwick {

DisclosureButton::DisclosureButton(const QString& title, QWidget* parent) : QToolButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setArrowType(Qt::RightArrow);
    setCheckable(true);
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::toggled, this, [this](bool open) { setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
}

void DisclosureButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Only the drawing loses the checked and pressed look; the button stays checked, and the arrow
    // still tells its state.
    option.state &= ~(QStyle::State_On | QStyle::State_Sunken);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void DisclosureButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // `click` toggles the button as a mouse click would, and accepting the event keeps Return
        // from travelling on to the dialog.
        click();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this); // owned by this
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    m_title = new DisclosureButton(title, this);
    stack->addWidget(m_title, 0, Qt::AlignLeft);
    m_body = new QWidget(this);
    m_column = new QVBoxLayout(m_body); // owned by the body
    m_column->setContentsMargins(16, 0, 0, 0);
    m_column->setSpacing(8);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    stack->addWidget(m_body);
    // The button starts unchecked and emits nothing until it changes, so the body is hidden by
    // hand to match.
    m_body->setVisible(false);
    connect(m_title, &QToolButton::toggled, m_body, &QWidget::setVisible);
}

// Replaces the top margin only: 8 gives margins of 16, 8, 0, 0.
void DisclosureGroup::setTopInset(int points) { m_column->setContentsMargins(16, points, 0, 0); }

bool DisclosureGroup::expanded() const { return m_title->isChecked(); }

void DisclosureGroup::setExpanded(bool expanded) { m_title->setChecked(expanded); }

} // namespace tarnwick
