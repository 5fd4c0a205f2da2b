#include "DomainModel/CalendarInfo.h"

#include "Support/Digest.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

CalendarInfo calendar(QString id, bool primary = false, std::optional<QString> accountID = QStringLiteral("acct"))
{
    return CalendarInfo{.id = id, .title = id, .account = "Work", .accountID = accountID, .color = "4A94EB", .isPrimary = primary};
}

} // namespace

TEST(CalendarInfo, ContextBindingHashesTheProviderAndAccount)
{
    EXPECT_EQ(calendar("a", false, std::nullopt).contextBinding("google"), std::nullopt);
    EXPECT_EQ(calendar("a", false, QString()).contextBinding("google"), std::nullopt);
    EXPECT_EQ(calendar("a").contextBinding(QString()), std::nullopt);

    EXPECT_EQ(calendar("a").contextBinding("google"), calendar("b").contextBinding("google"));
    EXPECT_NE(calendar("a").contextBinding("google"), calendar("a").contextBinding("apple"));
    EXPECT_TRUE(calendar("a").contextBinding("apple")->startsWith("apple:account-v2:"));

    // The slash is hashed in its escaped form, as the default encoder writes it.
    const auto expected = hexDigest(sha256(QByteArray(R"(["google","a\/b"])")));
    EXPECT_EQ(calendar("a", false, QStringLiteral("a/b")).contextBinding("google"), QStringLiteral("google:account-v2:") + expected);
    EXPECT_EQ(hexDigest(sha256(QByteArray("abc"))), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(InitialCalendarSelection, SeedsOnlyUntouchedRoleMaps)
{
    const std::vector<CalendarInfo> three{calendar("a"), calendar("b", true), calendar("c")};
    using R = CalendarRole;
    struct Case {
        const char* name;
        std::vector<CalendarInfo> calendars;
        CalendarRoles existing;
        bool primaryOnly;
        CalendarRoles expected;
    } cases[] = {
        {"primary only", three, {}, true, {{"a", R::disabled}, {"b", R::meeting}, {"c", R::disabled}}},
        {"all calendars", three, {}, false, {{"a", R::meeting}, {"b", R::meeting}, {"c", R::meeting}}},
        {"two primaries", {calendar("a", true), calendar("b", true)}, {}, true, {}},
        {"no primary", {calendar("a")}, {{"x", R::context}}, true, {{"x", R::context}}},
        {"already chosen", three, {{"a", R::context}}, false, {{"a", R::context}}},
        {"other calendars kept", three, {{"x", R::context}}, false,
            {{"a", R::meeting}, {"b", R::meeting}, {"c", R::meeting}, {"x", R::context}}},
        {"no calendars", {}, {{"x", R::context}}, false, {{"x", R::context}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InitialCalendarSelection::roles(c.calendars, c.existing, c.primaryOnly), c.expected) << c.name;
}
