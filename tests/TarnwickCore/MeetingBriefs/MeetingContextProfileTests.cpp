/*
 * Pins down the small value types behind a meeting's saved context: the profile with its byte
 * limits, the pieces of evidence, and the text of the locked error. Profiles are built with
 * designated initialisers, then passed through validated() or through the JSON encoder and
 * decoder, and the outcome is compared with the input. The tests share no state.
 */
#include "MeetingBriefs/MeetingContextEvidence.h"
#include "MeetingBriefs/MeetingContextProfile.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(MeetingContextProfile, ValidationHoldsEachTextAndTheWholeRecordToItsByteLimit)
{
    // Counts repetitions of the unit, not bytes. The limits are in UTF-8 bytes, so 100 repetitions
    // of the two-byte letter are 200 bytes and pass a 240-byte limit, while 121 are 242 and fail.
    const auto text = [](qsizetype count, const char* unit = "a") { return QString(unit).repeated(count); };
    // Two limits apply: one for each field and one of 6000 bytes for the whole JSON. In the last
    // case 868 control characters at six bytes and 332 slashes at two make 5872, and keys, quotes
    // and revision add 131, giving 6003; with unescaped slashes it would be 5671 and pass.
    struct Case {
        const char* name;
        MeetingContextProfile profile;
        bool valid;
    } cases[] = {
        {"name of 240 bytes", {.name = text(240)}, true},
        {"name of 241 bytes", {.name = text(241)}, false},
        {"name of 100 two-byte characters", {.name = text(100, "\u00e9")}, true},
        {"name of 121 two-byte characters", {.name = text(121, "\u00e9")}, false},
        {"role of 241 bytes", {.role = text(241)}, false},
        {"organisation of 241 bytes", {.organization = text(241)}, false},
        {"responsibilities of 1200 bytes", {.responsibilities = text(1200)}, true},
        {"responsibilities of 1201 bytes", {.responsibilities = text(1201)}, false},
        {"preference of 600 bytes", {.prepPreference = text(600)}, true},
        {"preference of 601 bytes", {.prepPreference = text(601)}, false},
        // Within its field limit, but each control character takes six bytes in JSON.
        {"JSON over 6000 bytes through escapes", {.responsibilities = text(1200, "\x01")}, false},
        // 6003 bytes only because each "/" is written as "\/".
        {"JSON over 6000 bytes through escaped slashes", {.responsibilities = text(868, "\x01") + text(332, "/")}, false},
    };
    for (const auto& c : cases) {
        const auto result = c.profile.validated();
        EXPECT_EQ(bool(result), c.valid) << c.name;
        // Success must hand back the profile unchanged, neither trimmed nor cut, and any exceeded
        // limit gives the same budget error.
        if (result)
            EXPECT_EQ(*result, c.profile) << c.name;
        else
            EXPECT_EQ(result.error(), MeetingContextError::budget) << c.name;
    }
}

TEST(MeetingContextProfile, AnyTextMakesItNonEmptyButTheRevisionDoesNot)
{
    const MeetingContextProfile fresh;
    EXPECT_TRUE(fresh.isEmpty());
    // Two default profiles already differ in their revision, so emptiness cannot be decided by
    // comparing with a fresh profile.
    EXPECT_NE(fresh.revision, MeetingContextProfile().revision);
    for (QString MeetingContextProfile::*field : {&MeetingContextProfile::name, &MeetingContextProfile::role, &MeetingContextProfile::organization,
                                                  &MeetingContextProfile::responsibilities, &MeetingContextProfile::prepPreference}) {
        MeetingContextProfile profile;
        // A single space counts as text, because isEmpty() does not trim.
        profile.*field = " ";
        EXPECT_FALSE(profile.isEmpty());
    }
}

TEST(MeetingContextProfile, JsonNeedsEveryKeyAndEvidenceAKnownSource)
{
    const MeetingContextProfile profile{.name = "Ada", .role = "Lead"};
    const auto encoded = *json::encode(profile);
    // The expected text runs to the closing brace, so it fixes the key order, the upper-case
    // revision without braces, and that empty fields are still written.
    EXPECT_TRUE(encoded.starts_with(R"({"revision":")" + profile.revision.toString(QUuid::WithoutBraces).toUpper().toStdString()
                                    + R"(","name":"Ada","role":"Lead","organization":"","responsibilities":"","prepPreference":""})"));
    EXPECT_EQ(*json::decode<MeetingContextProfile>(encoded), profile);
    // Only prepPreference is absent here; a missing key is a decoding failure and is not read as
    // empty text.
    EXPECT_FALSE(json::decode<MeetingContextProfile>(
        R"({"revision":"BA7816BF-8F01-CFEA-4141-40DE5DAE2223","name":"","role":"","organization":"","responsibilities":""})"));

    const auto evidence = R"({"id":"BA7816BF-8F01-CFEA-4141-40DE5DAE2223","source":"%1","locator":"Invite","observedAt":12.5})";
    EXPECT_EQ(json::decode<MeetingContextEvidence>(QString(evidence).arg("connector").toStdString())->source,
              MeetingContextEvidence::Source::connector);
    // Source names match exactly: a capital letter, an unknown name and empty text each make the
    // whole piece of evidence unreadable.
    for (const char* source : {"User", "assistant", ""})
        EXPECT_FALSE(json::decode<MeetingContextEvidence>(QString(evidence).arg(source).toStdString())) << source;
}

TEST(MeetingContextEvidence, EachPieceHasItsOwnIdentity)
{
    const auto a = MeetingContextEvidence::make(MeetingContextEvidence::Source::calendar, "Invite", Instant{5});
    const auto b = MeetingContextEvidence::make(MeetingContextEvidence::Source::calendar, "Invite", Instant{5});
    // Equal arguments still give unequal evidence, so equality cannot be used to detect repeated
    // content.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.locator, "Invite");
}

TEST(MeetingContextError, TheLockedSentenceNamesTheLoginKeyring)
{
    EXPECT_EQ(errorDescription(MeetingContextError::locked),
              "Saved context is locked or unavailable. Check your login keyring, then retry. Pellmoor checks the existing key silently "
              "and preserves your saved data.");
}
