/*
 * Builds the display options from one of two sources that are not mixed: the environment variable
 * when it is set, otherwise a lookup function that returns settings as text. Each call to
 * current() reads its source afresh and stores nothing, and a value that is absent or not
 * understood leaves its option off. The lookup is passed in, so a test can supply its own
 * function.
 */
#include "TimelineViews/DisplayOptions.h"

#include "Platform/DesktopSetting.h"

namespace tarnwick {

namespace {

constexpr const char* overrideVariable = "PELLMOOR_DISPLAY_OPTIONS";

std::optional<bool> readBool(const SettingsLookup& lookup, const QString& schema, const QString& key)
{
    const std::optional<QString> value = lookup(schema, key);
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed == u"true")
        return true;
    if (trimmed == u"false")
        return false;
    // Other spellings, such as "True" or "1", count as no answer, so the caller keeps its default
    // instead of taking them for false.
    return std::nullopt;
}

} // namespace

DisplayOptionsProvider::DisplayOptionsProvider(SettingsLookup lookup)
    : m_lookup(std::move(lookup))
{
}

DisplayOptions DisplayOptionsProvider::current() const
{
    // A variable set to an empty string still counts as set: all options are then off and the
    // lookup is not asked.
    if (qEnvironmentVariableIsSet(overrideVariable))
        return fromOverride(qEnvironmentVariable(overrideVariable));
    DisplayOptions options;
    // Calling an empty std::function would throw, so a provider built without a lookup answers
    // with the defaults.
    if (!m_lookup)
        return options;
    if (const auto animations = readBool(m_lookup, QStringLiteral("org.gnome.desktop.interface"),
                                         QStringLiteral("enable-animations")))
        options.reduceMotion = !*animations;
    if (const auto contrast = readBool(m_lookup, QStringLiteral("org.gnome.desktop.a11y.interface"),
                                       QStringLiteral("high-contrast"))) {
        options.increaseContrast = *contrast;
        options.reduceTransparency = *contrast;
    }
    return options;
}

DisplayOptions DisplayOptionsProvider::fromOverride(const QString& text)
{
    DisplayOptions options;
    for (const QString& word : text.split(u',', Qt::SkipEmptyParts)) {
        const QString option = word.trimmed();
        if (option == u"reduce-motion")
            options.reduceMotion = true;
        else if (option == u"increase-contrast")
            options.increaseContrast = true;
        else if (option == u"reduce-transparency")
            options.reduceTransparency = true;
    }
    return options;
}

SettingsLookup DisplayOptionsProvider::gsettingsLookup()
{
    return &DesktopSetting::read;
}

} // namespace tarnwick
