#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

namespace tarnwick::testing {

// Whether the test runs inside the private desktop session of scripts/with-session.sh.
inline bool inTestSession() { return !qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"); }

} // namespace tarnwick::testing

// Skips a test that needs the session's own keyring and bus.
#define REQUIRE_TEST_SESSION()                                                                                          \
    do {                                                                                                                \
        if (!::tarnwick::testing::inTestSession())                                                                      \
            PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";                             \
    } while (false)
