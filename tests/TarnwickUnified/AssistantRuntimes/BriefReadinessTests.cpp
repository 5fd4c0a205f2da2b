/*
 * Pins the JSON form of a readiness record and its details, and the text of a research failure.
 * Records are encoded, compared with exact text and decoded again, so a change in key order,
 * number form, defaults or status names shows up here. Decoding is stricter on types than on keys:
 * unknown keys pass, wrong types do not.
 */
#include "AssistantRuntimes/BriefReadiness.h"
#include "AssistantRuntimes/BriefResearchFailure.h"

#include <gtest/gtest.h>

namespace tarnwick::brief_readiness_tests {

using Status = AssistantReadinessDetails::Status;

TEST(BriefReadiness, WritesOptionalKeysOnlyWithAValue)
{
    const auto minimal = json::decode<BriefReadiness>(R"({"ready":true,"reason":"Ready","checked":0,"failures":0})");
    ASSERT_TRUE(minimal) << minimal.error().description().toStdString();
    EXPECT_EQ(*minimal, (BriefReadiness{.ready = true, .reason = "Ready"}));
    // Whole number style writes checked as 0; the default style keeps a decimal point, as in
    // 789016000.0 below.
    EXPECT_EQ(json::encode(*minimal, {.numbers = json::NumberStyle::Whole}).value(),
        R"({"ready":true,"reason":"Ready","checked":0,"failures":0})");

    const BriefReadiness full{
        .ready = false,
        .reason = "Unavailable",
        .checked = Instant{789012345.5},
        .failures = 3,
        .degradedUntil = Instant{789016000},
        .executable = "/usr/local/bin/claude",
        .version = "2.1.346",
        .details = AssistantReadinessDetails{.installation = Status::verified, .signIn = Status::failed},
        .transientFailure = true,
    };
    const auto text = json::encode(full).value();
    // preparation and sources were not set, yet are written as notChecked: the parts of details
    // have defaults and are not optional.
    EXPECT_EQ(text, R"({"ready":false,"reason":"Unavailable","checked":789012345.5,"failures":3,"degradedUntil":789016000.0,)"
                    R"("executable":"/usr/local/bin/claude","version":"2.1.346","details":{"installation":"verified",)"
                    R"("signIn":"failed","preparation":"notChecked","sources":"notChecked"},"transientFailure":true})");
    EXPECT_EQ(json::decode<BriefReadiness>(text).value(), full);
    // Instants count seconds from the start of 2001 in UTC: 789012345.5 is 788918400 for the 25
    // years to 2026 plus 93945.5, which is one day, 2 hours and some minutes. The 63 characters
    // stop after the hour, so the form of minutes and seconds is left open.
    EXPECT_EQ(json::encode(full, {.dates = json::DateForm::Iso8601}).value().substr(0, 63),
        R"({"ready":false,"reason":"Unavailable","checked":"2026-01-02T02:)");
}

TEST(BriefReadiness, DecodingNeedsTheFourRequiredKeysAndIgnoresOthers)
{
    struct Case {
        const char* name;
        const char* text;
        bool decodes;
    };
    // The four top-level keys must be present, even though the struct has defaults for checked and
    // failures. null counts as absent for an optional key. Inside details a missing part fails
    // too, although the struct has a default for it, and status names are case-sensitive, so
    // "Failed" is refused.
    const std::vector<Case> cases{
        {"no failures", R"({"ready":true,"reason":"Ready","checked":0})", false},
        {"no checked", R"({"ready":true,"reason":"Ready","failures":0})", false},
        {"ready as text", R"({"ready":"true","reason":"Ready","checked":0,"failures":0})", false},
        {"failures with a fraction", R"({"ready":true,"reason":"Ready","checked":0,"failures":1.5})", false},
        {"checked as text", R"({"ready":true,"reason":"Ready","checked":"2026-01-01T00:00:00Z","failures":0})", false},
        {"nulls for the optional keys", R"({"ready":true,"reason":"Ready","checked":0,"failures":0,"details":null,"version":null})", true},
        {"an unknown key", R"({"ready":true,"reason":"Ready","checked":0,"failures":0,"provider":"claude"})", true},
        {"details missing a part", R"({"ready":true,"reason":"R","checked":0,"failures":0,"details":{"installation":"failed","signIn":"failed","preparation":"failed"}})", false},
        {"details with an unknown status", R"({"ready":true,"reason":"R","checked":0,"failures":0,"details":{"installation":"failed","signIn":"failed","preparation":"failed","sources":"Failed"}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool(json::decode<BriefReadiness>(c.text)), c.decodes);
    }
    const auto transientOnly = json::decode<BriefReadiness>(R"({"ready":false,"reason":"R","checked":5,"failures":1,"transientFailure":false})");
    ASSERT_TRUE(transientOnly);
    EXPECT_FALSE(transientOnly->details);
    // An optional compared with false is equal only if it holds false, so this tells a written
    // false from an absent key.
    EXPECT_EQ(transientOnly->transientFailure, false);
}

TEST(BriefReadiness, DetailsRoundTripEveryStatusAndIgnoreUnknownKeys)
{
    const AssistantReadinessDetails details{.installation = Status::available, .signIn = Status::notApplicable,
                                            .preparation = Status::calendarOnly, .sources = Status::verified};
    const auto text = json::encode(details).value();
    EXPECT_EQ(text, R"({"installation":"available","signIn":"notApplicable","preparation":"calendarOnly","sources":"verified"})");
    EXPECT_EQ(json::decode<AssistantReadinessDetails>(text).value(), details);
    // Key order does not matter when reading. The expected value leaves out preparation because
    // notChecked is its default.
    EXPECT_EQ(json::decode<AssistantReadinessDetails>(
                  R"({"sources":"failed","extra":1,"preparation":"notChecked","signIn":"verified","installation":"failed"})")
                  .value(),
        (AssistantReadinessDetails{.installation = Status::failed, .signIn = Status::verified, .sources = Status::failed}));
}

// The fourth member holds the counters; if it is empty, the description ends after the summary,
// with no line break or Diagnostics label.
TEST(BriefReadiness, ResearchFailureDescriptionAddsDiagnosticsOnlyWithCounts)
{
    const BriefResearchFailure plain{"CODEX_UPDATE_REQUIRED", "preflight", "Update Codex CLI.", ""};
    EXPECT_EQ(plain.errorDescription(), "[CODEX_UPDATE_REQUIRED · preflight] Update Codex CLI.");
    const BriefResearchFailure counted{"READ_DENIED", "retrieval", "Denied.", "schemas=1, calls=0"};
    EXPECT_EQ(counted.errorDescription(), "[READ_DENIED · retrieval] Denied.\nDiagnostics: schemas=1, calls=0");
}

} // namespace tarnwick::brief_readiness_tests
