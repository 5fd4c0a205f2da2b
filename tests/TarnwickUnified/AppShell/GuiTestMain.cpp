#include "TestSupport/RunAllTests.h"

#include <QApplication>

#include <gtest/gtest.h>

// Painting, font loading and the tooltip window need a widget application; the tests run it on the
// offscreen platform. A test that needs the real X server runs this program again as a child with
// PELLMOOR_TEST_PLATFORM=xcb.
int main(int argc, char** argv)
{
    const QByteArray platform = qgetenv("PELLMOOR_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return tarnwick::testing::runAllTestsAndSettle();
}
