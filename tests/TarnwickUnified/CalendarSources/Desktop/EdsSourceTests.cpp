/*
 * Checks how EdsSource turns the registry's key files into the fields a calendar reader uses.
 * parse() is given one identifier and one text, and whole structs are compared, so a field filled
 * in by mistake fails too. listed() works on the entries that EdsMessages::registryEntries takes
 * from a reply, so the second test runs that whole path from the GVariant value to the list of
 * sources.
 */
#include "CalendarSources/Desktop/EdsSource.h"

#include "CalendarSources/Desktop/EdsSupport.h"

#include "TestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(EdsSource, ReadsWhatACalendarReaderNeedsFromTheRegistrysKeyFile)
{
    struct Case {
        const char* behaviour;
        const char* keyFile;
        EdsSource expected;
    };
    // Fields left out of an expected value must have their defaults: a source with Enabled=true,
    // or without that key, equals one where .enabled is not named, and an empty Parent equals
    // none. The last two cases differ on purpose: a missing Color key gives #becedd, while a Color
    // of blanks gives no colour at all.
    const Case cases[] = {
        {"a calendar of an account, its name in the user's language",
            "[Data Source]\nDisplayName[de]=Persönlich\nDisplayName=Personal\nEnabled=true\nParent=local-stub\n\n"
            "[Calendar]\nBackendName=local\nColor=#becedd\nSelected=true\n",
            {.uid = "c", .displayName = QStringLiteral("Persönlich"), .parent = "local-stub",
                .calendar = EdsSource::Calendar{.backendName = "local", .color = QStringLiteral("#becedd")}}},
        {"an account switched off, signing in two ways",
            "[Data Source]\nDisplayName=Work\nEnabled=false\nParent=\n\n[Authentication]\nUser=ada@example.com\n\n"
            "[Collection]\nBackendName=none\nIdentity=ada@corp.example\n",
            {.uid = "c", .displayName = "Work", .enabled = false, .authenticationUser = QStringLiteral("ada@example.com"),
                .collectionIdentity = QStringLiteral("ada@corp.example")}},
        {"a mail identity written with a name, whose aliases are an address list with names, comments and a group",
            "[Data Source]\nDisplayName=Me\n\n[Mail Identity]\nAddress=Me <Me@Example.com>\n"
            "Aliases=\"Doe, Jo\" <JO@example.com>, bob@alias.example (Bob),  Team: t1@x.example, t2@y.example;\n",
            {.uid = "c", .displayName = "Me",
                .mailIdentity = EdsSource::MailIdentity{.address = "Me@Example.com",
                    .aliases = {"JO@example.com", "bob@alias.example", "t1@x.example", "t2@y.example"}}}},
        {"a calendar without a colour has the store's default, and nothing else",
            "[Data Source]\nDisplayName=Bare\n\n[Calendar]\nBackendName=caldav\n",
            {.uid = "c", .displayName = "Bare",
                .calendar = EdsSource::Calendar{.backendName = "caldav", .color = QStringLiteral("#becedd")}}},
        {"an empty colour is none",
            "[Data Source]\nDisplayName=Blank\n\n[Calendar]\nBackendName=local\nColor= \n",
            {.uid = "c", .displayName = "Blank", .calendar = EdsSource::Calendar{.backendName = "local"}}},
    };
    testing::ScopedEnvironment environment;
    // Makes the key file's DisplayName[de] win over the plain DisplayName in the first case. The
    // others have no translated name and fall back to the plain one.
    environment.set("LANGUAGE", "de");
    for (const Case& c : cases) {
        const auto parsed = EdsSource::parse(QStringLiteral("c"), c.keyFile);
        ASSERT_TRUE(parsed.has_value()) << c.behaviour;
        EXPECT_EQ(*parsed, c.expected) << c.behaviour;
    }
    // Text in front of the first group and a header without its closing bracket make the key file
    // invalid, and the answer is then no source instead of an empty one.
    EXPECT_FALSE(EdsSource::parse(QStringLiteral("c"), "not a key file\n[unclosed").has_value());
}

// In the reply below, the doubled backslashes leave \n for GVariant's own parser, which turns it
// into the line breaks the key file needs.
TEST(EdsSource, TheRegistrysListNamesEachSourceOnceAndSkipsObjectsThatAreNoSource)
{
    // Two objects with one identifier, as a registry that misbehaves may
    // publish them; an object of another kind; one without a key file.
    const eds::VariantPtr reply(g_variant_ref_sink(g_variant_parse(G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
        "({objectpath '/S/1': {'org.gnome.evolution.dataserver.Source': {'UID': <'work'>, "
        "    'Data': <'[Data Source]\\nDisplayName=Work\\n\\n[Calendar]\\nBackendName=caldav\\n'>}},"
        "  '/S/2': {'org.gnome.evolution.dataserver.Source': {'UID': <'home'>, 'Data': <'[Data Source]\\nDisplayName=Home\\n'>}},"
        "  '/S/3': {'org.gnome.evolution.dataserver.Source': {'UID': <'work'>, "
        "    'Data': <'[Data Source]\\nDisplayName=Work again\\n\\n[Calendar]\\nBackendName=caldav\\n'>}},"
        "  '/S/4': {'org.example.Other': {'UID': <'other'>, 'Data': <''>}},"
        "  '/S/5': {'org.gnome.evolution.dataserver.Source': {'UID': <'bare'>}}},)",
        nullptr, nullptr, nullptr)));
    ASSERT_TRUE(reply);
    const auto entries = EdsMessages::registryEntries(reply.get());
    ASSERT_TRUE(entries);
    std::vector<std::pair<QString, QString>> listed;
    for (const EdsSource& source : EdsSource::listed(*entries))
        listed.emplace_back(source.uid, source.displayName);
    // Of five objects two remain, in the reply's order. The first object with the identifier
    // "work" wins over "Work again", and "home" is listed although it has no calendar group.
    EXPECT_EQ(listed, (std::vector<std::pair<QString, QString>>{{"work", "Work"}, {"home", "Home"}}));
}

} // namespace
} // namespace tarnwick
