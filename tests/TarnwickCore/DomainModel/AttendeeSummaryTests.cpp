#include "DomainModel/AttendeeSummary.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

Attendee person(QString id, std::optional<QString> email = std::nullopt)
{
    return Attendee{.id = id, .name = id, .email = email};
}

Attendee list(QString id, std::optional<QString> email, QList<Attendee> members = {})
{
    return Attendee{.id = id, .name = id, .email = email, .isGroup = true, .members = std::move(members)};
}

Attendee room(QString id)
{
    return Attendee{.id = id, .name = id, .isResource = true};
}

Attendee me(std::optional<bool> organizer)
{
    return Attendee{.id = "me", .name = "Me", .email = QStringLiteral("me@example.com"), .organizer = organizer, .isCurrentUser = true};
}

QStringList ids(const QList<Attendee>& attendees)
{
    QStringList out;
    for (const auto& a : attendees)
        out << a.id;
    return out;
}

} // namespace

TEST(AttendeeSummary, SortsGuestsIntoPeopleListsAndAvatarRow)
{
    struct Case {
        const char* name;
        QList<Attendee> guests;
        QStringList people;
        QStringList groups;
        QStringList visible;
        int additional;
        QString label;
    } cases[] = {
        {"empty", {}, {}, {}, {}, 0, "0 guests"},
        {"one person", {person("a")}, {"a"}, {}, {"a"}, 0, "1 guest"},
        {"same address twice, first form kept",
            {person("a", QStringLiteral("Ana@Example.com")), person("b", QStringLiteral("  ana@example.COM\n"))},
            {"a"}, {}, {"a"}, 0, "1 guest"},
        {"member copy of a direct guest dropped",
            {person("a", QStringLiteral("a@x.com")), list("team", QStringLiteral("team@x.com"), {person("a2", QStringLiteral("A@x.com")), person("b", QStringLiteral("b@x.com"))})},
            {"a", "b"}, {"team"}, {"a", "b", "team"}, 0, "2 people + 1 list"},
        {"non-group sharing a list's key counts as the list",
            {list("team", QStringLiteral("team@x.com")), person("alias", QStringLiteral("TEAM@x.com")), person("c")},
            {"c"}, {"team"}, {"c", "team"}, 0, "1 person + 1 list"},
        {"a later look-alike of a list guest is grouped too",
            {person("alias", QStringLiteral("team@x.com")), list("team", QStringLiteral("team@x.com"))},
            {}, {"alias"}, {"alias"}, 0, "0 people + 1 list"},
        {"nested list counted, its members not expanded",
            {list("outer", QStringLiteral("outer@x.com"), {list("inner", QStringLiteral("inner@x.com"), {person("deep")}), person("m")})},
            {"m"}, {"outer", "inner"}, {"m", "outer", "inner"}, 0, "1 person + 2 lists"},
        {"rooms count nowhere", {person("a"), room("r")}, {"a"}, {}, {"a"}, 0, "1 guest"},
        {"keyless guests never merge",
            {Attendee{.name = "x"}, Attendee{.name = "y"}, Attendee{.name = "z"}},
            {"", "", ""}, {}, {"", "", ""}, 0, "3 guests"},
        {"five people", {person("a"), person("b"), person("c"), person("d"), person("e")},
            {"a", "b", "c", "d", "e"}, {}, {"a", "b", "c", "d"}, 1, "5 guests"},
        {"four people and a list", {list("l", std::nullopt), person("a"), person("b"), person("c"), person("d")},
            {"a", "b", "c", "d"}, {"l"}, {"a", "b", "c", "d"}, 1, "4 people + 1 list"},
        {"one person two lists", {person("a"), list("l1", std::nullopt), list("l2", std::nullopt)},
            {"a"}, {"l1", "l2"}, {"a", "l1", "l2"}, 0, "1 person + 2 lists"},
    };
    for (const auto& c : cases) {
        const AttendeeSummary summary(c.guests);
        EXPECT_EQ(ids(summary.people()), c.people) << c.name;
        EXPECT_EQ(ids(summary.groups()), c.groups) << c.name;
        EXPECT_EQ(ids(summary.visible()), c.visible) << c.name;
        EXPECT_EQ(summary.additional(), c.additional) << c.name;
        EXPECT_EQ(summary.guestLabel(), c.label) << c.name;
        for (const auto& group : summary.groups())
            EXPECT_EQ(group.isGroup, true) << c.name;
    }
}

TEST(AttendeeSummary, GroupedLookAlikeKeepsItsOwnFieldsButIsMarkedAsGroup)
{
    const AttendeeSummary summary({list("team", QStringLiteral("team@x.com")), person("alias", QStringLiteral("team@x.com"))});
    ASSERT_EQ(summary.groups().size(), 1u);
    EXPECT_EQ(summary.groups()[0].id, "team"); // the alias is a repeat of the list's key
    const AttendeeSummary lookAlikeFirst({person("alias", QStringLiteral("team@x.com")), list("team", QStringLiteral("team@x.com"))});
    EXPECT_EQ(lookAlikeFirst.groups()[0], (Attendee{.id = "alias", .name = "alias", .email = QStringLiteral("team@x.com"), .isGroup = true}));
}

TEST(AttendeeSummary, PersonalBlockIsTheUserAlone)
{
    struct Case {
        const char* name;
        QList<Attendee> guests;
        bool expected;
    } cases[] = {
        {"organizer", {me(true)}, true},
        {"organizer unknown", {me(std::nullopt)}, true},
        {"organizer false", {me(false)}, false},
        {"another guest", {me(true), person("b")}, false},
        {"with a list", {me(true), list("l", std::nullopt)}, false},
        {"someone else alone", {person("b")}, false},
        {"empty", {}, false},
        {"user plus a room", {me(true), room("r")}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AttendeeSummary(c.guests).isPersonalBlock(), c.expected) << c.name;
}
