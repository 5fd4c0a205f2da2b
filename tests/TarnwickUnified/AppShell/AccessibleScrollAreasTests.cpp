#include "AppShell/AccessibleScrollAreas.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace tarnwick;

// A screen reader counts a page's children, the page is switched away and its
// scroll bar hides, then the reader asks for each child it counted.
TEST(AccessibleScrollAreas, ChildrenCountedWhileShownAreStillAnsweredOnceTheScrollBarHides)
{
    AccessibleScrollAreas::install();
    QWidget window;
    window.resize(200, 120);
    auto* area = new QScrollArea(&window); // owned by the window
    area->setGeometry(0, 0, 200, 120);
    auto* content = new QWidget; // owned by the area
    content->setMinimumSize(180, 900);
    area->setWidget(content);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(reader, nullptr);
    const int counted = reader->childCount();
    ASSERT_GE(counted, 2) << "the viewport and the scroll bar";

    window.hide();
    QApplication::processEvents();
    EXPECT_EQ(reader->childCount(), counted);
    for (int index = 0; index < counted; ++index) {
        QAccessibleInterface* child = reader->child(index);
        ASSERT_NE(child, nullptr) << index;
        EXPECT_TRUE(child->isValid());
        EXPECT_EQ(reader->indexOfChild(child), index);
    }
    EXPECT_EQ(reader->child(counted), nullptr);
    EXPECT_EQ(reader->child(-1), nullptr);

    // Views Qt describes better keep their own interface.
    QPlainTextEdit notes(QStringLiteral("Agenda"));
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(&notes);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->textInterface(), nullptr);
}
