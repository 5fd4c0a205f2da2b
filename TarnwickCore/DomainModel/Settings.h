#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/CurrentTimeAppearance.h"
#include "DomainModel/MeetingContextDomain.h"
#include "DomainModel/PrepAssistant.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace tarnwick {

// The stored names of the calendar sources in `Settings::calendarSource`.
namespace CalendarSourceName {
inline const QString desktop = QStringLiteral("apple"); // the desktop's calendar store
inline const QString google = QStringLiteral("google");
} // namespace CalendarSourceName

// The one record of user choices. Plain assignment and decoding never clamp;
// the named setters and the stored-settings read-back do.
struct Settings {
    // The morning-brief shortcut beside the now line hides at 10:00 at the
    // latest, so the cutoff never goes past it.
    static constexpr qint64 latestMorningBriefCutoffMinutes = 600;

    bool assistantEnabled = true;
    HoverAppearance hoverAppearance;
    CalendarRoles roles;
    QStringList confirmedMailingListEmails;
    CalendarRoles rememberedRoles; // last role other than disabled, restored on re-enabling
    std::map<QString, QString> colorOverrides;
    QString calendarSource = QStringLiteral("apple"); // "google", or the desktop's calendar store
    bool meetingCostEnabled = false;
    qint64 meetingCostMinimumParticipants = 6;
    double meetingCostHourlyRateUSD = 75.0;
    bool useEventColors = true;
    bool meetingTypeColors = true;
    bool meetingTypeColorAI = false;
    std::map<QString, QString> meetingTypeColorRules;
    std::map<QString, QString> learnedMeetingTypeColors;
    bool showCalendarNames = false;
    bool showAllDay = true;
    bool pending = true;
    bool showDeclined = false;
    QString contextRules = QStringLiteral("Focus Time\nHealthy lunch");
    bool rulesEnabled = false;
    qint64 horizon = 240;
    bool dayMode = false;
    bool nextDaysOverview = true;
    qint64 workHoursRevision = 1;
    qint64 workStart = 9;
    qint64 workEnd = 18;
    bool showWorkdayEnd = true;
    qint64 workdayEndMinutes = 1080;
    qint64 morningBriefCutoffMinutes = latestMorningBriefCutoffMinutes;
    QStringList morningBriefHiddenDates;
    bool compact = true;
    bool showFooter = false;
    bool cameraPopover = false;
    double width = 380.0;
    double textScale = 1.0;
    double eventFontSize = 12.0;
    EventTextSpacing eventTextSpacing = EventTextSpacing::adaptive;
    double eventBlockHeight = 34.0;
    double eventCornerRadius = 7.0;
    double eventGradient = 0.10753676470588236;
    MeetingBlockStyle meetingBlockStyle = MeetingBlockStyle::luminous;
    TimelineFont timelineFont = TimelineFont::system;
    qint64 typographyRevision = 1;
    WidgetBackground widgetBackground = WidgetBackground::clearGlass;
    qint64 markerDesignRevision = 1;
    CurrentTimeStyle currentTimeStyle = CurrentTimeStyle::leadingShadow;
    double currentTimeShadowOpacity = 0.42;
    double currentTimeLineThickness = 1.5;
    double currentTimeShadowBlur = 10.0;
    double currentTimeGlowSpread = 1.0;
    CurrentTimeAppearance currentTimeAppearance;
    bool currentTimeAdaptiveContrast = true;
    TimeRulerPosition timeRulerPosition = TimeRulerPosition::bottom;
    bool eventShowTime = false;
    bool eventShowContext = true;
    bool timelineContextUseAI = false;
    bool adaptivePrepEnabled = true;
    PrepAssistant prepAssistant = PrepAssistant::codex;
    bool prepBackgroundNextTwo = false;
    bool meetingPrepEnabled = true;
    bool morningBriefEnabled = true;
    bool repeatClickOpensMeetingPrep = true;
    bool localMeetingContextEnabled = false;
    std::map<QString, MeetingContextDomain> meetingContextDomains;
    std::map<QString, MeetingContextSelection> meetingCalendarContextChoices;
    double detailPanelWidth = 480.0;
    double detailIllustrationHeight = 170.0;
    bool eventIllustrationAI = false;
    Appearance appearance = Appearance::lightText;
    bool alwaysOnTop = true;
    bool positionLocked = false;
    bool fitDockHeight = true;
    std::optional<Placement> placement; // the remembered position; absent: the default one
    bool onboardingSeen = false;
    bool resizeSetupCompleted = false;
    bool widgetVisible = true;

