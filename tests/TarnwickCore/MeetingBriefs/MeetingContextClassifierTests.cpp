#include "MeetingBriefs/MeetingContextClassifier.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const CalendarInfo calendar{.id = "cal", .title = "Team", .account = "Acct", .accountID = "acct-id"};
const QString account = "acct";

MeetingContextClassification undetected()
{
    return MeetingContextClassifier::automatic(calendar, "apple");
}

} // namespace

TEST(MeetingContextClassifier, ContentIdentifiersAndCalendarKeys)
{
    EXPECT_EQ(MeetingContextPolicy::identifierText("abc"), "BA7816BF-8F01-CFEA-4141-40DE5DAE2223");
    EXPECT_EQ(MeetingContextPolicy::identifierText(""), "E3B0C442-98FC-1C14-9AFB-F4C8996FB924");

    // The identifier of "4:acctcal".
    EXPECT_EQ(MeetingContextClassifier::calendarKey(calendar, account), "calendar-context-v1:1DC8CE28-79F7-B7AE-068A-F1FDAEB940F5");
    EXPECT_NE(MeetingContextClassifier::calendarKey(calendar, "acct-2"), MeetingContextClassifier::calendarKey(calendar, account));
    EXPECT_NE(MeetingContextClassifier::calendarKey(CalendarInfo{.id = "c"}, "ab"),
        MeetingContextClassifier::calendarKey(CalendarInfo{.id = "bc"}, "a"));
}

TEST(MeetingContextClassifier, SavedCalendarChoiceThenSavedAccountChoiceThenDetection)
{
    const QString key = MeetingContextClassifier::calendarKey(calendar, account);
    const QString otherAccountsKey = MeetingContextClassifier::calendarKey(calendar, "someone-else");
    const auto saved = [](MeetingContextDomain domain, const char* reason) {
        return MeetingContextClassification{.domain = domain, .automatic = false, .reason = reason};
    };
    struct Case {
        const char* what;
        std::map<QString, MeetingContextSelection> calendarChoices;
        std::map<QString, MeetingContextDomain> accountChoices;
        MeetingContextClassification expected;
    } cases[] = {
        {"nothing saved", {}, {}, undetected()},
        {"calendar saved as work", {{key, MeetingContextSelection::work}}, {}, saved(MeetingContextDomain::work, "Saved calendar choice")},
        {"calendar choice wins over the account", {{key, MeetingContextSelection::personal}},
            {{account, MeetingContextDomain::work}}, saved(MeetingContextDomain::personal, "Saved calendar choice")},
        {"calendar saved as unassigned is still a saved choice", {{key, MeetingContextSelection::unassigned}},
            {{account, MeetingContextDomain::work}}, saved(MeetingContextDomain::unassigned, "Saved calendar choice")},
        {"calendar saved as automatic skips the account", {{key, MeetingContextSelection::automatic}},
            {{account, MeetingContextDomain::work}}, undetected()},
        {"account saved as personal", {}, {{account, MeetingContextDomain::personal}},
            saved(MeetingContextDomain::personal, "Saved account choice")},
        {"the same calendar of another account is another calendar", {{otherAccountsKey, MeetingContextSelection::work}},
            {{account, MeetingContextDomain::personal}}, saved(MeetingContextDomain::personal, "Saved account choice")},
        {"another account's choice", {}, {{"someone-else", MeetingContextDomain::work}}, undetected()},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.meetingCalendarContextChoices = c.calendarChoices;
        settings.meetingContextDomains = c.accountChoices;
        EXPECT_EQ(MeetingContextClassifier::resolve(calendar, "apple", account, settings), c.expected) << c.what;
    }
    EXPECT_TRUE(undetected().automatic);
    EXPECT_EQ(undetected().domain, MeetingContextDomain::unassigned);
}

TEST(MeetingContextClassifier, DetectionTakesTheFirstRuleThatSpeaks)
{
    const auto named = [](QString title, QString account, std::optional<QString> accountID = QStringLiteral("acct-id"),
                           std::optional<MeetingContextDomain> hint = std::nullopt) {
        return CalendarInfo{.id = "cal", .title = title, .account = account, .accountID = accountID, .contextAccountHint = hint};
    };
    using enum MeetingContextDomain;
    const QString longLocalPart(242, QLatin1Char('a'));
    struct Case {
        const char* what;
        const char* provider;
        CalendarInfo calendar;
        MeetingContextDomain domain;
        const char* reason;
    } cases[] = {
        {"work and personal words in the name", "apple", named("Work & Family", "Personal", std::nullopt, work), unassigned,
            "Calendar name is mixed; context stays isolated"},
        {"a folded German name", "apple", named("Pers\u00f6nlich", "Acct"), personal, "Detected from calendar name"},
        {"another folded German name", "apple", named("GESCH\u00c4FTLICH", "Acct"), work, "Detected from calendar name"},
        {"the name beats the account hint", "apple", named("Home", "Acct", {}, work), personal, "Detected from calendar name"},
        {"only whole words count", "apple", named("Homework", "Acct"), unassigned,
            "No clear calendar signal; context stays isolated"},
        {"an account hint", "apple", named("Team", "Office", {}, personal), personal, "Detected from calendar account source"},
        {"an unassigned hint passes on", "apple", named("Team", "Family", {}, unassigned), personal, "Detected from account name"},
        {"a mixed account name", "apple", named("Team", "Work and private"), unassigned, "Detected from account name"},
        {"an account address at a company, in capitals and spaces", "caldav", named("Team", "  Jane.Doe@Example.COM \n"), work,
            "Work inferred from account email domain"},
        {"an account address at a consumer provider", "caldav", named("Team", "jane@gmail.com"), personal,
            "Personal inferred from account email provider"},
        {"an address is not read as a name", "caldav", named("Team", "work@gmail.com"), personal,
            "Personal inferred from account email provider"},
        {"google reads the account id", "google", named("Team", "Jane", QStringLiteral("jane@corp.example")), work,
            "Work inferred from account email domain"},
        {"google without account id skips the account address", "google",
            named("family@hotmail.com", "jane@corp.example", std::nullopt), personal, "Inferred from calendar email domain"},
        {"a calendar named by a company address", "caldav", named("Team@Corp.Example", "Acct"), work,
            "Inferred from calendar email domain"},
        {"254 bytes are an address", "caldav", named("Team", longLocalPart + "@example.com"), work,
            "Work inferred from account email domain"},
        {"255 bytes are not", "caldav", named("Team", longLocalPart + "a@example.com"), unassigned,
            "No clear calendar signal; context stays isolated"},
        {"a domain without a dot is not an address", "caldav", named("jane@localhost", "jane@localhost"), unassigned,
            "No clear calendar signal; context stays isolated"},
        {"an address followed by another line", "caldav", named("Team", "jane@gmail.com\nx"),
            unassigned, "No clear calendar signal; context stays isolated"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingContextClassifier::automatic(c.calendar, c.provider),
            (MeetingContextClassification{.domain = c.domain, .automatic = true, .reason = c.reason}))
            << c.what;
    }
}
