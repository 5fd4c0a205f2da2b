#include "TestSupport/RunAllTests.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The reminder's brief page lays out text, which needs a GUI application for
// its fonts; the tests run it on the offscreen platform.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return tarnwick::testing::runAllTestsAndSettle();
}