    bool operator==(const Settings&) const = default;

    bool preparationEnabled() const { return assistantEnabled && meetingPrepEnabled; }
    bool morningPreparationEnabled() const { return assistantEnabled && morningBriefEnabled; }
    bool assistantPreparationEnabled() const { return assistantEnabled && (meetingPrepEnabled || morningBriefEnabled); }

    void setHorizon(qint64 minutes);
    void setWorkStart(qint64 hour);
    void setWorkEnd(qint64 hour);
    void setWorkdayEndMinutes(qint64 minutes);
    void setCurrentTimeShadowOpacity(double value);
    void setCurrentTimeLineThickness(double value);
    void setCurrentTimeShadowBlur(double value);
    void setCurrentTimeGlowSpread(double value);
    void applyLockedMarkerAppearance();
    void applySimplifiedPreferences();
    void adoptPresentation(const Settings& other);
    void setCalendarEnabled(bool enabled, const QString& id, CalendarRole defaultRole);
    void setCalendarRole(CalendarRole role, const QString& id);

    // A copy whose non-finite reals are replaced by their defaults, so one bad
    // value can never block every later save.
    Settings sanitizedForStorage() const;

    // The fixed settings of verification and render runs (defined with the
    // demo fixtures).
    static const Settings& verificationFixture();

    // Visits every stored field in declared order as (key, member pointer).
    template <class F>
    static void forEachField(F&& visit);
};

// The outcome of reading stored settings back.
struct SettingsReadBack {
    Settings settings;
    // Present when stored settings existed but could not be read. The defaults
    // are then in force with assistant sharing paused, and these are the
    // stored bytes, to be kept aside rather than overwritten.
    std::optional<QByteArray> unreadableData;
    std::optional<QString> failure; // why they could not be read; with `unreadableData` only

    bool recovered() const { return unreadableData.has_value(); }
};

namespace SettingsStorage {

// Reads the stored "settings" value back: overlays it on the defaults, migrates
// older objects by their revision keys, decodes strictly, then bounds the
// result. Never fails towards the caller.
SettingsReadBack read(const std::optional<QByteArray>& stored, const std::optional<QStringList>& confirmedMailingListEmails);

// The bytes to store under "settings": declared key order, no pretty printing.
Result<QByteArray, json::EncodeError> encode(const Settings& settings);

} // namespace SettingsStorage

