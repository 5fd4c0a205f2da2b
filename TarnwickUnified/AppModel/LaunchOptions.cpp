/*
 * Reads settings given on the command line and lays them over the stored ones for this run.
 * fromArguments() fills an overlay whose empty fields leave their settings alone, and applyTo()
 * writes the filled ones. underlay() swaps launch values back for stored ones, while release()
 * forgets a launch value once the working setting has moved away from it.
 */
#include "AppModel/LaunchOptions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace tarnwick::LaunchOptions {

namespace {

// The C locale, whatever the process locale is; created once.
locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Bounds that ignore a not-a-number operand.
double clamped(double value, double low, double high)
{
    // A not-a-number value becomes the lower bound, because fmax returns its other operand:
    // "--width nan" gives 360.
    return std::fmin(std::fmax(value, low), high);
}

// Out of range is pulled in, unreadable is dropped: "--width 900" gives 800, "--width abc" gives
// nothing.
std::optional<double> clampedNumber(const QStringList& arguments, const char* flag, double low, double high)
{
    const auto text = argumentValue(arguments, QString::fromLatin1(flag));
    if (!text)
        return std::nullopt;
    const auto value = number(*text);
    if (!value)
        return std::nullopt;
    return clamped(*value, low, high);
}

// Applies, restores or releases one overlaid field.
template <class T>
void applyField(const std::optional<T>& launch, T& field)
{
    if (launch)
        field = *launch;
}

template <class T>
void underlayField(const std::optional<T>& launch, T& field, const T& stored)
{
    // With a launch width of 500 and a stored 400, a working 500 turns back into 400, but a
    // working 600 was changed since and stays.
    if (launch && field == *launch)
        field = stored;
}

template <class T>
void releaseField(std::optional<T>& launch, const T& field)
{
    // Once released, a setting moved from 500 to 600 and back to 500 counts as chosen, and
    // underlay() leaves it alone.
    if (launch && !(field == *launch))
        launch.reset();
}

} // namespace

std::optional<QString> argumentValue(const QStringList& arguments, const QString& flag)
{
    // The first occurrence of the flag counts, and a flag at the very end has no value.
    const auto index = arguments.indexOf(flag);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(index + 1);
}

std::optional<double> number(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading blanks and stop at a null byte, so both are refused beforehand.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())) || bytes.contains('\0'))
        return std::nullopt;
    char* end = nullptr;
    const double value = ::strtod_l(bytes.constData(), &end, cLocale());
    // The whole text must be used up: "12px" stops at "p" and is refused.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

Overlay Overlay::fromArguments(const QStringList& arguments)
{
    Overlay overlay;
    overlay.width = clampedNumber(arguments, "--width", 360, 800);
    overlay.eventFontSize = clampedNumber(arguments, "--event-font", 10, 22);
    overlay.eventBlockHeight = clampedNumber(arguments, "--block-height", 20, 52);
    // A missing switch leaves the field empty rather than setting the opposite, so the stored
    // choice holds.
    if (arguments.contains(QStringLiteral("--show-event-times")))
        overlay.eventShowTime = true;
    if (arguments.contains(QStringLiteral("--hide-footer")))
        overlay.showFooter = false;
    return overlay;
}

void Overlay::applyTo(Settings& settings) const
{
    applyField(width, settings.width);
    applyField(eventFontSize, settings.eventFontSize);
    applyField(eventBlockHeight, settings.eventBlockHeight);
    applyField(eventShowTime, settings.eventShowTime);
    applyField(showFooter, settings.showFooter);
}

Settings Overlay::underlay(Settings working, const Settings& stored) const
{
    underlayField(width, working.width, stored.width);
    underlayField(eventFontSize, working.eventFontSize, stored.eventFontSize);
    underlayField(eventBlockHeight, working.eventBlockHeight, stored.eventBlockHeight);
    underlayField(eventShowTime, working.eventShowTime, stored.eventShowTime);
    underlayField(showFooter, working.showFooter, stored.showFooter);
    return working;
}

void Overlay::release(const Settings& working)
{
    releaseField(width, working.width);
    releaseField(eventFontSize, working.eventFontSize);
    releaseField(eventBlockHeight, working.eventBlockHeight);
    releaseField(eventShowTime, working.eventShowTime);
    releaseField(showFooter, working.showFooter);
}

void apply(Settings& settings, const Overlay& overlay)
{
    // Set whatever the arguments say and not part of the overlay, so underlay() and release() do
    // not touch it.
    settings.widgetBackground = WidgetBackground::clearGlass;
    overlay.applyTo(settings);
}

} // namespace tarnwick::LaunchOptions
