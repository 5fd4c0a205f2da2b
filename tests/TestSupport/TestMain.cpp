#include "TestSupport/RunAllTests.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests run with a Qt application object so that timers, events and the
// coroutine support behave as in the program. A test folder that needs a GUI
// application defines its own main, which the linker then prefers.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return tarnwick::testing::runAllTestsAndSettle();
}
