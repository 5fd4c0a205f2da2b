#pragma once

#include "SettingsViews/SettingsServices.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace tarnwick {

class MorningShortcutModel;
class SettingsPersistence;
class TimelineContextSummaries;
class TimelineNavigation;
class SettingsSwitch;
class SettingsValueSlider;
struct HoverAppearance;
struct Settings;

// The Widget page (`widget`) and its sub-page (`widgetAppearance`): how far
// ahead the timeline looks, what meeting blocks say, width, display; and
// the details width, ruler, morning shortcut, block style and hover look.
class WidgetPage final : public QWidget {
    Q_OBJECT

public:
    // What the page changes beside the settings: the horizon, the tiles'
    // subtitle line and the morning shortcut, whose boundary follows its time.
    struct Model {
        SettingsPersistence& settings;
        TimelineNavigation& navigation;
        TimelineContextSummaries& subtitles;
        MorningShortcutModel& morningShortcut;
    };

    WidgetPage(Model model, const SettingsServices& services, SettingsPage page, SettingsServices::Navigate navigate,
        QWidget* parent = nullptr);

    // The hover slider rows in their order, with the field each one shows.
    struct HoverSlider {
        SettingsValueSlider* slider;
        double HoverAppearance::*field;
    };

    // Controls of the `widget` page; null on the other.
    SettingsValueSlider* horizonSlider() { return m_horizon; }
    QComboBox* meetingTextPicker() { return m_meetingText; }
    SettingsValueSlider* widthSlider() { return m_width; }
    SettingsSwitch* alwaysOnTopSwitch() { return m_alwaysOnTop; }
    QComboBox* displayPicker() { return m_display; }
    // Controls of the `widgetAppearance` page; null on the other.
    SettingsValueSlider* detailsWidthSlider() { return m_detailsWidth; }
    QComboBox* timeRulerPicker() { return m_timeRuler; }
    QTimeEdit* morningCutoffPicker() { return m_morningCutoff; }
    QComboBox* blockStylePicker() { return m_blockStyle; }
    QLabel* blockStyleSummary() { return m_blockStyleSummary; }
    QWidget* plainFillRows() { return m_plainFillRows; }
    SettingsValueSlider* fontSlider() { return m_font; }
    QComboBox* textSpacingPicker() { return m_textSpacing; }
    SettingsValueSlider* cornerSlider() { return m_corner; }
    SettingsValueSlider* gradientSlider() { return m_gradient; }
    SettingsSwitch* footerSwitch() { return m_footer; }
    const std::vector<HoverSlider>& hoverSliders() const { return m_hoverSliders; }
    QComboBox* glowTintPicker() { return m_glowTint; }
    QPushButton* resetHoverButton() { return m_resetHover; }

private:
    void buildWidgetSections(QLayout& column, const SettingsServices::Navigate& navigate);
    void buildAppearanceSections(QLayout& column, const SettingsServices::Navigate& navigate);
    void listScreens();
    void chooseDisplay(const QString& screenID);
    void refresh();
    void refreshWidgetSections(const Settings& settings);
    void refreshAppearanceSections(const Settings& settings);
    // Copies the settings, changes the copy and assigns it back.
    void write(const std::function<void(Settings&)>& change);

    Model m_model;
    std::function<void()> m_updatePlacement;

    SettingsValueSlider* m_horizon = nullptr;
    QComboBox* m_meetingText = nullptr;
    SettingsValueSlider* m_width = nullptr;
    SettingsSwitch* m_alwaysOnTop = nullptr;
    QComboBox* m_display = nullptr;

    SettingsValueSlider* m_detailsWidth = nullptr;
    QComboBox* m_timeRuler = nullptr;
    QTimeEdit* m_morningCutoff = nullptr;
    QComboBox* m_blockStyle = nullptr;
    QLabel* m_blockStyleSummary = nullptr;
    QWidget* m_plainFillRows = nullptr;
    SettingsValueSlider* m_font = nullptr;
    QComboBox* m_textSpacing = nullptr;
    SettingsValueSlider* m_corner = nullptr;
    SettingsValueSlider* m_gradient = nullptr;
    SettingsSwitch* m_footer = nullptr;
    std::vector<HoverSlider> m_hoverSliders;
    QComboBox* m_glowTint = nullptr;
    QPushButton* m_resetHover = nullptr;
};

} // namespace tarnwick