template <class F>
void Settings::forEachField(F&& visit)
{
    visit("assistantEnabled", &Settings::assistantEnabled);
    visit("hoverAppearance", &Settings::hoverAppearance);
    visit("roles", &Settings::roles);
    visit("confirmedMailingListEmails", &Settings::confirmedMailingListEmails);
    visit("rememberedRoles", &Settings::rememberedRoles);
    visit("colorOverrides", &Settings::colorOverrides);
    visit("calendarSource", &Settings::calendarSource);
    visit("meetingCostEnabled", &Settings::meetingCostEnabled);
    visit("meetingCostMinimumParticipants", &Settings::meetingCostMinimumParticipants);
    visit("meetingCostHourlyRateUSD", &Settings::meetingCostHourlyRateUSD);
    visit("useEventColors", &Settings::useEventColors);
    visit("meetingTypeColors", &Settings::meetingTypeColors);
    visit("meetingTypeColorAI", &Settings::meetingTypeColorAI);
    visit("meetingTypeColorRules", &Settings::meetingTypeColorRules);
    visit("learnedMeetingTypeColors", &Settings::learnedMeetingTypeColors);
    visit("showCalendarNames", &Settings::showCalendarNames);
    visit("showAllDay", &Settings::showAllDay);
    visit("pending", &Settings::pending);
    visit("showDeclined", &Settings::showDeclined);
    visit("contextRules", &Settings::contextRules);
    visit("rulesEnabled", &Settings::rulesEnabled);
    visit("horizon", &Settings::horizon);
    visit("dayMode", &Settings::dayMode);
    visit("nextDaysOverview", &Settings::nextDaysOverview);
    visit("workHoursRevision", &Settings::workHoursRevision);
    visit("workStart", &Settings::workStart);
    visit("workEnd", &Settings::workEnd);
    visit("showWorkdayEnd", &Settings::showWorkdayEnd);
    visit("workdayEndMinutes", &Settings::workdayEndMinutes);
    visit("morningBriefCutoffMinutes", &Settings::morningBriefCutoffMinutes);
    visit("morningBriefHiddenDates", &Settings::morningBriefHiddenDates);
    visit("compact", &Settings::compact);
    visit("showFooter", &Settings::showFooter);
    visit("cameraPopover", &Settings::cameraPopover);
    visit("width", &Settings::width);
    visit("textScale", &Settings::textScale);
    visit("eventFontSize", &Settings::eventFontSize);
    visit("eventTextSpacing", &Settings::eventTextSpacing);
    visit("eventBlockHeight", &Settings::eventBlockHeight);
    visit("eventCornerRadius", &Settings::eventCornerRadius);
    visit("eventGradient", &Settings::eventGradient);
    visit("meetingBlockStyle", &Settings::meetingBlockStyle);
    visit("timelineFont", &Settings::timelineFont);
    visit("typographyRevision", &Settings::typographyRevision);
    visit("widgetBackground", &Settings::widgetBackground);
    visit("markerDesignRevision", &Settings::markerDesignRevision);
    visit("currentTimeStyle", &Settings::currentTimeStyle);
    visit("currentTimeShadowOpacity", &Settings::currentTimeShadowOpacity);
    visit("currentTimeLineThickness", &Settings::currentTimeLineThickness);
    visit("currentTimeShadowBlur", &Settings::currentTimeShadowBlur);
    visit("currentTimeGlowSpread", &Settings::currentTimeGlowSpread);
    visit("currentTimeAppearance", &Settings::currentTimeAppearance);
    visit("currentTimeAdaptiveContrast", &Settings::currentTimeAdaptiveContrast);
    visit("timeRulerPosition", &Settings::timeRulerPosition);
    visit("eventShowTime", &Settings::eventShowTime);
    visit("eventShowContext", &Settings::eventShowContext);
    visit("timelineContextUseAI", &Settings::timelineContextUseAI);
    visit("adaptivePrepEnabled", &Settings::adaptivePrepEnabled);
    visit("prepAssistant", &Settings::prepAssistant);
    visit("prepBackgroundNextTwo", &Settings::prepBackgroundNextTwo);
    visit("meetingPrepEnabled", &Settings::meetingPrepEnabled);
    visit("morningBriefEnabled", &Settings::morningBriefEnabled);
    visit("repeatClickOpensMeetingPrep", &Settings::repeatClickOpensMeetingPrep);
    visit("localMeetingContextEnabled", &Settings::localMeetingContextEnabled);
    visit("meetingContextDomains", &Settings::meetingContextDomains);
    visit("meetingCalendarContextChoices", &Settings::meetingCalendarContextChoices);
    visit("detailPanelWidth", &Settings::detailPanelWidth);
    visit("detailIllustrationHeight", &Settings::detailIllustrationHeight);
    visit("eventIllustrationAI", &Settings::eventIllustrationAI);
    visit("appearance", &Settings::appearance);
    visit("alwaysOnTop", &Settings::alwaysOnTop);
    visit("positionLocked", &Settings::positionLocked);
    visit("fitDockHeight", &Settings::fitDockHeight);
    visit("placement", &Settings::placement);
    visit("onboardingSeen", &Settings::onboardingSeen);
    visit("resizeSetupCompleted", &Settings::resizeSetupCompleted);
    visit("widgetVisible", &Settings::widgetVisible);
}

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<Settings> {
    static Value encode(const Settings& value);
    static Settings decode(const Node& node);
};

} // namespace tarnwick::json
