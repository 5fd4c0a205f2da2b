#include "TestSupport/RunAllTests.h"

#include <QApplication>

#include <gtest/gtest.h>

// The settings section's widgets need a widget application; the tests run it
// on the offscreen platform.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return tarnwick::testing::runAllTestsAndSettle();
}
