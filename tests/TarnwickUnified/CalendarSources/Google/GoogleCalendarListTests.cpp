/*
 * Tests how Google's calendar list answers become the calendars shown to the user. JSON is decoded
 * into records, keptCalendars filters them, accountID looks for the owned primary among those
 * kept, and calendars combines records, account and palette into titles, colors and flags.
 * accountBinding then derives a key from the finished calendars, or from the session when no
 * account is known.
 */
#include "CalendarSources/Google/GoogleCalendarList.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Reports a decoding error without ending the test and returns an empty T, so the comparisons that
// follow still run.
template <class T>
T decoded(const char* json)
{
    auto result = json::decode<T>(json);
    EXPECT_TRUE(result) << json << ": " << (result ? "" : result.error().description().toStdString());
    return result ? *result : T{};
}

GoogleCalendarRecord record(const char* json) { return decoded<GoogleCalendarRecord>(json); }

TEST(GoogleCalendarList, NormalizesHexColors)
{
    // "#" is stripped at both ends, in any number, and exactly six hex digits must remain, which
    // are then upper-cased. "##1A2B3C#" therefore passes, while "#fff" is not expanded and
    // "######" leaves nothing.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {QStringLiteral("#1a2b3c"), QStringLiteral("1A2B3C")},
        {QStringLiteral("##1A2B3C#"), QStringLiteral("1A2B3C")},
        {QStringLiteral("1a2b3c"), QStringLiteral("1A2B3C")},
        {QStringLiteral("#9fc6e7"), QStringLiteral("9FC6E7")},
        {QStringLiteral("#fff"), std::nullopt},
        {QStringLiteral("1a2b3g"), std::nullopt},
        {QStringLiteral("#1a2b3c4"), std::nullopt},
        {QStringLiteral("1a#2b3c"), std::nullopt}, // inner "#" stays, so seven characters
        {QStringLiteral("blue"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("######"), std::nullopt},
        {QString::fromUtf8("１ａ２ｂ３ｃ"), QString::fromUtf8("１Ａ２Ｂ３Ｃ")}, // fullwidth digits count
        {std::nullopt, std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(GoogleCalendarList::normalizedHexColor(input), expected) << input.value_or("absent").toStdString();
}

TEST(GoogleCalendarList, KeepsReadableCalendarsInOrder)
{
    // Only deleted calendars and the exact roles "none" and "freeBusyReader" are dropped. A
    // missing role (f), an unknown one (e) and one in different case (g) are kept, so a role not
    // listed here does not make a calendar vanish.
    const std::vector<GoogleCalendarRecord> records{
        record(R"({"id":"a","accessRole":"owner"})"),
        record(R"({"id":"b","deleted":true,"accessRole":"owner"})"),
        record(R"({"id":"c","accessRole":"none"})"),
        record(R"({"id":"d","accessRole":"freeBusyReader"})"),
        record(R"({"id":"e","accessRole":"freeBusy"})"),
        record(R"({"id":"f"})"),
        record(R"({"id":"g","accessRole":"FreeBusyReader","deleted":false})"),
        record(R"({"id":"h","accessRole":"reader"})"),
    };
    QStringList ids;
    for (const auto& kept : GoogleCalendarList::keptCalendars(records))
        ids.append(kept.id);
    EXPECT_EQ(ids, (QStringList{"a", "e", "f", "g", "h"}));
}

TEST(GoogleCalendarList, OwnedPrimaryNamesTheAccountAndBinding)
{
    // The primary stands second, so the account cannot simply be taken from the first record.
    const std::vector<GoogleCalendarRecord> kept{
        record(R"({"id":"team@group.calendar.google.com","summary":"Team","accessRole":"reader"})"),
        record(R"({"id":"ada@example.com","summary":"Ada","primary":true,"accessRole":"owner"})"),
    };
    const auto account = GoogleCalendarList::accountID(kept);
    EXPECT_EQ(account, QStringLiteral("ada@example.com"));
    const auto calendars = GoogleCalendarList::calendars(kept, account, {});
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[0].id, QStringLiteral("google:team@group.calendar.google.com"));
    EXPECT_EQ(calendars[0].account, QStringLiteral("Google Calendar"));
    // Each calendar carries the account of the signed-in user, including the team calendar whose
    // own id is a different address.
    EXPECT_EQ(calendars[0].accountID, account);
    EXPECT_FALSE(calendars[0].isPrimary);
    EXPECT_TRUE(calendars[1].isPrimary);
    EXPECT_EQ(calendars[1].accountID, account);
    EXPECT_EQ(calendars[0].accountAddress, account);
    EXPECT_EQ(calendars[1].accountAddress, account);
    EXPECT_FALSE(calendars[1].contextAccountHint);
    // With a known account the session text plays no part: the binding equals the one the calendar
    // itself yields.
    const auto binding = GoogleCalendarList::accountBinding(calendars, QStringLiteral("SESSION"));
    EXPECT_EQ(binding, calendars[0].contextBinding(QStringLiteral("google")));
    EXPECT_TRUE(binding.startsWith(QStringLiteral("google:account-v2:")));
}

TEST(GoogleCalendarList, UnclearPrimaryGivesNoAccount)
{
    // The account is only taken from exactly one calendar that is both primary and owned; each
    // pair breaks that in a different way.
    const char* lists[][2] = {
        // two primaries
        {R"({"id":"a@x","primary":true,"accessRole":"owner"})", R"({"id":"b@x","primary":true,"accessRole":"owner"})"},
        // a primary the user does not own
        {R"({"id":"a@x","primary":true,"accessRole":"reader"})", R"({"id":"b@x"})"},
        // no primary
        {R"({"id":"a@x","accessRole":"owner"})", R"({"id":"b@x","primary":false,"accessRole":"owner"})"},
    };
    for (const auto& list : lists) {
        const std::vector<GoogleCalendarRecord> kept{record(list[0]), record(list[1])};
        const auto account = GoogleCalendarList::accountID(kept);
        EXPECT_FALSE(account) << list[0];
        const auto calendars = GoogleCalendarList::calendars(kept, account, {});
        // With two primaries neither is marked, rather than the first one winning.
        EXPECT_FALSE(calendars[0].isPrimary || calendars[1].isPrimary) << list[0];
        // Without an account the binding falls back to the session, so data from separate sessions
        // is not joined under one unproven account.
        EXPECT_EQ(GoogleCalendarList::accountBinding(calendars, QStringLiteral("S-1")),
            QStringLiteral("google:unverified:S-1"));
    }
    // An owned primary with an empty id is primary but names no account.
    const std::vector<GoogleCalendarRecord> emptyID{record(R"({"id":"","primary":true,"accessRole":"owner"})")};
    EXPECT_FALSE(GoogleCalendarList::accountID(emptyID));
    // isPrimary is decided from the records and not from the account passed in, which is absent
    // here.
    EXPECT_TRUE(GoogleCalendarList::calendars(emptyID, std::nullopt, {})[0].isPrimary);
    EXPECT_EQ(GoogleCalendarList::accountBinding({}, QStringLiteral("S-2")), QStringLiteral("google:unverified:S-2"));
}

TEST(GoogleCalendarList, TitlesAndColorsFallBackInOrder)
{
    const auto palette = decoded<GooglePalette>(
        R"({"calendar":{"7":{"background":"#42d692","foreground":"#000"},"8":{"background":"bad"}},"event":{}})");
    // A title comes from summaryOverride, then summary, then a fixed text; an override that is
    // present but empty still wins, as in record 1. A color comes from backgroundColor, then the
    // palette entry for colorId, then 7B9FC2, and an unusable value moves on to the next step.
    // Record 2 has "blue", so entry 7 supplies 42D692; for record 3 entry 8 is unusable too, which
    // leaves the default.
    const std::vector<GoogleCalendarRecord> kept{
        record(R"({"id":"1","summary":"Team","summaryOverride":"","backgroundColor":"#9fc6e7"})"),
        record(R"({"id":"2","summary":"Team","backgroundColor":"blue","colorId":"7"})"),
        record(R"({"id":"3","backgroundColor":"blue","colorId":"8"})"),
        record(R"({"id":"4","colorId":"99","summaryOverride":"Mine"})"),
        record(R"({"id":"5"})"),
    };
    const auto calendars = GoogleCalendarList::calendars(kept, std::nullopt, palette);
    const std::pair<QString, QString> expected[] = {
        {"", "9FC6E7"},
        {"Team", "42D692"},
        {"Untitled calendar", "7B9FC2"},
        {"Mine", "7B9FC2"},
        {"Untitled calendar", "7B9FC2"},
    };
    // Must be fatal, because the loop indexes both lists by the same position.
    ASSERT_EQ(calendars.size(), std::size(expected));
    for (std::size_t i = 0; i < calendars.size(); ++i) {
        EXPECT_EQ(calendars[i].title, expected[i].first) << i;
        EXPECT_EQ(calendars[i].color, expected[i].second) << i;
    }
    // A record without colorId looks up the empty id.
    const auto emptyKeyed = decoded<GooglePalette>(R"({"calendar":{"":{"background":"#010203"}}})");
    EXPECT_EQ(GoogleCalendarList::calendars({record(R"({"id":"x"})")}, std::nullopt, emptyKeyed)[0].color,
        QStringLiteral("010203"));
}

TEST(GoogleCalendarList, LabelColorsKeepTheLastUsableColorPerLabel)
{
    // Label a appears twice and the later 00ff00 replaces ff0000. Labels b, c and d have no usable
    // color and get no entry at all, rather than a default.
    const auto detail = decoded<GoogleCalendarDetail>(R"({"labelProperties":{"eventLabels":[
        {"id":"a","backgroundColor":"#ff0000"},{"id":"b"},{"id":"a","backgroundColor":"00ff00"},
        {"id":"c","backgroundColor":"nope"},{"id":"d","backgroundColor":null,"name":"x"}]}})");
    EXPECT_EQ(GoogleCalendarList::labelColors(detail), (GoogleLabelColors{{"a", "00FF00"}}));
    // Both levels may be absent: no labelProperties, or one without eventLabels, gives an empty
    // map.
    EXPECT_TRUE(GoogleCalendarList::labelColors(decoded<GoogleCalendarDetail>("{}")).empty());
    EXPECT_TRUE(GoogleCalendarList::labelColors(decoded<GoogleCalendarDetail>(R"({"labelProperties":{}})")).empty());
}

TEST(GoogleCalendarRecords, MalformedAnswersFailWhole)
{
    // An id must be present and not null, since nothing else identifies the calendar.
    EXPECT_FALSE(json::decode<GoogleCalendarRecord>(R"({"summary":"no id"})"));
    EXPECT_FALSE(json::decode<GoogleCalendarRecord>(R"({"id":null})"));
    // Types are not converted: "yes" is no boolean, and a quoted "10" is no number. Even a fault
    // in a nested reminder refuses the whole record.
    EXPECT_FALSE(json::decode<GoogleCalendarRecord>(R"({"id":"a","primary":"yes"})"));
    EXPECT_FALSE(json::decode<GoogleCalendarRecord>(R"({"id":"a","defaultReminders":[{"minutes":"10"}]})"));
    // Within an entry, a palette color needs its background and a label needs its id, although the
    // lists holding them are optional.
    EXPECT_FALSE(json::decode<GooglePalette>(R"({"event":{"1":{"foreground":"#fff"}}})"));
    EXPECT_FALSE(json::decode<GoogleCalendarDetail>(R"({"labelProperties":{"eventLabels":[{"backgroundColor":"#fff"}]}})"));
    // A null optional field counts as absent and unknown keys are skipped, so new fields in the
    // answer do not break decoding.
    const auto tolerant = json::decode<GoogleCalendarRecord>(
        R"({"id":"a","summary":null,"unknown":{"deep":[1,2]},"defaultReminders":[{"method":"popup","minutes":10}]})");
    ASSERT_TRUE(tolerant);
    EXPECT_FALSE(tolerant->summary);
    EXPECT_EQ(tolerant->defaultReminders,
        (std::vector<GoogleReminder>{{.method = QStringLiteral("popup"), .minutes = 10}}));
}

} // namespace
} // namespace tarnwick
