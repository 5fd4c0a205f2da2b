#pragma once

#include "Support/PendingWork.h"

#include <gtest/gtest.h>

namespace tarnwick::testing {

// Runs every test, then lets the work the last ones left behind end, as the
// program does after its event loop.
inline int runAllTestsAndSettle()
{
    const int result = RUN_ALL_TESTS();
    settlePendingWork();
    return result;
}

} // namespace tarnwick::testing
