#include <QGuiApplication>

#include <gtest/gtest.h>

// Painting and font loading need a GUI application; the tests run it on the
// offscreen platform.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
