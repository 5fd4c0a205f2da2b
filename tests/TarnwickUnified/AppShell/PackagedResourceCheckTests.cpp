#include "AppShell/PackagedResourceCheck.h"

#include "MeetingBriefs/BriefMeetingType.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PackagedResourceCheck, AShippedGoogleClientMustReadAndCarryNoTokens)
{
    const QByteArray client = R"("client_id":"123-abc.apps.googleusercontent.com","client_secret":"s")";
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // none: the build ships no client
        bool passes;
    } cases[] = {
        {"no client", std::nullopt, true},
        {"client", R"({"installed":{)" + client + "}}", true},
        {"refresh token in the client", R"({"installed":{)" + client + R"(,"refresh_token":"1//r"}})", false},
        {"access token beside it", R"({"installed":{)" + client + R"(},"access_token":"ya29"})", false},
        {"expiry", R"({"installed":{)" + client + R"(,"expiry":"2030-01-01T00:00:00Z"}})", false},
        {"web client", R"({"installed":{"client_id":"123-abc.example.com"}})", false},
        {"malformed", R"({"installed":)", false},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (c.file) {
            QFile file(folder.filePath("GoogleDesktopOAuth.json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        EXPECT_EQ(PackagedResourceCheck::googleClientPasses(ResourceBundle(folder.path())), c.passes) << c.name;
    }
}

TEST(PackagedResourceCheck, RecipesMustLoadWithExactlyTheExpectedIds)
{
    EXPECT_TRUE(PackagedResourceCheck::recipesPass(AdaptiveRecipeLibrary::load()));
    ASSERT_TRUE(AdaptiveRecipeLibrary::load());

    auto missing = *AdaptiveRecipeLibrary::load();
    missing.pop_back();
    EXPECT_FALSE(PackagedResourceCheck::recipesPass(missing));

    auto doubled = *AdaptiveRecipeLibrary::load();
    doubled.push_back(doubled.front());
    EXPECT_FALSE(PackagedResourceCheck::recipesPass(doubled));

    EXPECT_FALSE(PackagedResourceCheck::recipesPass(AdaptiveRecipeLibrary::load(QByteArray("[]"))));
}

TEST(PackagedResourceCheck, EachContractFileMustLoad)
{
    EXPECT_TRUE(PackagedResourceCheck::contractPasses());
    const QString files[] = {"brief.schema.json", "preparation-instructions.txt", "classifier-instructions.v1.txt", "synthetic-brief.json"};
    for (const QString& missing : files) {
        const auto loader = [&](const QString& name, const QString& extension) -> Result<QByteArray, PrepContract::ResourceError> {
            if (name + "." + extension == missing)
                return Failure{PrepContract::ResourceError{AgentPrepFailure::malformed}};
            return PrepContract::resource(name, extension);
        };
        EXPECT_FALSE(PackagedResourceCheck::contractPasses(loader)) << missing.toStdString();
    }
}

TEST(PackagedResourceCheck, EveryMeetingTypeNeedsEachPromptFamilyBesideTheHouseRules)
{
    const auto allPrompts = [](const QString& root) {
        QDir(root).mkpath(QStringLiteral("BriefPrompts"));
        QFile(root + QStringLiteral("/BriefPrompts/house_rules.md")).open(QIODevice::WriteOnly);
        for (const BriefMeetingType type : allCases<BriefMeetingType>()) {
            QDir(root).mkpath(QStringLiteral("BriefPrompts/") + rawText(type));
            for (const char* family : PackagedResourceCheck::promptFamilies)
                QFile(root + QStringLiteral("/BriefPrompts/") + rawText(type) + u'/' + QLatin1String(family) + QStringLiteral(".md"))
                    .open(QIODevice::WriteOnly);
        }
    };
    struct Case {
        const char* name;
        const char* removed; // none: the full set
        bool passes;
    } cases[] = {
        {"all present", nullptr, true},
        {"one calendar-only prompt missing", "BriefPrompts/focus_block/calendar_only.md", false},
        {"one native prompt missing", "BriefPrompts/one_on_one/native.md", false},
        {"no house rules", "BriefPrompts/house_rules.md", false},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        allPrompts(folder.path());
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(folder.filePath(QLatin1String(c.removed)))) << c.name;
        }
        EXPECT_EQ(PackagedResourceCheck::briefPromptsPass(ResourceBundle(folder.path())), c.passes) << c.name;
    }
    EXPECT_TRUE(PackagedResourceCheck::briefPromptsPass(CoreResources::bundle()));
}

TEST(PackagedResourceCheck, TheShippedResourcesPass)
{
    EXPECT_EQ(PackagedResourceCheck::run(), PackagedResourceCheck::Verdict::pass);
}
