/*
 * Pins down the stored form of context profiles, the raw names and messages of assistants and
 * failures, and the digests and cache keys built for prep. Profiles are encoded, altered one key
 * at a time and decoded, to show which changes the decoder refuses. The cache key tests vary one
 * input at a time against a common base key, so each difference can be traced to a single field.
 * Stored data depends on these strings, so renaming an enum case or changing a default label
 * breaks the tests here.
 */
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tarnwick;

TEST(ContextProfile, NewProfileFormAndRoundTrip)
{
    const ContextProfile profile;
    const auto value = json::toValue(profile);
    // Unset optionals leave no key at all, while the empty reviewInventory is still written as an
    // object because decoding requires it.
    for (const char* key : {"executableBookmark", "workBookmark", "runtimeHome", "runtimeHomeBookmark", "nativeProfile", "trustAcknowledgedAt", "checkedAt"})
        EXPECT_FALSE(value.contains(key)) << key;
    EXPECT_EQ(value["label"], "Work context");
    EXPECT_EQ(value["authMode"], "unknown");
    EXPECT_EQ(value["compatibilityRevision"], "prep-cli-v1");
    EXPECT_EQ(value["provider"], "codex");
    EXPECT_EQ(value["readiness"], "notConfigured");
    EXPECT_TRUE(value["reviewInventory"].is_object() && value["reviewInventory"].empty());
    EXPECT_EQ(value["configurationScopesReviewed"], false);
    EXPECT_EQ(*json::fromValue<ContextProfile>(value), profile);
}

TEST(ContextProfile, DecodingIsStrict)
{
    ContextProfile withDates;
    // The half second shows that fractions of a second are kept by the round trip.
    withDates.checkedAt = Instant{1000.5};
    // The explicit length fixes the array at two bytes, independent of any terminator.
    withDates.executableBookmark = QByteArray("\x01\x02", 2);
    withDates.sources = {SourcePolicy{"a", "s", {"t"}, "f", true, false, true, {"example.com"}}};
    const auto value = json::toValue(withDates);
    EXPECT_EQ(*json::fromValue<ContextProfile>(value), withDates);

    struct Case {
        const char* name;
        void (*change)(json::Value&);
        bool decodes;
    } cases[] = {
        {"no reviewInventory", [](json::Value& v) { v.erase("reviewInventory"); }, false},
        {"no checkedAt", [](json::Value& v) { v.erase("checkedAt"); }, true},
        {"provider in capitals", [](json::Value& v) { v["provider"] = "Codex"; }, false},
        {"unknown readiness", [](json::Value& v) { v["readiness"] = "ready"; }, false},
        {"source without approvedHosts", [](json::Value& v) { v["sources"][0].erase("approvedHosts"); }, false},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh copy of the full value, so one change cannot hide the
        // effect of the next.
        auto changed = value;
        c.change(changed);
        EXPECT_EQ(bool(json::fromValue<ContextProfile>(changed)), c.decodes) << c.name;
    }
    // The order of sources is part of equality: the same two policies swapped make a different
    // profile.
    auto reordered = withDates;
    reordered.sources.push_back(SourcePolicy{"b", "s", {}, "f", true, true, false, {}});
    auto swapped = reordered;
    std::swap(swapped.sources[0], swapped.sources[1]);
    EXPECT_NE(reordered, swapped);
}

TEST(ContextProfile, AssistantsAndFailures)
{
    // The vector comparison also fixes the order of the cases, not just their presence.
    EXPECT_EQ(allCases<PrepAssistant>(), (std::vector{PrepAssistant::apple, PrepAssistant::codex, PrepAssistant::claude}));
    EXPECT_EQ(enumTitle(PrepAssistant::apple), "On-device AI");
    EXPECT_EQ(enumTitle(PrepAssistant::codex), "OpenAI Codex");
    EXPECT_EQ(enumFromRaw<PrepAssistant>("none"), std::nullopt);

    EXPECT_EQ(enumFromRaw<AgentPrepFailure>("overflow"), AgentPrepFailure::overflow);
    // Raw names are matched with their case, so a capital letter gives no value rather than a near
    // match.
    EXPECT_EQ(enumFromRaw<AgentPrepFailure>("Overflow"), std::nullopt);
    // Encoding yields JSON text, hence the quotes around the raw name.
    EXPECT_EQ(*json::encode(AgentPrepFailure::safetyPaused), "\"safetyPaused\"");
    EXPECT_EQ(*json::decode<AgentPrepFailure>("\"quiet\""), AgentPrepFailure::quiet);
    const auto failures = allCases<AgentPrepFailure>();
    EXPECT_EQ(failures.size(), 18u);
    EXPECT_EQ(failures.back(), AgentPrepFailure::busy);
    // The set drops repeated texts, so 18 entries for 18 failures means no two failures share a
    // message. A new failure needs its own sentence, ending in a full stop, and new counts here.
    QSet<QString> sentences;
    for (const auto failure : failures) {
        const auto text = message(failure);
        EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << rawValue(failure);
        sentences.insert(text);
    }
    EXPECT_EQ(sentences.size(), 18);
}

TEST(PrepContract, DigestAndCacheKey)
{
    // The expected value is the well-known SHA-256 digest of "abc"; 32 bytes written in hex give
    // the 64 characters checked next, for empty input too.
    EXPECT_EQ(PrepContract::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(PrepContract::digest({}).size(), 64);

    Event event;
    event.id = QStringLiteral("e1");
    event.title = QStringLiteral("Sync");
    ContextProfile profile;
    using P = MeetingBriefReaderDocument::Participation;
    // Equal inputs must give an equal key or cached work would never be found again. A change of
    // participation, location or model must give another key, or a result made for other inputs
    // could be reused.
    const auto key = *PrepContract::key(event, QStringLiteral("binding"), profile, P::listener);
    EXPECT_EQ(key, *PrepContract::key(event, QStringLiteral("binding"), profile, P::listener));
    EXPECT_NE(key, *PrepContract::key(event, QStringLiteral("binding"), profile, P::owner));
    auto moved = event;
    moved.location = QStringLiteral("Room 2");
    EXPECT_NE(key, *PrepContract::key(moved, QStringLiteral("binding"), profile, P::listener));
    auto otherModel = profile;
    otherModel.model = QStringLiteral("gpt-5.1");
    EXPECT_NE(key, *PrepContract::key(event, QStringLiteral("binding"), otherModel, P::listener));
}

TEST(PrepContract, MissingResourceIsMalformed)
{
    EXPECT_EQ(PrepContract::resource(QStringLiteral("no-such-resource"), QStringLiteral("txt")).error(),
              PrepContract::ResourceError{AgentPrepFailure::malformed});
}
