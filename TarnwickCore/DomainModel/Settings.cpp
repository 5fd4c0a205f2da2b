#include "DomainModel/Settings.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tarnwick {

namespace {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
T clamped(T value, T low, T high)
{
    return std::min(std::max(value, low), high);
}

} // namespace

void Settings::setHorizon(qint64 minutes)
{
    horizon = clamped<qint64>(minutes, TimelineHorizon::minimum, TimelineHorizon::maximum);
}

void Settings::setWorkStart(qint64 hour)
{
    workStart = clamped<qint64>(hour, 0, 22);
    workEnd = std::min<qint64>(std::max(workEnd, workStart + 1), 24);
}

void Settings::setWorkEnd(qint64 hour)
{
    workEnd = std::min<qint64>(std::max(hour, workStart + 1), 24);
}

void Settings::setWorkdayEndMinutes(qint64 minutes)
{
    workdayEndMinutes = clamped<qint64>(minutes, 0, 1439);
}

void Settings::setCurrentTimeShadowOpacity(double value)
{
    currentTimeShadowOpacity = std::isfinite(value) ? clamped(value, 0.0, 1.0) : 0.42;
}

void Settings::setCurrentTimeLineThickness(double value)
{
    currentTimeLineThickness = CurrentTimeReadability::thickness(value);
}

void Settings::setCurrentTimeShadowBlur(double value)
{
    currentTimeShadowBlur = CurrentTimeReadability::blur(value);
}

void Settings::setCurrentTimeGlowSpread(double value)
{
    currentTimeGlowSpread = CurrentTimeReadability::spread(value);
}

void Settings::applyLockedMarkerAppearance()
{
    currentTimeStyle = CurrentTimeStyle::leadingShadow;
    currentTimeShadowOpacity = 0.42;
    currentTimeLineThickness = 1.5;
    currentTimeShadowBlur = 10.0;
    currentTimeGlowSpread = 1.0;
    currentTimeAppearance = CurrentTimeAppearance();
}

void Settings::applySimplifiedPreferences()
{
    showCalendarNames = false;
    useEventColors = true;
    meetingTypeColors = true;
    horizon = std::min<qint64>(std::max<qint64>(horizon, 120), 720);
    compact = true;
    textScale = 1.0;
    appearance = Appearance::lightText;
    currentTimeAdaptiveContrast = true;
    nextDaysOverview = true;
    widgetVisible = true;
    positionLocked = false;
    fitDockHeight = true;
    rulesEnabled = false;
    contextRules.clear();
    // The illustration is either hidden or at its one fixed height.
    detailIllustrationHeight = detailIllustrationHeight > 0 ? 170.0 : 0.0;
}

void Settings::adoptPresentation(const Settings& other)
{
    width = other.width;
    textScale = other.textScale;
    eventFontSize = other.eventFontSize;
    eventBlockHeight = other.eventBlockHeight;
    eventCornerRadius = other.eventCornerRadius;
    eventGradient = other.eventGradient;
    meetingBlockStyle = other.meetingBlockStyle;
    eventTextSpacing = other.eventTextSpacing;
    widgetBackground = other.widgetBackground;
    currentTimeStyle = other.currentTimeStyle;
    timeRulerPosition = other.timeRulerPosition;
    currentTimeAppearance = other.currentTimeAppearance;
    currentTimeAdaptiveContrast = other.currentTimeAdaptiveContrast;
    showWorkdayEnd = other.showWorkdayEnd;
    eventShowTime = other.eventShowTime;
    eventShowContext = other.eventShowContext;
    timelineContextUseAI = other.timelineContextUseAI;
    horizon = other.horizon;
    dayMode = other.dayMode;
    nextDaysOverview = other.nextDaysOverview;
    workStart = other.workStart;
    workEnd = other.workEnd;
    compact = other.compact;
    showFooter = other.showFooter;
    appearance = other.appearance;
    alwaysOnTop = other.alwaysOnTop;
    positionLocked = other.positionLocked;
    fitDockHeight = other.fitDockHeight;
    placement = other.placement;
    widgetVisible = other.widgetVisible;
    detailPanelWidth = other.detailPanelWidth;
    detailIllustrationHeight = other.detailIllustrationHeight;
    eventIllustrationAI = other.eventIllustrationAI;

    hoverAppearance = other.hoverAppearance.bounded();
    setCurrentTimeShadowOpacity(other.currentTimeShadowOpacity);
    setCurrentTimeLineThickness(other.currentTimeLineThickness);
    setCurrentTimeShadowBlur(other.currentTimeShadowBlur);
    setCurrentTimeGlowSpread(other.currentTimeGlowSpread);
    setWorkdayEndMinutes(other.workdayEndMinutes);
}

