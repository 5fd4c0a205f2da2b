#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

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

// Registers `Test` only when the environment sets `variable` to something,
// so a process without it neither lists nor runs it.
template <class Fixture, class Test>
bool registerWhenSet(const char* variable, const char* suite, const char* name, const char* file, int line)
{
    if (qEnvironmentVariableIsEmpty(variable))
        return false;
    // The factory names the fixture, so the test joins its suite's other tests.
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line,
                            []() -> Fixture* { return std::make_unique<Test>().release(); }); // gtest owns it
    return true;
}

} // namespace tarnwick::testing

// Skips a test whose tool, service or platform is missing here; in CI the
// test fails with the same reason instead. Stream the reason as with GTEST_SKIP.
#define PELLMOOR_SKIP()                                                                                                 \
    return GTEST_MESSAGE_(::tarnwick::testing::missingHeadline(), ::tarnwick::testing::missingOutcome())

// A test that exists only where asked for through `variable`: the checks
// against the real agents, and the second process another test starts with
// the variable set. Elsewhere it is not there at all, rather than skipped.
// Used as TEST_F is, with the variable's name first.
#define PELLMOOR_TEST_F_WHEN_SET(variable, fixture, name)                                                              \
    class fixture##_##name##_WhenSet final : public fixture {                                                           \
    public:                                                                                                             \
        void TestBody() override;                                                                                       \
    };                                                                                                                  \
    [[maybe_unused]] static const bool fixture##_##name##_registered =                                                  \
        ::tarnwick::testing::registerWhenSet<fixture, fixture##_##name##_WhenSet>(variable, #fixture, #name, __FILE__, \
                                                                                   __LINE__);                           \
    void fixture##_##name##_WhenSet::TestBody()

// As TEST is, for a test without a fixture.
#define PELLMOOR_TEST_WHEN_SET(variable, suite, name)                                                                  \
    class suite##_##name##_WhenSet final : public ::testing::Test {                                                     \
    public:                                                                                                             \
        void TestBody() override;                                                                                       \
    };                                                                                                                  \
    [[maybe_unused]] static const bool suite##_##name##_registered =                                                    \
        ::tarnwick::testing::registerWhenSet<::testing::Test, suite##_##name##_WhenSet>(variable, #suite, #name,       \
                                                                                         __FILE__, __LINE__);           \
    void suite##_##name##_WhenSet::TestBody()
