#include "CalendarSources/Desktop/EdsSource.h"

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
        {"a mail identity whose aliases carry names, one with a comma in quotes",
            "[Data Source]\nDisplayName=Me\n\n[Mail Identity]\nAddress=Me@Example.com\n"
            "Aliases=\"Doe, Jo\" <JO@example.com>, jo@example.org,  Jo <jo@corp.example>\n",
            {.uid = "c", .displayName = "Me",
                .mailIdentity = EdsSource::MailIdentity{.address = "Me@Example.com",
                    .aliases = {"JO@example.com", "jo@example.org", "jo@corp.example"}}}},
        {"a calendar without a colour, and nothing else",
            "[Data Source]\nDisplayName=Bare\n\n[Calendar]\nBackendName=caldav\n",
            {.uid = "c", .displayName = "Bare", .calendar = EdsSource::Calendar{.backendName = "caldav"}}},
    };
    testing::ScopedEnvironment environment;
    environment.set("LANGUAGE", "de");
    for (const Case& c : cases) {
        const auto parsed = EdsSource::parse(QStringLiteral("c"), c.keyFile);
        ASSERT_TRUE(parsed.has_value()) << c.behaviour;
        EXPECT_EQ(*parsed, c.expected) << c.behaviour;
    }
    EXPECT_FALSE(EdsSource::parse(QStringLiteral("c"), "not a key file\n[unclosed").has_value());
}

} // namespace
} // namespace tarnwick
