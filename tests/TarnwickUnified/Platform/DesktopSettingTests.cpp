/*
 * Checks that desktop settings are read as text for installed schemas and keys, and that unknown
 * ones give no value instead of ending the program.
 */
#include "Platform/DesktopSetting.h"

#include "TestSupport/MemorySettings.h"
#include "TestSupport/Skips.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(DesktopSetting, ReadsInstalledKeysAndNothingElse)
{
    if (!testing::settingsInMemory())
        PELLMOOR_SKIP() << "writes the desktop's settings only where they are in memory (scripts/with-session.sh)";
    testing::MemorySettingKey theme("org.gnome.desktop.interface", "gtk-theme");
    theme.set("High'Contrast");
    // The value comes back in GVariant's text form, quotes included. The apostrophe in the theme
    // name makes that form use double quotes, which a plain string comparison would miss.
    EXPECT_EQ(DesktopSetting::read(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme")),
        QStringLiteral("\"High'Contrast\""));
    const auto setting = DesktopSetting::open(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"));
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->boolean(), std::nullopt) << "a string is no boolean";

    // GIO would end the program on a schema it does not know.
    for (const auto& [schema, key] : {std::pair{"org.example.absent", "gtk-theme"}, std::pair{"org.gnome.desktop.interface", "no-such-key"}}) {
        // The first pair fails on the schema, the second on the key inside an installed schema.
        EXPECT_FALSE(DesktopSetting::open(QString::fromLatin1(schema), QString::fromLatin1(key))) << schema << " " << key;
        EXPECT_EQ(DesktopSetting::read(QString::fromLatin1(schema), QString::fromLatin1(key)), std::nullopt);
    }
}

} // namespace
} // namespace tarnwick
