#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

namespace tarnwick::testing {

// CI installs and starts every tool and service the tests use, so there a
// test that finds one missing has found a broken set-up, not a machine
// without it.
inline bool skipsFail() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

inline ::testing::TestPartResult::Type missingOutcome()
{
    return skipsFail() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* missingHeadline()
{
    return skipsFail() ? "Missing in CI, where nothing may be" : "Skipped";
}

} // namespace tarnwick::testing

// Skips a test whose tool, service or platform is missing here; in CI the
// test fails with the same reason instead. Stream the reason as with GTEST_SKIP.
#define PELLMOOR_SKIP()                                                                                                 \
    return GTEST_MESSAGE_(::tarnwick::testing::missingHeadline(), ::tarnwick::testing::missingOutcome())

// Skips a test that runs only when asked: the checks against the real agents,
// the second process another test starts, a check a build compiles out.
#define PELLMOOR_SKIP_UNLESS_ASKED() GTEST_SKIP()
