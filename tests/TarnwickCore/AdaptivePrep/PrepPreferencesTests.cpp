#include "AdaptivePrep/PrepPreferences.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PrepPreferences, DefaultsOfANewRecord)
{
    const PrepPreferences p;
    EXPECT_EQ(p.scopeID, "");
    EXPECT_FALSE(p.revisionID.isNull());
    EXPECT_EQ(p.parentRevisionID, std::nullopt);
    EXPECT_EQ(p.lengthPreset, PrepLength::standard);
    EXPECT_EQ(p.questionCount, 3);
    EXPECT_EQ(p.questionStyle, "mixed");
    EXPECT_EQ(p.sectionOrder, (QStringList{"summary", "followups", "context", "questions", "sources", "limitations"}));
    EXPECT_TRUE(p.allowedAutomatic.empty());
    EXPECT_EQ(p.learningMode, PrepLearning::off);
    EXPECT_FALSE(p.paused);
    EXPECT_EQ(p.acceptedAt, std::nullopt);
    EXPECT_TRUE(p.consumedFeedback.empty());
    EXPECT_EQ(p.negativeAfterChange, 0);
    EXPECT_NE(PrepPreferences().revisionID, p.revisionID);
}

TEST(PreferencePatch, ApplyAcceptsOnlyItsValues)
{
    using P = PreferencePatch;
    QStringList reversed = PrepPreferences::defaultSectionOrder();
    std::reverse(reversed.begin(), reversed.end());
    QStringList repeated = PrepPreferences::defaultSectionOrder();
    repeated[5] = "summary";
    struct Case {
        const char* what;
        PreferencePatch patch;
        bool accepted;
    } cases[] = {
        {"detailed", {P::Length{PrepLength::detailed}}, true},
        {"0 questions", {P::Questions{0}}, false},
        {"1 question", {P::Questions{1}}, true},
        {"3 questions", {P::Questions{3}}, true},
        {"4 questions", {P::Questions{4}}, false},
        {"direct", {P::Style{"direct"}}, true},
        {"Mixed", {P::Style{"Mixed"}}, false},
        {"reversed order", {P::Order{reversed}}, true},
        {"five sections", {P::Order{reversed.mid(0, 5)}}, false},
        {"repeated section", {P::Order{repeated}}, false},
        {"seventh name", {P::Order{reversed + QStringList{"extra"}}}, false},
    };
    for (const auto& c : cases) {
        PrepPreferences preferences;
        preferences.parentRevisionID = QUuid::createUuid();
        const auto before = preferences;
        const auto result = c.patch.apply(preferences);
        EXPECT_EQ(bool(result), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(result.error(), AdaptiveError::invalidRecipe) << c.what;
            EXPECT_EQ(preferences, before) << c.what;
        } else {
            EXPECT_EQ(preferences.revisionID, before.revisionID) << c.what;
            EXPECT_EQ(preferences.parentRevisionID, before.parentRevisionID) << c.what;
        }
    }
    EXPECT_EQ(PreferencePatch{P::Order{reversed}}.field(), PreferenceField::sectionOrder);
    EXPECT_EQ(PreferencePatch{P::Questions{2}}.field(), PreferenceField::questionCount);
}

TEST(PreferencePatch, JsonIsTheCaseWithItsValueUnderUnderscoreZero)
{
    using P = PreferencePatch;
    struct Case {
        PreferencePatch patch;
        const char* bytes;
    } cases[] = {
        {{P::Length{PrepLength::short_}}, R"({"length":{"_0":"short"}})"},
        {{P::Questions{2}}, R"({"questions":{"_0":2}})"},
        {{P::Style{"coaching"}}, R"({"style":{"_0":"coaching"}})"},
        {{P::Order{{"a/b"}}}, R"({"order":{"_0":["a/b"]}})"},
        {{P::Questions{9}}, R"({"questions":{"_0":9}})"}, // values are checked on apply, not on decode
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.patch).value(), c.bytes);
        EXPECT_EQ(json::decode<PreferencePatch>(c.bytes).value(), c.patch) << c.bytes;
    }

    const auto two = json::decode<PreferencePatch>(R"({"length":{"_0":"short"},"style":{"_0":"direct"}})");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().kind, json::DecodeError::Kind::WrongType);
    EXPECT_EQ(two.error().detail, "Invalid number of keys found, expected one.");
    EXPECT_EQ(json::decode<PreferencePatch>(R"({"other":1})").error().detail, "Invalid number of keys found, expected one.");
    EXPECT_EQ(json::decode<PreferencePatch>(R"({"style":{"_0":"direct"},"note":1})").value(), (PreferencePatch{P::Style{"direct"}}));
    EXPECT_EQ(json::decode<PreferencePatch>(R"({"style":{}})").error().kind, json::DecodeError::Kind::MissingKey);
    EXPECT_EQ(json::decode<PreferencePatch>(R"({"questions":{"_0":"2"}})").error().kind, json::DecodeError::Kind::WrongType);
}

TEST(PrepPreferences, JsonRoundTripsWithOptionalKeysLeftOut)
{
    PrepPreferences p;
    p.scopeID = "series:s/1";
    p.allowedAutomatic = {PreferenceField::sectionOrder, PreferenceField::lengthPreset};
    p.consumedFeedback = {QUuid::createUuid(), QUuid::createUuid()};
    auto bytes = json::encode(p).value();
    EXPECT_EQ(bytes.find("acceptedAt"), std::string::npos);
    EXPECT_EQ(bytes.find("parentRevisionID"), std::string::npos);
    EXPECT_EQ(json::decode<PrepPreferences>(bytes).value(), p);

    p.acceptedAt = Instant{12.5};
    p.parentRevisionID = QUuid::createUuid();
    bytes = json::encode(p).value();
    EXPECT_EQ(json::encode(json::decode<PrepPreferences>(bytes).value()).value(), bytes);

    auto value = json::toValue(p);
    value["allowedAutomatic"] = {"sectionOrder", "lengthPreset", "sectionOrder"}; // any order, repeats read once
    EXPECT_EQ(json::fromValue<PrepPreferences>(value).value(), p);
    value["allowedAutomatic"] = {"tone"};
    EXPECT_FALSE(json::fromValue<PrepPreferences>(value));
    value = json::toValue(p);
    value.erase("paused");
    EXPECT_EQ(json::fromValue<PrepPreferences>(value).error().path, "paused");
}
