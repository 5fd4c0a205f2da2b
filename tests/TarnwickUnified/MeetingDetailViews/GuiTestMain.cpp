#include "TestSupport/RunAllTests.h"

#include <QApplication>

#include <gtest/gtest.h>

// The description document and the desktop link handlers need an application; the tests run it on the
// offscreen platform.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return tarnwick::testing::runAllTestsAndSettle();
}
