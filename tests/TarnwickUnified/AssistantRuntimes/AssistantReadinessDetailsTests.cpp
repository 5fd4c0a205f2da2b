/*
 * Checks how a run's error changes the four readiness parts, and which JSON texts decode into
 * them. The failure tests mostly pass an error through marked, which applies markFailure to a copy
 * of mixed and returns it to be compared whole, so a part that moved by mistake shows up too. In
 * the cases here an error that fits no other part falls to preparation, while a source error also
 * raises the sign-in. The decoding test uses the json functions alone and ends with a round trip
 * of mixed.
 */
#include "AssistantRuntimes/AssistantReadinessDetails.h"
#include "AssistantRuntimes/BriefCLI.h"

#include <gtest/gtest.h>

namespace tarnwick::readiness_details_tests {

using Status = AssistantReadinessDetails::Status;

namespace {

// Each part its own starting value, so a test sees which one moved.
constexpr AssistantReadinessDetails mixed{
    .installation = Status::verified,
    .signIn = Status::failed,
    .preparation = Status::available,
    .sources = Status::calendarOnly,
};

// Takes details by value, so markFailure works on a copy and a call without a second argument
// starts from mixed again.
AssistantReadinessDetails marked(const BriefRunFailure& error, AssistantReadinessDetails details = mixed)
{
    details.markFailure(error);
    return details;
}

// Only the code varies between the research failures made here, so a different outcome for two of
// them comes from the code.
BriefResearchFailure research(const char* code)
{
    return BriefResearchFailure{.code = code, .stage = "retrieval", .summary = "Denied.", .counts = ""};
}

} // namespace

TEST(AssistantReadinessDetails, AFailureMarksOnlyThePartItNames)
{
    auto with = [](Status AssistantReadinessDetails::*part, Status status) {
        AssistantReadinessDetails details = mixed;
        details.*part = status;
        return details;
    };
    using D = AssistantReadinessDetails;
    struct Case {
        const char* name;
        BriefRunFailure error;
        AssistantReadinessDetails expected;
    };
    // Research codes are matched exactly: AUTH_REQUIRED fails the sign-in, but auth_required
    // counts as an unknown code and fails preparation.
    const std::vector<Case> cases{
        {"no executable", AgentPrepFailure::missingExecutable, with(&D::installation, Status::failed)},
        {"not signed in", AgentPrepFailure::unauthenticated, with(&D::signIn, Status::failed)},
        {"no context", AgentPrepFailure::noContext, with(&D::sources, Status::failed)},
        {"another agent failure", AgentPrepFailure::deadline, with(&D::preparation, Status::failed)},
        {"a cancelled run", AgentPrepFailure::cancelled, with(&D::preparation, Status::failed)},
        {"sign-in required", research("AUTH_REQUIRED"), with(&D::signIn, Status::failed)},
        {"sign-in required in lower case", research("auth_required"), with(&D::preparation, Status::failed)},
        {"an unknown research code", research("GENERATION_FAILED"), with(&D::preparation, Status::failed)},
        {"a brief error", BriefError::storage, with(&D::preparation, Status::failed)},
        {"a file error", PrivateFiles::FileError{}, with(&D::preparation, Status::failed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(c.error), c.expected);
    }

    // Starting from defaults, the other three parts must stay as they were: the expected value
    // sets sources and leaves the rest to their initialisers.
    AssistantReadinessDetails fresh;
    fresh.markFailure(AgentPrepFailure::noContext);
    EXPECT_EQ(fresh, (AssistantReadinessDetails{.sources = Status::failed}));
}

TEST(AssistantReadinessDetails, ASourceFailureProvesTheSignIn)
{
    // mixed has the sign-in as failed, so each of these codes must raise it to verified while
    // sources goes from calendarOnly to failed.
    for (const char* code : {"CONNECTORS_UNAVAILABLE", "ROUTER_GUARD_REQUIRED", "ROUTER_SOURCES_UNVERIFIED",
             "CAPABILITY_DISCOVERY_FAILED", "CAPABILITY_DISCOVERY_EMPTY", "READ_DENIED", "READ_FAILED",
             "NO_CONNECTOR_SCHEMAS", "NO_READ_ATTEMPT"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(marked(research(code)), (AssistantReadinessDetails{.installation = Status::verified,
                                              .signIn = Status::verified,
                                              .preparation = Status::available,
                                              .sources = Status::failed}));
    }
}

TEST(AssistantReadinessDetails, DecodingNeedsAllFourPartsWithKnownStatuses)
{
    struct Case {
        const char* name;
        const char* text;
        bool decodes;
    };
    // An extra key is ignored, but a missing, null or unknown status rejects the whole object
    // instead of falling back to a default.
    const std::vector<Case> cases{
        {"all four", R"({"installation":"failed","signIn":"verified","preparation":"notChecked","sources":"available"})", true},
        {"an unknown key besides", R"({"installation":"failed","signIn":"verified","preparation":"notChecked","sources":"available","x":2})", true},
        {"no sources", R"({"installation":"failed","signIn":"verified","preparation":"notChecked"})", false},
        {"sources null", R"({"installation":"failed","signIn":"verified","preparation":"notChecked","sources":null})", false},
        {"an unknown status", R"({"installation":"failed","signIn":"verified","preparation":"ready","sources":"available"})", false},
        {"a status in another case", R"({"installation":"Failed","signIn":"verified","preparation":"notChecked","sources":"available"})", false},
        {"not an object", R"(["failed","verified","notChecked","available"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bool(json::decode<AssistantReadinessDetails>(c.text)), c.decodes);
    }
    // The round trip also covers calendarOnly, which none of the texts above uses.
    EXPECT_EQ(json::decode<AssistantReadinessDetails>(json::encode(mixed).value()).value(), mixed);
}

} // namespace tarnwick::readiness_details_tests
