/*
 * Supplies the fixed colours, ready-made labels and containers from which settings pages are put
 * together. The colour functions feed both the palette and the label builders. apply() puts style,
 * palette and font on one top widget, and Qt hands them down to its children. The label helpers
 * all go through label(), where wrapping, plain text and colour are set. SettingsGroup stacks an
 * optional heading over a painted box and passes whatever is added into the box's column.
 */
#include "SettingsViews/SettingsStyle.h"

#include "SettingsViews/WrappedLabel.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace tarnwick {

namespace SettingsStyle {

QColor accent() { return QColor(0x0A, 0x84, 0xFF); }

// The three text colours are white at falling opacity, so they blend with whatever lies beneath:
// 217/255 is about 85%, 140/255 about 55% and 64/255 about 25%.
QColor primaryText() { return QColor(255, 255, 255, 217); }

QColor secondaryText() { return QColor(255, 255, 255, 140); }

QColor tertiaryText() { return QColor(255, 255, 255, 64); }

QPalette windowPalette()
{
    QPalette palette;
    const QColor window(0x23, 0x23, 0x25);
    const QColor base(0x1C, 0x1C, 0x1E);
    const QColor control(0x3A, 0x3A, 0x3C);
    const QColor text = primaryText();
    // Active and Inactive get the same colours so that the window looks no different when it loses
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, QColor(0x2C, 0x2C, 0x2E));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, control);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, QColor(0x41, 0x9C, 0xFF));
        palette.setColor(group, QPalette::LinkVisited, QColor(0x41, 0x9C, 0xFF));
        palette.setColor(group, QPalette::ToolTipBase, QColor(0x2C, 0x2C, 0x2E));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, secondaryText());
        palette.setColor(group, QPalette::Light, QColor(0x5A, 0x5A, 0x5E));
        palette.setColor(group, QPalette::Midlight, QColor(0x48, 0x48, 0x4A));
        palette.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x32));
        palette.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1A));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    // Disabled is set apart and only for these roles; a role left out keeps the colour the
    // default-constructed palette gave it.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, tertiaryText());
    palette.setColor(QPalette::Disabled, QPalette::Text, tertiaryText());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, tertiaryText());
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2C, 0x2C, 0x2E));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x3A, 0x3A, 0x3C));
    return palette;
}

void apply(QWidget& window)
{
    // Fusion draws with the palette it is given; a desktop theme's style may not.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // QWidget::setStyle does not take ownership, so the window is made the parent and the
        // style is deleted with it. If Fusion cannot be created, the window keeps the style it
        // had.
        fusion->setParent(&window);
        window.setStyle(fusion);
    }
    window.setPalette(windowPalette());
    window.setAutoFillBackground(true);
    window.setFont(TimelineTypeface::systemFont(TextStyle::body));
}

QLabel* label(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
{
    auto* label = new WrappedLabel(text, parent); // owned by its parent or the layout it joins
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TimelineTypeface::systemFont(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return label(text, TextStyle::caption, secondaryText(), parent);
}

QLabel* body(const QString& text, QWidget* parent) { return label(text, TextStyle::body, primaryText(), parent); }

QScrollArea* verticalScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent); // owned by its parent
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport, which lets wrapping labels reflow; with the
    // horizontal bar off, the user has no bar to reach anything wider.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroll;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent); // owned by its parent
    line->setFrameShape(QFrame::HLine);
    // A plain HLine is drawn in WindowText, so the palette change below is what colours it: white
    // at 38/255, about 15%.
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 38));
    line->setPalette(palette);
    return line;
}

void setText(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

QLabel* selectableCaption(const QString& text, QWidget* parent)
{
    QLabel* label = caption(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace SettingsStyle

namespace {

// The box's rounded, faintly lit surface.
class GroupSurface final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
        painter.setBrush(QColor(255, 255, 255, 13));
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside
        // the widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this); // owned by the group
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // Without a title no heading widget is made, so no gap is left above the box, whose accessible
    // name is then empty too.
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(TimelineTypeface::systemFont(TextStyle::headline));
        outer->addWidget(heading);
    }
    auto* box = new GroupSurface(this);
    box->setAccessibleName(title);
    m_box = box;
    outer->addWidget(box);
    auto* column = new QVBoxLayout(box); // owned by the box
    column->setContentsMargins(6 + 8, 6 + 8, 6 + 8, 6 + 8);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop);
    m_content = column;
}

// The column is the box's layout, so Qt makes the box the parent of the widget, and the group then
// owns it through the box.
void SettingsGroup::add(QWidget* widget) { m_content->addWidget(widget); }

void SettingsGroup::add(QLayout* layout) { m_content->addLayout(layout); }

} // namespace tarnwick
