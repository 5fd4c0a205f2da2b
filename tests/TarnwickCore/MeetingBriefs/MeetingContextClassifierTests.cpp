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
