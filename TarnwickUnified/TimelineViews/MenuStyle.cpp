#include "TimelineViews/MenuStyle.h"

#include "TimelineViews/TimelineColor.h"

#include <QChildEvent>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace tarnwick::MenuStyle {

namespace {

const char* const styledProperty = "pellmoorMenuStyle";
constexpr int iconPoints = 16;

// A submenu is a window of its own, and a window inherits no palette from its
// parent; it is given the look when it is first polished, before it shows.
class SubmenuStyler final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* submenu = qobject_cast<QMenu*>(static_cast<QChildEvent*>(event)->child()))
                apply(*submenu);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QPalette palette()
{
    const QColor surface = Color::fromHex(u"1B2233");
    const QColor text = Color::fromHex(u"F4F6FF");
    const QColor dimmed = Color::fromHex(u"8A96B4");
    QPalette palette;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, surface);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        palette.setColor(role, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Highlight, Color::fromHex(u"3E7BD5"));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Frames and separators, a step either side of the surface.
    palette.setColor(QPalette::Light, Color::fromHex(u"3A4766"));
    palette.setColor(QPalette::Midlight, Color::fromHex(u"2C3650"));
    palette.setColor(QPalette::Mid, Color::fromHex(u"2C3650"));
    palette.setColor(QPalette::Dark, Color::fromHex(u"10141F"));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, text);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, surface);
    return palette;
}

void apply(QMenu& menu)
{
    menu.setPalette(palette());
    // Polishing a menu polishes its submenus before the menu's filter hears
    // of any, so the ones already there are styled here.
    for (QMenu* submenu : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        apply(*submenu);
    if (menu.property(styledProperty).toBool())
        return;
    menu.setProperty(styledProperty, true);
    menu.installEventFilter(new SubmenuStyler(&menu)); // the menu owns its filter
}

QMenu* make(QWidget* parent)
{
    auto* menu = new QMenu(parent); // `parent` owns it
    apply(*menu);
    return menu;
}

QColor ink(const QMenu& menu)
{
    return menu.palette().color(QPalette::Active, QPalette::Text);
}

QIcon icon(const QMenu& menu, const SymbolPainter& draw)
{
    // Drawn at twice the size, so that it stays sharp on a doubled display.
    const int pixels = 2 * iconPoints;
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!draw || !draw(painter, QRectF(0, 0, pixels, pixels), ink(menu)))
            return {};
    }
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace tarnwick::MenuStyle
