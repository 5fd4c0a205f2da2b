/*
 * Checks that settings survive a trip through JSON, that setters keep values in range and that
 * older or damaged saves are read sensibly. Two ways of reading are contrasted: strict decoding
 * rejects a missing key or an unknown enum value, while SettingsStorage::read fills in missing
 * keys, migrates old values and simplifies the result. Bytes that read can't make sense of are
 * handed back with a failure and with the assistant turned off. On the writing side,
 * SettingsStorage::encode replaces non-finite numbers so that a save still succeeds.
 */
#include "DomainModel/Settings.h"

#include "TestSupport/NotANumber.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::kNaN;

namespace {

// QByteArray(const char*) stops at the first NUL, so this helper suits plain literals only. The
// test with an embedded NUL calls read directly.
SettingsReadBack readBack(const char* stored, std::optional<QStringList> emails = std::nullopt)
{
    return SettingsStorage::read(QByteArray(stored), emails);
}

// What reading back always does to a decoded value.
Settings simplified(Settings s)
{
    s.applySimplifiedPreferences();
    s.applyLockedMarkerAppearance();
    return s;
}

} // namespace

TEST(Settings, DefaultsRoundTripWithEveryKeyButPlacement)
{
    const Settings defaults;
    const auto value = json::toValue(defaults);
    // Adding or removing a top-level stored setting means updating this count. An unset placement
    // is left out instead of being written as null, so it isn't among the 76.
    EXPECT_EQ(value.size(), 76u);
    EXPECT_FALSE(value.contains("placement"));
    EXPECT_EQ(value["contextRules"], "Focus Time\nHealthy lunch");
    EXPECT_EQ(value["appearance"], "Light Text");
    EXPECT_EQ(value["currentTimeAppearance"], json::Value::parse(R"({"values":{}})"));

    Settings withPlacement = defaults;
    withPlacement.placement = Placement{.screenID = "DP-1", .right = 12, .bottom = 4, .normalizedX = 0.5, .normalizedY = 0.25};
    withPlacement.roles = {{"cal", CalendarRole::context}};
    withPlacement.meetingCalendarContextChoices = {{"calendar-context-v1:x", MeetingContextSelection::work}};
    const auto text = json::encode(withPlacement);
    ASSERT_TRUE(text);
    EXPECT_EQ(*json::decode<Settings>(*text), withPlacement);
    EXPECT_EQ(*json::decode<Settings>(*json::encode(defaults)), defaults);
}

TEST(Settings, StrictDecodingFailsOnAnyBadKey)
{
    // Each case starts from a fresh, complete value with one thing wrong, so the reported error
    // can only come from that key.
    auto value = json::toValue(Settings());
    value.erase("widgetVisible");
    EXPECT_EQ(json::fromValue<Settings>(value).error().kind, json::DecodeError::Kind::MissingKey);
    value = json::toValue(Settings());
    value["hoverAppearance"].erase("glowTint");
    EXPECT_EQ(json::fromValue<Settings>(value).error().path, "hoverAppearance.glowTint");
    value = json::toValue(Settings());
    value["prepAssistant"] = "gemini";
    EXPECT_EQ(json::fromValue<Settings>(value).error().path, "prepAssistant");
}

TEST(Settings, Setters)
{
    Settings s;
    s.setHorizon(10);
    EXPECT_EQ(s.horizon, 30);
    s.setHorizon(2000);
    EXPECT_EQ(s.horizon, 1440);

    // The start stops at 22 and pushes the end to 23. Without the push, the default end of 18
    // would lie before the start.
    s.setWorkStart(23);
    EXPECT_EQ(s.workStart, 22);
    EXPECT_EQ(s.workEnd, 23);
    // Reset because the call above moved workEnd too. The next check needs the default end of 18
    // to show that a start of 0 leaves it alone.
    s = Settings();
    s.setWorkStart(-4);
    EXPECT_EQ(s.workStart, 0);
    EXPECT_EQ(s.workEnd, 18);
    s = Settings();
    s.setWorkEnd(5);
    EXPECT_EQ(s.workEnd, 10);
    s.setWorkEnd(30);
    EXPECT_EQ(s.workEnd, 24);

    // NaN compares false with both bounds, so a plain clamp could let it through. Here it ends as
    // 0.42, while finite input is limited to 0 to 1.
    s.setCurrentTimeShadowOpacity(kNaN);
    EXPECT_EQ(s.currentTimeShadowOpacity, 0.42);
    s.setCurrentTimeShadowOpacity(1.7);
    EXPECT_EQ(s.currentTimeShadowOpacity, 1.0);
    s.setCurrentTimeShadowOpacity(-0.2);
    EXPECT_EQ(s.currentTimeShadowOpacity, 0.0);

    s.applySimplifiedPreferences();
    EXPECT_FALSE(s.rulesEnabled);
    // "Title only" is a choice the settings offer: it stays.
    s.eventShowTime = false;
    s.eventShowContext = false;
    s.applySimplifiedPreferences();
    EXPECT_FALSE(s.eventShowContext);
    EXPECT_FALSE(s.eventShowTime);
}

