/*
 * Checks how a guest row names a person and how a guest list is turned into rows. One part feeds
 * names and addresses through displayName(), readableName() and initials(); the other passes a
 * mixed list to make() and compares the resulting row ids, in order, as one string. The helpers
 * reduce a row or a row list to plain text, so a failure shows the whole difference at once. No
 * state is shared between the tests.
 */
#include "MeetingDetails/MeetingGuestRow.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Fills in just the fields that naming depends on; the fixed id has no bearing on the expected
// names.
QString shown(const char* name, std::optional<QString> email, std::optional<bool> isCurrentUser = std::nullopt)
{
    return MeetingGuestRow{.person = Attendee{.id = "x", .name = QString::fromUtf8(name), .email = std::move(email),
                               .isCurrentUser = isCurrentUser}}
        .displayName();
}

// Puts one id on a line and marks nested rows, so a single comparison covers order, ids and
// nesting.
std::string rowIDs(const std::vector<MeetingGuestRow>& rows)
{
    QStringList ids;
    for (const auto& row : rows)
        ids.append(row.id + (row.nested ? " (nested)" : ""));
    return ids.join(u'\n').toStdString();
}

} // namespace

TEST(MeetingGuestRow, DisplayNames)
{
    struct Case {
        const char* name;
        std::optional<QString> email;
        std::optional<bool> isCurrentUser;
        const char* shown;
    } cases[] = {
        {"", "first.last@example.com", {}, "First Last"},
        {" JANE_DOE@example.com ", "jane_doe@example.com", {}, "Jane Doe"},
        {"Jane_Doe", "jane_doe@example.com", {}, "Jane Doe"},
        {"jane_doe", "someone@example.com", {}, "Jane_doe"},
        {"McDonald", "m@example.com", {}, "McDonald"},
        {"ada lovelace", "ada@example.com", {}, "Ada Lovelace"},
        {"éMILE zola", std::nullopt, {}, "éMILE zola"},
        {"émile  zola\tjr", std::nullopt, {}, "Émile  Zola\tJr"},
        {"bob.smith@corp.example", "other@example.com", {}, "Bob Smith"},
        {"@", std::nullopt, {}, "@"},
        {"Boss", "boss@example.com", true, "You"},
        {"", std::nullopt, true, "You"},
        {"", std::nullopt, {}, ""},
        {"", "@example.com", {}, "Example Com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.name, c.email, c.isCurrentUser), c.shown) << c.name;
}

TEST(MeetingGuestRow, AGuestKnownOnlyByAddressIsNamedFromItsLocalPart)
{
    struct Case {
        const char* email;
        const char* shown;
        const char* initials;
    } cases[] = {
        {"ines.vartan@example.org", "Ines Vartan", "IV"},
        {"jane_doe@example.org", "Jane Doe", "JD"},
        {"mary-jane.watson@example.org", "Mary-jane Watson", "MW"},
        {"ines.vartan+calendar@example.org", "Ines Vartan+calendar", "IV"},
        {"r2d2@example.org", "R2d2", "R"},
        {"2fa.team@example.org", "2fa Team", "2T"},
        {"INES.VARTAN@EXAMPLE.ORG", "Ines Vartan", "IV"},
        {"иван.петров@example.org", "Иван Петров", "ИП"},
        {"émilie.dubois@example.org", "Émilie Dubois", "ÉD"},
        {"李雷@example.org", "李雷", "李"},
    };
    // Without a name, with the sources' placeholder, or with the address as
    // its name, the guest reads the same in every view.
    for (const char* name : {"", "Unnamed participant", "=address"}) {
        for (const auto& c : cases) {
            const QString email = QString::fromUtf8(c.email);
            // "=address" is a marker for this loop, not a name: it is swapped for the case's own
            // address.
            const Attendee guest{.name = qstrcmp(name, "=address") == 0 ? email : QString::fromUtf8(name), .email = email};
            EXPECT_EQ(MeetingGuestRow{.person = guest}.displayName(), QString::fromUtf8(c.shown)) << name << " " << c.email;
            EXPECT_EQ(MeetingGuestRow::initials(guest), QString::fromUtf8(c.initials)) << name << " " << c.email;
        }
    }
}

TEST(MeetingGuestRow, OnlyAGuestWithNeitherNameNorAddressStaysUnnamed)
{
    const Attendee unnamed{.name = "Unnamed participant"};
    EXPECT_EQ(MeetingGuestRow{.person = unnamed}.displayName(), "Unnamed participant");
    EXPECT_EQ(MeetingGuestRow::initials(unnamed), QString());
    // The user's avatar keeps the user's own letters, not those of "You".
    const Attendee me{.name = "dana ruiz", .email = "dana@example.org", .isCurrentUser = true};
    // Being the current user changes displayName() alone; readableName() and initials() still work
    // from "dana ruiz".
    EXPECT_EQ(MeetingGuestRow{.person = me}.displayName(), "You");
    EXPECT_EQ(MeetingGuestRow::readableName(me), "Dana Ruiz");
    EXPECT_EQ(MeetingGuestRow::initials(me), "DR");
}

TEST(MeetingGuestRow, PeopleFirstThenGroupsWithTheirMembers)
{
    const Attendee ana{.id = "a", .name = "Ana", .email = "ana@example.com"};
    const Attendee ben{.id = "b", .name = "Ben", .email = "ben@example.com"};
    // With neither id nor address there is nothing to recognise this guest by, so two copies count
    // as two people.
    const Attendee noKey{.name = "Guest"};
    const Attendee room{.id = "r", .name = "Room", .isResource = true};
    // The second Ben differs in id, case and a leading space, yet his address reduces to the same
    // key, so the group shows one Ben. The nested numbers 2 and 3 match the keyless members'
    // positions in this list, counting both Ben entries.
    const Attendee team{.id = "t", .name = "Team", .email = "team@example.com", .isGroup = true,
        .members = QList<Attendee>{ben, Attendee{.id = "b2", .name = "Ben", .email = " BEN@example.com"}, noKey, noKey}};
    const Attendee list{.name = "List", .isGroup = true};

    const auto rows = MeetingGuestRow::make({ana, ben, noKey, room, team, list});
    // Ben appears only under the group; guests without a key are never merged,
    // so the keyless members are people too and appear in both places.
    EXPECT_EQ(rowIDs(rows), "person:email:ana@example.com\n"
                            "person:anonymous:2\n"
                            "person:anonymous:3\n"
                            "person:anonymous:4\n"
                            "group:email:team@example.com\n"
                            "group:email:team@example.com/email:ben@example.com (nested)\n"
                            "group:email:team@example.com/anonymous:2 (nested)\n"
                            "group:email:team@example.com/anonymous:3 (nested)\n"
                            "group:anonymous:1");
    // Counting from zero, row 5 is the nested Ben, compared here with the first of his two
    // entries.
    EXPECT_TRUE(rows[5].person == ben);

    EXPECT_TRUE(MeetingGuestRow::make({}).empty());
    // Resources give no row, so a list of nothing but rooms comes out empty.
    EXPECT_TRUE(MeetingGuestRow::make({room, room}).empty());
}
