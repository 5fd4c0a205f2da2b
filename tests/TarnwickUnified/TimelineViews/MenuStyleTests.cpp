/*
 * Builds one menu through the helper, hangs two plain submenus under it and renders each with
 * menuLook, so the checks read drawn pixels for the ground and the icon. Only the top menu comes
 * from the helper; the nested ones must turn out dark as well.
 */
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineSymbols.h"

#include "MenuLook.h"

#include <gtest/gtest.h>

#include <QMenu>

#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(MenuStyle, AMenuMadeThroughTheHelperAndItsSubmenusAreDarkWithIconsInTheirTextColour)
{
    std::unique_ptr<QMenu> menu(MenuStyle::make(nullptr));
    QAction* entry = menu->addAction(QStringLiteral("Calendar"));
    entry->setIcon(MenuStyle::icon(*menu, [](QPainter& painter, const QRectF& rect, const QColor& ink) {
        return TimelineSymbols::paint(painter, QStringLiteral("calendar"), rect, ink);
    }));
    QMenu* submenu = menu->addMenu(QStringLiteral("More"));
    submenu->addAction(QStringLiteral("Hide"));
    QMenu* nested = submenu->addMenu(QStringLiteral("Further"));
    nested->addAction(QStringLiteral("Copy"));

    for (QMenu* shown : {menu.get(), submenu, nested}) {
        SCOPED_TRACE(shown->title().toStdString());
        const MenuLook look = menuLook(*shown);
        // With the ground at the limit of 0.05, a ratio of 7 asks for a text luminance of at least
        // 7 * 0.10 - 0.05 = 0.65.
        EXPECT_LT(relativeLuminance(look.ground), 0.05) << look.ground.name().toStdString();
        // Its text reads on it, enabled or not.
        EXPECT_GE(contrastRatio(shown->palette().color(QPalette::Active, QPalette::Text), look.ground), 7.0);
        EXPECT_GE(contrastRatio(shown->palette().color(QPalette::Disabled, QPalette::Text), look.ground), 4.5);
    }
    const MenuLook look = menuLook(*menu);
    EXPECT_EQ(look.icons, 1);
    // An absent value becomes 0 and fails here.
    EXPECT_GE(look.weakestIconContrast.value_or(0), 4.5);
}