TEST(Settings, DisablingAndEnablingACalendarRestoresItsRole)
{
    Settings s;
    s.setCalendarRole(CalendarRole::context, "work");
    // Disabling overwrites the entry in roles, so the earlier role has to be remembered elsewhere
    // for the next enable to find.
    s.setCalendarEnabled(false, "work", CalendarRole::meeting);
    EXPECT_EQ(s.roles["work"], CalendarRole::disabled);
    // The last argument is only a fallback: "work" returns to context although meeting is passed,
    // while "new" has no earlier role and takes meeting.
    s.setCalendarEnabled(true, "work", CalendarRole::meeting);
    EXPECT_EQ(s.roles["work"], CalendarRole::context);
    s.setCalendarEnabled(true, "new", CalendarRole::meeting);
    EXPECT_EQ(s.roles["new"], CalendarRole::meeting);
}

TEST(Settings, AdoptPresentationBoundsAndKeepsTheRest)
{
    Settings other;
    // Values are bounded as they are copied: shadow offset 40 becomes 6, line thickness 9 becomes
    // 4 and 5000 minutes becomes 1439, which is 23:59. A width of 512 arrives unchanged.
    other.width = 512;
    other.hoverAppearance.shadowOffset = 40;
    other.currentTimeLineThickness = 9;
    other.workdayEndMinutes = 5000;
    other.assistantEnabled = false;
    other.roles = {{"x", CalendarRole::meeting}};
    Settings s;
    s.adoptPresentation(other);
    EXPECT_EQ(s.width, 512);
    EXPECT_EQ(s.hoverAppearance.shadowOffset, 6);
    EXPECT_EQ(s.currentTimeLineThickness, 4);
    EXPECT_EQ(s.workdayEndMinutes, 1439);
    EXPECT_TRUE(s.assistantEnabled);
    EXPECT_TRUE(s.roles.empty());
}

