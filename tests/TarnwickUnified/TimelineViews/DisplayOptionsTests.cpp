/*
 * Checks how display options are worked out from two desktop keys and one environment variable. A
 * lookup function backed by a map stands in for the desktop in the first tests, and the last one
 * reads real settings held in memory. The variable, once set, replaces the desktop's answer
 * entirely, so tests of the desktop keys unset it first.
 */
#include "TimelineViews/DisplayOptions.h"

#include "TestSupport/MemorySettings.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/Skips.h"

#include <QMap>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The returned function keeps its own copy of the map, so it outlives the argument. Keys are
// joined as schema/key; a missing one gives no value, which differs from a key that holds an empty
// string.
SettingsLookup fakeSettings(QMap<QString, QString> values)
{
    return [values](const QString& schema, const QString& key) -> std::optional<QString> {
        const auto it = values.find(schema + u'/' + key);
        if (it == values.end())
            return std::nullopt;
        return *it;
    };
}

TEST(DisplayOptionsProvider, ReadsGnomeKeys)
{
    struct Case {
        QMap<QString, QString> values;
        DisplayOptions expected;
    };
    const QString animations = QStringLiteral("org.gnome.desktop.interface/enable-animations");
    const QString contrast = QStringLiteral("org.gnome.desktop.a11y.interface/high-contrast");
    // The animations key is inverted into reduced motion, and high contrast turns on two options
    // at once. A line break after the value is accepted, while an absent, empty or unreadable
    // value leaves the option off.
    const Case cases[] = {
        {{}, {}},
        {{{animations, "true\n"}, {contrast, "false\n"}}, {}},
        {{{animations, "false\n"}}, {.reduceMotion = true}},
        {{{contrast, "true\n"}}, {.increaseContrast = true, .reduceTransparency = true}},
        {{{animations, "'garbage'"}, {contrast, ""}}, {}},
    };
    testing::ScopedEnvironment env;
    env.unset("PELLMOOR_DISPLAY_OPTIONS");
    for (const auto& c : cases)
        EXPECT_EQ(DisplayOptionsProvider(fakeSettings(c.values)).current(), c.expected);
}

TEST(DisplayOptionsProvider, EnvironmentOverridesTheDesktop)
{
    const QMap<QString, QString> desktop{{QStringLiteral("org.gnome.desktop.interface/enable-animations"), "false"}};
    {
        testing::ScopedEnvironment env;
        env.set("PELLMOOR_DISPLAY_OPTIONS", "");
        // Animations are off in the fake desktop, yet reduced motion stays false: the empty
        // override means no options at all, not a fall back to the desktop.
        EXPECT_EQ(DisplayOptionsProvider(fakeSettings(desktop)).current(), DisplayOptions{});
    }
    {
        testing::ScopedEnvironment env;
        // The blank after the comma is ignored and so is the unknown word; the two known names
        // still count.
        env.set("PELLMOOR_DISPLAY_OPTIONS", "increase-contrast, reduce-transparency,bogus");
        EXPECT_EQ(DisplayOptionsProvider(fakeSettings(desktop)).current(),
                  (DisplayOptions{.increaseContrast = true, .reduceTransparency = true}));
    }
}

TEST(DisplayOptionsProvider, ReadsTheDesktopsOwnSettings)
{
    if (!testing::settingsInMemory())
        PELLMOOR_SKIP() << "writes the desktop's settings only where they are in memory (scripts/with-session.sh)";
    testing::ScopedEnvironment env;
    env.unset("PELLMOOR_DISPLAY_OPTIONS");
    // Has to come before the keys are written. Each check builds a new provider, so the later one
    // reads the keys afresh.
    EXPECT_EQ(DisplayOptionsProvider().current(), DisplayOptions{}) << "the installed defaults";
    testing::MemorySettingKey animations("org.gnome.desktop.interface", "enable-animations");
    testing::MemorySettingKey contrast("org.gnome.desktop.a11y.interface", "high-contrast");
    animations.set(false);
    contrast.set(true);
    EXPECT_EQ(DisplayOptionsProvider().current(),
        (DisplayOptions{.reduceMotion = true, .increaseContrast = true, .reduceTransparency = true}));
}

} // namespace
} // namespace tarnwick