void Settings::setCalendarEnabled(bool enabled, const QString& id, CalendarRole defaultRole)
{
    if (enabled) {
        const auto remembered = rememberedRoles.find(id);
        const bool useRemembered = remembered != rememberedRoles.end() && remembered->second != CalendarRole::disabled;
        roles.insert_or_assign(id, useRemembered ? remembered->second : defaultRole);
        return;
    }
    const auto current = roles.find(id);
    if (current != roles.end() && current->second != CalendarRole::disabled)
        rememberedRoles.insert_or_assign(id, current->second);
    roles.insert_or_assign(id, CalendarRole::disabled);
}

void Settings::setCalendarRole(CalendarRole role, const QString& id)
{
    roles.insert_or_assign(id, role);
    if (role != CalendarRole::disabled)
        rememberedRoles.insert_or_assign(id, role);
}

Settings Settings::sanitizedForStorage() const
{
    static const Settings defaults;
    Settings out = *this;
    forEachField([&](std::string_view, auto member) {
        using T = std::remove_cvref_t<decltype(out.*member)>;
        if constexpr (std::is_same_v<T, double>) {
            if (!std::isfinite(out.*member))
                out.*member = defaults.*member;
        }
    });
    const HoverAppearance hoverDefaults;
    for (auto field : {&HoverAppearance::borderWidth, &HoverAppearance::borderOpacity, &HoverAppearance::shadowRadius,
             &HoverAppearance::shadowSpread, &HoverAppearance::shadowOpacity, &HoverAppearance::shadowOffset,
             &HoverAppearance::glowRadius, &HoverAppearance::glowSpread, &HoverAppearance::glowOpacity}) {
        if (!std::isfinite(out.hoverAppearance.*field))
            out.hoverAppearance.*field = hoverDefaults.*field;
    }
    // A remembered position that cannot be written is no position: the
    // widget goes back to its default place.
    if (out.placement) {
        const auto& p = *out.placement;
        if (!std::isfinite(p.right) || !std::isfinite(p.bottom) || !std::isfinite(p.normalizedX) || !std::isfinite(p.normalizedY))
            out.placement.reset();
    }
    return out;
}

