#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

#include <functional>

class QMenu;
class QPainter;
class QRectF;
class QWidget;

// The one look of every menu the program makes: the tray's, the strip's
// meeting menu and the details' menus. They open beside the dark panels, so
// they share the panels' dark surface instead of the desktop's default,
// whatever its scheme, and their icons are drawn in the menu's own text
// colour so that they read on it.
namespace tarnwick::MenuStyle {

// The dark surface, light text, dimmed disabled text and a blue selection.
QPalette palette();

// Gives `menu` the look. Submenus made under it afterwards (`QMenu::addMenu`)
// take it too, when they are first polished.
void apply(QMenu& menu);

// A new menu with the look, owned by `parent`.
QMenu* make(QWidget* parent);

// The colour an icon of `menu` is drawn in: its text colour.
QColor ink(const QMenu& menu);

// An icon for an entry of `menu`: `draw` paints the symbol into the square
// in the colour it is given, which is `ink(menu)`. A null icon when `draw`
// paints nothing.
using SymbolPainter = std::function<bool(QPainter&, const QRectF&, const QColor&)>;
QIcon icon(const QMenu& menu, const SymbolPainter& draw);

} // namespace tarnwick::MenuStyle