TEST(SettingsStorage, ReadBackTable)
{
    // expect is a plain function pointer, so the lambdas below can't capture anything. They can
    // still call simplified because it is a free function.
    struct Case {
        const char* name;
        const char* stored;
        void (*expect)(const Settings&);
    } cases[] = {
        {"empty object", "{}", [](const Settings& s) {
             Settings expected = simplified(Settings());
             // Any stored object, even an empty one, sets this flag. With nothing stored it keeps
             // its default.
             expected.resizeSetupCompleted = true;
             EXPECT_EQ(s, expected);
         }},
        {"old work hours migrate", R"({"workStart":8,"workEnd":19})", [](const Settings& s) {
             // Without workHoursRevision the stored pair 8 and 19 becomes 9 and 18. The row with
             // revision 1 keeps the same pair.
             EXPECT_EQ(s.workStart, 9);
             EXPECT_EQ(s.workEnd, 18);
         }},
        {"old work hours written with fractions migrate", R"({"workStart":8.0,"workEnd":19.0})", [](const Settings& s) {
             EXPECT_EQ(s.workStart, 9);
             EXPECT_EQ(s.workEnd, 18);
         }},
        {"revised work hours stay", R"({"workHoursRevision":1,"workStart":8,"workEnd":19})", [](const Settings& s) {
             EXPECT_EQ(s.workStart, 8);
             EXPECT_EQ(s.workEnd, 19);
         }},
        {"morning brief follows meeting prep", R"({"meetingPrepEnabled":false})", [](const Settings& s) {
             EXPECT_FALSE(s.morningBriefEnabled);
         }},
        {"inter reads as system", R"({"typographyRevision":1,"timelineFont":"inter"})", [](const Settings& s) {
             EXPECT_EQ(s.timelineFont, TimelineFont::system);
         }},
        {"old unknown font replaced", R"({"timelineFont":"Futura"})", [](const Settings& s) {
             // Without typographyRevision an unknown font is tolerated and the object stays
             // readable. The same font with revision 1 makes the whole object unreadable, as a
             // later test shows.
             EXPECT_TRUE(s.assistantEnabled);
         }},
        {"triangle marker is locked", R"({"currentTimeStyle":"triangle"})", [](const Settings& s) {
             EXPECT_EQ(s.currentTimeStyle, CurrentTimeStyle::leadingShadow);
         }},
        {"horizon raised", R"({"horizon":60})", [](const Settings& s) { EXPECT_EQ(s.horizon, 120); }},
        {"horizon lowered", R"({"horizon":900})", [](const Settings& s) { EXPECT_EQ(s.horizon, 720); }},
        {"illustration snapped up", R"({"detailIllustrationHeight":40})", [](const Settings& s) { EXPECT_EQ(s.detailIllustrationHeight, 170); }},
        {"illustration hidden", R"({"detailIllustrationHeight":-3})", [](const Settings& s) { EXPECT_EQ(s.detailIllustrationHeight, 0); }},
        {"panel width clamped", R"({"detailPanelWidth":300})", [](const Settings& s) { EXPECT_EQ(s.detailPanelWidth, 420); }},
        {"cutoff clamped", R"({"morningBriefCutoffMinutes":900})", [](const Settings& s) { EXPECT_EQ(s.morningBriefCutoffMinutes, 600); }},
        {"time shown without context", R"({"eventShowTime":true})", [](const Settings& s) {
             // A missing eventShowContext becomes the opposite of eventShowTime: true gives false
             // here, and false gives true in the next row. A stored eventShowContext is kept.
             EXPECT_TRUE(s.eventShowTime);
             EXPECT_FALSE(s.eventShowContext);
         }},
        {"a label from before the context line keeps a second line", R"({"eventShowTime":false})", [](const Settings& s) {
             EXPECT_FALSE(s.eventShowTime);
             EXPECT_TRUE(s.eventShowContext);
         }},
        {"title only stays", R"({"eventShowTime":false,"eventShowContext":false})", [](const Settings& s) {
             EXPECT_FALSE(s.eventShowTime);
             EXPECT_FALSE(s.eventShowContext);
         }},
        {"stored values win", R"({"roles":{"a":"context"},"prepAssistant":"claude","calendarSource":"google"})", [](const Settings& s) {
             EXPECT_EQ(s.roles.at("a"), CalendarRole::context);
             EXPECT_EQ(s.prepAssistant, PrepAssistant::claude);
             EXPECT_EQ(s.calendarSource, QStringLiteral("google"));
             // The defaults hold two context rules, yet reading a stored object without that key
             // ends with none.
             EXPECT_TRUE(s.contextRules.isEmpty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readBack(c.stored);
        EXPECT_FALSE(result.recovered());
        c.expect(result.settings);
    }
}

TEST(SettingsStorage, NoStoredValueGivesTheDefaultsAndTheMailingLists)
{
    // With nothing stored, no migration or simplification takes place: the plain defaults come
    // back, context rules included, and only the passed addresses are filled in.
    const auto result = SettingsStorage::read(std::nullopt, QStringList{"team@example.com"});
    Settings expected;
    expected.confirmedMailingListEmails = {"team@example.com"};
    EXPECT_EQ(result.settings, expected);
    EXPECT_EQ(result.settings.contextRules, QStringLiteral("Focus Time\nHealthy lunch"));
    EXPECT_FALSE(result.recovered());
}

TEST(SettingsStorage, UnreadableSettingsPauseSharingAndAreKeptAside)
{
    // One bad key rejects the whole object, even when the rest is valid. The NUL is appended as a
    // single char because a C string would be cut at it and the JSON behind it would drop out of
    // the test.
    const QByteArray unreadable[] = {
        "{not json",
        "[1,2]",
        R"({"meetingBlockStyle":"neon","assistantEnabled":true})",
        R"({"typographyRevision":1,"timelineFont":"Futura"})",
        R"({"horizon":"long"})",
        // Bytes a reader could stop at or skip are not stored settings.
        QByteArray(R"({"horizon":120})") + '\0' + R"({"horizon":"long"})",
        "\xEF\xBB\xBF" R"({"horizon":120})",
        // Deep enough to exhaust the stack of whatever copies it.
        R"({"extra":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
    };
    for (const QByteArray& stored : unreadable) {
        // The deeply nested entry is over 200,000 bytes long, so only the first 80 go into the
        // failure message.
        SCOPED_TRACE(stored.left(80).toStdString());
        const auto result = SettingsStorage::read(stored, QStringList{"list@example.com"});
        ASSERT_TRUE(result.recovered());
        EXPECT_EQ(*result.unreadableData, stored);
        EXPECT_TRUE(result.failure.has_value());
        // Off even for the input that stores assistantEnabled as true, because no part of an
        // unreadable object is used.
        EXPECT_FALSE(result.settings.assistantEnabled);
        EXPECT_FALSE(result.settings.preparationEnabled());
        EXPECT_FALSE(result.settings.morningPreparationEnabled());
        EXPECT_EQ(result.settings.confirmedMailingListEmails, QStringList{"list@example.com"});
    }
}

TEST(SettingsStorage, NonFiniteValuesFallBackToDefaultsInsteadOfBlockingSaves)
{
    Settings s;
    // JSON has no form for NaN or infinity. The bad values sit at the top level, in a nested
    // object and in the optional placement, so each kind of place is covered.
    s.width = kNaN;
    s.meetingCostHourlyRateUSD = std::numeric_limits<double>::infinity();
    s.hoverAppearance.glowRadius = kNaN;
    s.placement = Placement{.screenID = "x", .right = kNaN, .bottom = 0};
    s.textScale = 1.25;
    const auto bytes = SettingsStorage::encode(s);
    ASSERT_TRUE(bytes);
    const auto decoded = json::decode<Settings>(bytes->toStdString());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 380.0);
    EXPECT_EQ(decoded->meetingCostHourlyRateUSD, 75.0);
    EXPECT_EQ(decoded->hoverAppearance.glowRadius, 8.0);
    // A placement with a non-finite coordinate is dropped whole, while a bad number elsewhere is
    // replaced on its own and the finite textScale is kept.
    EXPECT_EQ(decoded->placement, std::nullopt);
    EXPECT_EQ(decoded->textScale, 1.25);
}