namespace SettingsStorage {

namespace {

// Any JSON number of that value: "8.0" is the number 8 as well.
bool isNumber(const json::Value& value, std::int64_t expected)
{
    return value.is_number() && value == expected;
}

// Older stored objects lack later revision keys; each rule is decided on the
// stored object, never on the merged one.
void migrate(const json::Value& stored, json::Value& merged)
{
    const bool empty = stored.empty();
    const auto has = [&](const char* key) { return stored.contains(key); };

    if (!empty && !has("workHoursRevision") && has("workStart") && has("workEnd") && isNumber(stored["workStart"], 8)
        && isNumber(stored["workEnd"], 19)) {
        merged["workStart"] = 9;
        merged["workEnd"] = 18;
    }
    if (!has("morningBriefEnabled")) {
        const bool prep = has("meetingPrepEnabled") && stored["meetingPrepEnabled"].is_boolean() ? stored["meetingPrepEnabled"].get<bool>() : true;
        merged["morningBriefEnabled"] = prep;
    }
    if (empty || !has("typographyRevision"))
        merged["timelineFont"] = "system";
    if (!empty && !has("markerDesignRevision") && has("currentTimeStyle") && stored["currentTimeStyle"] == "solidDot")
        merged["currentTimeStyle"] = "leadingShadow";
    if (empty || !has("resizeSetupCompleted"))
        merged["resizeSetupCompleted"] = true;
    // From before the context line: none beside the time, but the line when
    // the time was off too. A stored "Title only" (both off) stays as chosen.
    if (!empty && !has("eventShowContext") && has("eventShowTime"))
        merged["eventShowContext"] = stored["eventShowTime"] == false;
}

void normalize(Settings& s)
{
    s.setWorkStart(s.workStart);
    s.setHorizon(s.horizon);
    s.hoverAppearance = s.hoverAppearance.bounded();
    s.setCurrentTimeShadowOpacity(s.currentTimeShadowOpacity);
    s.setCurrentTimeLineThickness(s.currentTimeLineThickness);
    s.setCurrentTimeShadowBlur(s.currentTimeShadowBlur);
    s.setCurrentTimeGlowSpread(s.currentTimeGlowSpread);
    s.setWorkdayEndMinutes(s.workdayEndMinutes);
    s.morningBriefCutoffMinutes = clamped<qint64>(s.morningBriefCutoffMinutes, 0, Settings::latestMorningBriefCutoffMinutes);
    s.detailPanelWidth = clamped(std::isfinite(s.detailPanelWidth) ? s.detailPanelWidth : 480.0, 420.0, 720.0);
    s.detailIllustrationHeight = clamped(std::isfinite(s.detailIllustrationHeight) ? s.detailIllustrationHeight : 90.0, 0.0, 170.0);
    s.applySimplifiedPreferences();
}

SettingsReadBack unreadable(const QByteArray& stored, QString failure)
{
    // Unreadable settings must not silently turn sharing back on.
    Settings defaults;
    defaults.assistantEnabled = false;
    return SettingsReadBack{.settings = defaults, .unreadableData = stored, .failure = std::move(failure)};
}

} // namespace

SettingsReadBack read(const std::optional<QByteArray>& stored, const std::optional<QStringList>& confirmedMailingListEmails)
{
    SettingsReadBack result;
    if (stored) {
        const auto parsed = json::parse(std::string_view(stored->constData(), std::size_t(stored->size())));
        if (!parsed) {
            result = unreadable(*stored, parsed.error().description());
        } else if (!parsed->is_object()) {
            result = unreadable(*stored, QStringLiteral("The stored settings are not a JSON object."));
        } else {
            json::Value merged = json::toValue(Settings());
            for (const auto& [key, value] : parsed->items())
                merged[key] = value;
            migrate(*parsed, merged);
            auto decoded = json::fromValue<Settings>(merged);
            if (!decoded) {
                result = unreadable(*stored, decoded.error().description());
            } else {
                normalize(*decoded);
                result.settings = std::move(*decoded);
            }
        }
    }

    result.settings.applyLockedMarkerAppearance();
    if (confirmedMailingListEmails)
        result.settings.confirmedMailingListEmails = *confirmedMailingListEmails;
    return result;
}

Result<QByteArray, json::EncodeError> encode(const Settings& settings)
{
    auto text = json::encode(settings.sanitizedForStorage());
    if (!text)
        return Failure{text.error()};
    return QByteArray::fromStdString(*text);
}

} // namespace SettingsStorage

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<Settings>::encode(const Settings& value)
{
    ObjectWriter writer;
    Settings::forEachField([&](std::string_view key, auto member) {
        using T = std::remove_cvref_t<decltype(value.*member)>;
        if constexpr (IsOptional<T>::value)
            writer.optional(key, value.*member);
        else
            writer.field(key, value.*member);
    });
    return writer.take();
}

Settings Codec<Settings>::decode(const Node& node)
{
    node.requireObject();
    Settings value;
    Settings::forEachField([&](std::string_view key, auto member) {
        using T = std::remove_cvref_t<decltype(value.*member)>;
        if constexpr (IsOptional<T>::value)
            value.*member = node.optional<typename T::value_type>(key);
        else
            value.*member = node.required<T>(key);
    });
    return value;
}

} // namespace tarnwick::json
