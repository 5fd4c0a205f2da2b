#include "AppShell/BundleChecks.h"

#include "AppModel/AppModel.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BundleChecks, StartUpPassesOnlyWithoutAccessRequestsOrReadsWhileUndetermined)
{
    const BuildIdentity localAgents{.edition = QStringLiteral("unified"), .localAgents = true};
    const BuildIdentity packagedWithoutAgents{.edition = QStringLiteral("unified"), .identifier = QStringLiteral("org.example.cal")};
    struct Case {
        const char* name;
        BundleChecks::StartModel start;
        BuildIdentity build;
        QStringList arguments;
        std::optional<QString> failure;
    } cases[] = {
        {"quiet start", [](AppModel&) {}, localAgents, {}, std::nullopt},
        {"development build with the local-agent flag", [](AppModel&) {}, {}, {"--local-agent-development"}, std::nullopt},
        {"start asks for access", [](AppModel& model) { (void)model.appleProvider().connect(); }, localAgents, {},
            QStringLiteral("the calendar source was asked for access during start-up.")},
        {"start reads", [](AppModel& model) { (void)model.appleProvider().read(Instant(), Instant()); }, localAgents, {},
            QStringLiteral("the calendar source was read while its permission was undetermined.")},
        {"packaged build without local agents", [](AppModel&) {}, packagedWithoutAgents, {},
            QStringLiteral("locally installed agents are not allowed.")},
    };
    for (const auto& c : cases) {
        const auto result = BundleChecks::packagedStartup(c.start, c.build, c.arguments);
        if (c.failure) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().description, *c.failure) << c.name;
        } else {
            EXPECT_TRUE(result) << c.name << ": " << result.error().description.toStdString();
        }
    }
}
