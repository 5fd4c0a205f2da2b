#pragma once

#include "TimelineViews/TimelineTypeface.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>

class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tarnwick {

// The look of the settings and welcome windows: one dark palette, the
// grouped boxes of every page and the caption notes under controls.
namespace SettingsStyle {

// The windows' dark palette, whatever the desktop's theme.
QPalette windowPalette();
// Gives `window` the palette and a style that honours it.
void apply(QWidget& window);

QColor accent();
QColor primaryText();
QColor secondaryText();
QColor tertiaryText();

// Wrapping plain text at a type style and colour; the other labels are this.
QLabel* label(const QString& text, TextStyle style, const QColor& color, QWidget* parent = nullptr);
// A note under a control: caption size, regular weight, the secondary
// colour, wrapping; plain text only, so a model's text never reads as HTML.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A line of text at the body size, plain.
QLabel* body(const QString& text, QWidget* parent = nullptr);
// A frameless area that scrolls its content vertically, as wide as it is.
QScrollArea* verticalScroll(QWidget* parent);
// Text the user may select and copy (read states, errors), caption size.
QLabel* selectableCaption(const QString& text, QWidget* parent = nullptr);
// A thin separating line between rows of a group.
QFrame* divider(QWidget* parent);
// Sets the text only when it differs: a page that follows every change of the
// model then relays out and repaints only what changed.
void setText(QLabel& label, const QString& text);

} // namespace SettingsStyle

// A titled group of a settings page: the title above in the headline style
// at semibold, then a rounded box whose content is a leading-aligned column
// with spacing 10, stretched to the full width and inset 6. Screen readers
// meet the box as a grouping named by the title.
class SettingsGroup final : public QWidget {
    Q_OBJECT

public:
    // An empty title: a box without a title line.
    explicit SettingsGroup(const QString& title = {}, QWidget* parent = nullptr);

    QVBoxLayout& content() { return *m_content; }
    QWidget& box() { return *m_box; }
    // Adds a widget, or a layout, to the column.
    void add(QWidget* widget);
    void add(QLayout* layout);

private:
    QWidget* m_box = nullptr;
    QVBoxLayout* m_content = nullptr;
};

} // namespace tarnwick
