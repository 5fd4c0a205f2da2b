/*
 * Checks how a record id is derived from a cache key and how a legacy envelope travels through
 * JSON. The id tests compare parsed UUIDs or expect the corrupt error. The envelope tests encode a
 * value, decode it again and compare, then remove required keys one at a time.
 */
#include "PreparationContract/LegacyPrepEnvelope.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

ValidatedBrief legacyEnvelopeBrief()
{
    return ValidatedBrief{.observedCitationIDs = {"event"},
        .coverage = "event_only",
        .generatedAt = Instant::fromUnixSeconds(1741080600),
        .model = "Runtime default",
        .cacheKey = QString(64, u'c'),
        .expiresAt = Instant::fromUnixSeconds(1741080600 + ValidatedBrief::validitySeconds)};
}

} // namespace

TEST(LegacyRecordID, TheFirstThirtyTwoDigitsOfTheKeyInUuidGroups)
{
    struct Case {
        const char* name;
        QString key;
        std::optional<QString> expected; // none: corrupt
    };
    // The key has 64 digits, of which the first 32 make the id in groups of 8, 4, 4, 4 and 12. The
    // already hyphenated key fails because its first hyphen, at index 8, falls within those 32
    // characters.
    const QString digits = QStringLiteral("0123456789abcdef00112233445566778899aabbccddeeff0123456789abcdef");
    const Case cases[] = {
        {"a cache key", digits, QStringLiteral("01234567-89ab-cdef-0011-223344556677")},
        {"exactly thirty-two", digits.first(32), QStringLiteral("01234567-89ab-cdef-0011-223344556677")},
        {"capitals read alike", digits.toUpper(), QStringLiteral("01234567-89ab-cdef-0011-223344556677")},
        {"whatever follows the digits", digits.first(32) + QStringLiteral("-not-hex"),
         QStringLiteral("01234567-89ab-cdef-0011-223344556677")},
        {"the nil id", QString(64, u'0'), std::nullopt},
        {"thirty-one", digits.first(31), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"a letter past f", QStringLiteral("g") + digits.sliced(1), std::nullopt},
        {"already hyphenated", QStringLiteral("01234567-89ab-cdef-0011-223344556677"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = legacyRecordID(c.key);
        if (!c.expected) {
            ASSERT_FALSE(id) << c.name;
            EXPECT_EQ(id.error(), AdaptiveError::corrupt) << c.name;
            continue;
        }
        ASSERT_TRUE(id) << c.name;
        // Comparing QUuid values instead of text leaves the letter case of the digits out of the
        // result.
        EXPECT_EQ(*id, QUuid::fromString(*c.expected)) << c.name;
    }
}

TEST(LegacyPrepEnvelope, AQuarantinedEnvelopeLeavesTheOptionalKeysOut)
{
    const LegacyPrepEnvelope envelope{.brief = legacyEnvelopeBrief(), .quarantined = true};
    EXPECT_EQ(envelope.schemaVersion, QStringLiteral("tarnwick.prep.legacy.v2"));

    const auto value = json::toValue(envelope);
    std::vector<std::string> keys;
    for (auto entry = value.begin(); entry != value.end(); ++entry)
        keys.push_back(entry.key());
    // Unset optionals must be absent, not null. The order is checked too, so the JSON object has
    // to keep its keys in insertion order; sorted keys would put brief first.
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "brief", "quarantined"}));
    // If decoding fails, the default envelope stands in. It lacks the fixture's brief, so the
    // comparison fails instead of reading a missing result.
    EXPECT_EQ(json::fromValue<LegacyPrepEnvelope>(value).valueOr(LegacyPrepEnvelope()), envelope);
}

TEST(LegacyPrepEnvelope, EveryFieldRoundTripsAndThreeKeysAreRequired)
{
    const LegacyPrepEnvelope full{.brief = legacyEnvelopeBrief(),
        .scope = AdaptiveScope{.workspaceID = QUuid::createUuid(),
            .calendarBinding = "desktop:work",
            .occurrenceID = "occ-1",
            .participants = {"a@example.com"},
            .start = Instant::fromUnixSeconds(1741084200)},
        .recipeRevisionID = QUuid::createUuid(),
        .promptSnapshot = QStringLiteral("Prepare the meeting."),
        .quarantined = false};
    // Here the optional fields are set as well, so a field left out of either direction of the
    // conversion shows up as a difference.
    const auto value = json::toValue(full);
    EXPECT_EQ(json::fromValue<LegacyPrepEnvelope>(value).valueOr(LegacyPrepEnvelope()), full);

    for (const char* key : {"schemaVersion", "brief", "quarantined"}) {
        // Erasing from a fresh copy leaves exactly one key missing, so the error can be tied to
        // that key.
        auto missing = value;
        missing.erase(key);
        const auto decoded = json::fromValue<LegacyPrepEnvelope>(missing);
        ASSERT_FALSE(decoded) << key;
        EXPECT_EQ(decoded.error().kind, json::DecodeError::Kind::MissingKey) << key;
    }
}
