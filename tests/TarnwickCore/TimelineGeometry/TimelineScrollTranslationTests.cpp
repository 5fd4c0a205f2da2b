#include "TimelineGeometry/TimelineScrollTranslation.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tarnwick;

namespace {

struct Step {
    enum Kind { trackpad, wheel, reset } kind;
    double x = 0;
    double y = 0;
    double expected = 0;
};

std::vector<double> run(const std::vector<Step>& steps)
{
    TimelineScrollTranslation translation;
    std::vector<double> results;
    for (const auto& step : steps) {
        if (step.kind == Step::reset) {
            translation.reset();
            continue;
        }
        results.push_back(translation.points(step.x, step.y, step.kind == Step::trackpad));
    }
    return results;
}

} // namespace

TEST(TimelineScrollTranslation, LocksTrackpadGesturesToOneAxis)
{
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    using S = Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"small deltas collect, then lock horizontal",
            {{S::trackpad, 0.4, 0, 0}, {S::trackpad, 0.7, 0, -1.1}, {S::trackpad, 0, 5, 0}, {S::trackpad, 3, 9, -3},
                {S::reset}, {S::trackpad, 0, 5, -5}, {S::trackpad, 8, 2, -2}}},
        {"a tie locks horizontal", {{S::trackpad, -1, 1, 1}, {S::trackpad, 0, 3, 0}}},
        {"non-finite deltas change nothing",
            {{S::trackpad, 0.6, 0, 0}, {S::trackpad, notANumber, 0, 0}, {S::trackpad, 0, std::numeric_limits<double>::infinity(), 0},
                {S::trackpad, 0.6, 0, -1.2}}},
        {"wheel lines move 24 points and never stay locked",
            {{S::wheel, 0, 1, -24}, {S::wheel, 1, 0, -24}, {S::wheel, 0, -0.5, 12}}},
        {"tiny wheel deltas are ignored", {{S::wheel, 0.005, 0, 0}, {S::wheel, 0, -0.009, 0}}},
        {"a wheel event drops pending trackpad deltas",
            {{S::trackpad, 0.8, 0, 0}, {S::wheel, 0, 0.005, 0}, {S::trackpad, 0.5, 0, 0}}},
        {"a trackpad event after a wheel line follows its axis", {{S::wheel, 0, 2, -48}, {S::trackpad, 7, 3, -3}}},
    };
    for (const auto& c : cases) {
        const auto results = run(c.steps);
        std::vector<double> expected;
        for (const auto& step : c.steps) {
            if (step.kind != Step::reset)
                expected.push_back(step.expected);
        }
        ASSERT_EQ(results.size(), expected.size()) << c.name;
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_DOUBLE_EQ(results[i], expected[i]) << c.name << " step " << i;
    }
}
