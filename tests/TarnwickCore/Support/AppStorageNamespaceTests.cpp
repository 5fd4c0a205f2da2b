/*
 * Checks how a build identity decides where the application keeps its settings, data and logs. An
 * identity first yields a namespace or none, and that result then shapes storage keys and folder
 * names, with older fixed names used when there is none. The path tests set HOME and the XDG
 * variables before each group of calls, because the base folders are looked up at call time. The
 * last two tests guard the separation of builds and the independence of the compiled identity from
 * the environment.
 */
#include "Support/AppStorageNamespace.h"

#include "TestSupport/ScopedEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// These four identities cover the outcomes. A unified edition with an identifier uses that
// identifier, and without one it gets the fixed preview name. A missing or different edition gives
// no namespace, even when an identifier is present.
const BuildIdentity packaged{.edition = "unified", .identifier = "app.Vantorelmip.standard"};
const BuildIdentity preview{.edition = "unified", .identifier = std::nullopt};
const BuildIdentity legacy{.edition = std::nullopt, .identifier = "app.Vantorelmip.standard"};
const BuildIdentity otherEdition{.edition = "classic", .identifier = "app.Vantorelmip.standard"};

} // namespace

TEST(AppStorageNamespace, NamespaceFollowsARecognisedEdition)
{
    EXPECT_EQ(AppStorageNamespace::current(packaged), "app.Vantorelmip.standard");
    EXPECT_EQ(AppStorageNamespace::current(preview), "local.tarnwick.unified.preview");
    EXPECT_EQ(AppStorageNamespace::current(legacy), std::nullopt);
    EXPECT_EQ(AppStorageNamespace::current(otherEdition), std::nullopt);
    // The edition is matched with case, so a capital letter is enough to lose the namespace.
    EXPECT_EQ(AppStorageNamespace::current(BuildIdentity{.edition = "Unified"}), std::nullopt);

    // With a namespace, the key is prefixed by it and a dot. Without one, the key comes back
    // unchanged, so entries stored under the plain name can still be found.
    EXPECT_EQ(AppStorageNamespace::key("local.pellmoor.adaptive-history", packaged), "app.Vantorelmip.standard.local.pellmoor.adaptive-history");
    EXPECT_EQ(AppStorageNamespace::key("local.tarnwick.prep-encryption", legacy), "local.tarnwick.prep-encryption");
}

TEST(AppStorageNamespace, FoldersUnderTheXdgBaseFolders)
{
    tarnwick::testing::ScopedEnvironment environment;
    environment.set("HOME", "/home/ada");
    environment.set("XDG_DATA_HOME", "/data/ada");
    // The trailing slash is deliberate: the expected preferences paths below have a single
    // separator after the base folder.
    environment.set("XDG_CONFIG_HOME", "/config/ada/");

    EXPECT_EQ(AppStorageNamespace::applicationSupportPath("AdaptivePrep/adaptive-prep.sqlite", packaged),
        "/data/ada/app.Vantorelmip.standard/AdaptivePrep/adaptive-prep.sqlite");
    EXPECT_EQ(AppStorageNamespace::applicationSupportPath("assistant-call-guard.json", legacy),
        "/data/ada/Pellmoor Calendar/assistant-call-guard.json");
    EXPECT_EQ(AppStorageNamespace::meetingBriefsPath(packaged), "/data/ada/app.Vantorelmip.standard/MeetingBriefs");
    // Briefs have no fallback folder: without a namespace the result is empty, unlike the other
    // paths here, which then use an older name. Callers must handle that case.
    EXPECT_EQ(AppStorageNamespace::meetingBriefsPath(legacy), std::nullopt);
    // This path is built from HOME and ignores XDG_DATA_HOME, which is set to another folder at
    // this point.
    EXPECT_EQ(AppStorageNamespace::legacyLibraryPath(legacy), "/home/ada/Library/PellmoorCalendar");
    EXPECT_EQ(AppStorageNamespace::legacyLibraryPath(packaged), "/home/ada/Library/app.Vantorelmip.standard");
    EXPECT_EQ(AppStorageNamespace::preferencesPath(packaged), "/config/ada/app.Vantorelmip.standard.json");
    EXPECT_EQ(AppStorageNamespace::preferencesPath(legacy), "/config/ada/Pellmoor Calendar.json");

    // Unset, empty or relative base folders fall back to the defaults, read afresh.
    environment.unset("XDG_DATA_HOME");
    // The XDG rules require absolute paths, so a relative value counts as unset and the result
    // falls back to .config under HOME. A base folder remembered from the calls above would fail
    // here.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(AppStorageNamespace::applicationSupportRoot(preview), "/home/ada/.local/share/local.tarnwick.unified.preview");
    EXPECT_EQ(AppStorageNamespace::preferencesPath(preview), "/home/ada/.config/local.tarnwick.unified.preview.json");
    environment.set("XDG_DATA_HOME", "");
    EXPECT_EQ(AppStorageNamespace::applicationSupportRoot(legacy), "/home/ada/.local/share/Pellmoor Calendar");
}

TEST(AppStorageNamespace, TheLogsFolderIsUnderTheStateFolder)
{
    tarnwick::testing::ScopedEnvironment environment;
    environment.set("HOME", "/home/ada");
    environment.set("XDG_STATE_HOME", "/state/ada/");
    EXPECT_EQ(AppStorageNamespace::logsPath(packaged), "/state/ada/app.Vantorelmip.standard");
    // Without a namespace, the logs folder name has no space, unlike the data folder and
    // preferences file. The two spellings are not interchangeable.
    EXPECT_EQ(AppStorageNamespace::logsPath(legacy), "/state/ada/PellmoorCalendar");

    environment.set("XDG_STATE_HOME", "state");
    EXPECT_EQ(AppStorageNamespace::logsPath(preview), "/home/ada/.local/state/local.tarnwick.unified.preview");
    environment.unset("XDG_STATE_HOME");
    EXPECT_EQ(AppStorageNamespace::logsPath(legacy), "/home/ada/.local/state/PellmoorCalendar");
}

TEST(AppStorageNamespace, TwoBuildsNeverShareStorage)
{
    // Differs from the packaged identity in its identifier alone, so the edition cannot be what
    // keeps the two apart.
    const BuildIdentity beta{.edition = "unified", .identifier = "app.Vantorelmip.beta"};
    EXPECT_NE(AppStorageNamespace::applicationSupportRoot(packaged), AppStorageNamespace::applicationSupportRoot(beta));
    EXPECT_NE(AppStorageNamespace::preferencesPath(packaged), AppStorageNamespace::preferencesPath(beta));
    EXPECT_NE(AppStorageNamespace::preferencesPath(packaged), AppStorageNamespace::preferencesPath(preview));
    EXPECT_NE(AppStorageNamespace::key("k", packaged), AppStorageNamespace::key("k", beta));
}

TEST(AppStorageNamespace, TheCompiledIdentityIgnoresTheEnvironment)
{
    tarnwick::testing::ScopedEnvironment environment;
    environment.set("PELLMOOR_APP_ID", "app.someone.else");
    environment.set("PELLMOOR_EDITION", "classic");
    environment.set("TarnwickEdition", "classic");
    const auto compiled = BuildIdentity::compiled();
    EXPECT_EQ(compiled.edition, "unified");
    // The identifier depends on how the tests were built, so it is only required not to come from
    // the variable set above.
    EXPECT_NE(compiled.identifier, "app.someone.else");
    EXPECT_TRUE(AppStorageNamespace::current().has_value());
}
