/*
 * Builds one of two settings pages, the widget's own or its appearance, and keeps the controls in
 * step with the stored settings. Most user edits go through write, which copies the settings,
 * changes the copy and hands it back; the horizon and the meeting text go to their own models
 * instead. In the other direction settingsChanged leads to refresh, which loads the stored values
 * into the controls. The constructor builds the controls first and refreshes last, since refresh
 * needs them to exist.
 */
#include "SettingsViews/WidgetPage.h"

#include "AppModel/MorningShortcutModel.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/TimelineContextSummaries.h"
#include "AppModel/TimelineNavigation.h"
#include "DomainModel/AppearanceOptions.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "SettingsViews/SettingsValueSlider.h"
#include "TimelineGeometry/MorningBrief.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// A control with its title before it, on one row.
QHBoxLayout* widgetPageLabelledRow(const QString& title, QWidget* control, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    QLabel* label = SettingsStyle::body(title, parent);
    // A screen reader names a picker by its label; its own name is its value.
    label->setBuddy(control);
    // The stretch gives spare width to the label, which leaves the control at the end of the row.
    row->addWidget(label, 1);
    row->addWidget(control);
    control->setAccessibleName(title);
    return row;
}

// A picker whose rows carry their values as item data; Tab reaches it.
QComboBox* widgetPagePicker(QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setFocusPolicy(Qt::StrongFocus);
    return picker;
}

// Selects the row holding exactly `value`; none when no row does.
void widgetPageSelectQuietly(QComboBox& picker, const QString& value)
{
    // Signals are blocked so that showing a stored value is not reported as a change. When
    // findData finds no row it returns -1, which clears the selection.
    const QSignalBlocker quiet(&picker);
    picker.setCurrentIndex(picker.findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The fraction is dropped, not rounded: 14.9 reads "14 pt".
QString widgetPagePoints(double value) { return QStringLiteral("%1 pt").arg(qint64(std::trunc(value))); }

struct WidgetPageHoverRow {
    const char* title;
    // A pointer to member names the number this row edits. One loop can then build the sliders and
    // another refresh them without a case for each field.
    double HoverAppearance::*field;
    double minimum;
    double maximum;
};

// The order here is the order on the page. The minimum also becomes the text at the slider's low
// end, so the shadow offset starts at "-6".
constexpr std::array widgetPageHoverRows{
    WidgetPageHoverRow{"Border thickness", &HoverAppearance::borderWidth, 0, 3},
    WidgetPageHoverRow{"Border opacity", &HoverAppearance::borderOpacity, 0, 1},
    WidgetPageHoverRow{"Shadow blur", &HoverAppearance::shadowRadius, 0, 16},
    WidgetPageHoverRow{"Shadow spread", &HoverAppearance::shadowSpread, 0, 4},
    WidgetPageHoverRow{"Shadow opacity", &HoverAppearance::shadowOpacity, 0, 1},
    WidgetPageHoverRow{"Shadow offset", &HoverAppearance::shadowOffset, -6, 6},
    WidgetPageHoverRow{"Glow blur", &HoverAppearance::glowRadius, 0, 16},
    WidgetPageHoverRow{"Glow spread", &HoverAppearance::glowSpread, 0, 4},
    WidgetPageHoverRow{"Glow opacity", &HoverAppearance::glowOpacity, 0, 1},
};

struct WidgetPageTint {
    const char* title;
    const char* hex;
};

// The hex text is what gets saved as the glow tint, and refresh looks for that exact text, case
// included. If a value is respelled here, settings saved with the old spelling select no row.
constexpr std::array widgetPageTints{
    WidgetPageTint{"Violet", "7E68D9"},
    WidgetPageTint{"Blue", "648FE1"},
    WidgetPageTint{"Event blue-green", "62B9BD"},
};

} // namespace

// From the services only the placement callback is kept. The navigate callback is not stored in
// the page either: the builders' button handlers hold their own copies, because this parameter
// ends with the constructor.
WidgetPage::WidgetPage(Model model, const SettingsServices& services, SettingsPage page,
    SettingsServices::Navigate navigate, QWidget* parent)
    : QWidget(parent), m_model(model), m_updatePlacement(services.updateWidgetPlacement)
{
    auto* column = new QVBoxLayout(this); // owned by the page
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Just one set of controls is made for each page, so code that touches them must first know
    // which set exists. refresh tells by m_horizon and m_detailsWidth.
    if (page == SettingsPage::widgetAppearance)
        buildAppearanceSections(*column, navigate);
    else
        buildWidgetSections(*column, navigate);
    // The stretch takes the spare height, so the groups stay together at the top.
    column->addStretch(1);
    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, &WidgetPage::refresh);
    // The first fill: until this call the controls show their construction defaults, not the
    // stored settings.
    refresh();
}

// Works on a full copy, so an edit to one field carries the others along unchanged. The change
// runs before this returns, which is why callers may capture their locals by reference in it.
void WidgetPage::write(const std::function<void(Settings&)>& change)
{
    Settings next = m_model.settings.settings();
    change(next);
    m_model.settings.setSettings(std::move(next));
}

void WidgetPage::buildWidgetSections(QLayout& column, const SettingsServices::Navigate& navigate)
{
    auto* view = new SettingsGroup(QStringLiteral("View"), this);
    m_horizon = new SettingsValueSlider(QStringLiteral("Show ahead"), {.minimum = 2, .maximum = 12, .step = 0.25},
        QStringLiteral("2 h"), view);
    view->add(m_horizon);
    view->add(SettingsStyle::caption(
        QStringLiteral("15 minutes of past context. Scroll the ruler to browse; Live returns to now."), view));
    column.addWidget(view);
    // The slider works in hours and the model in whole minutes: 2.25 h becomes 135.
    // refreshWidgetSections divides by 60 to come back.
    connect(m_horizon, &SettingsValueSlider::moved, this,
        [this](double hours) { m_model.navigation.setHorizon(qint64(std::trunc(hours * 60))); });

    auto* labels = new SettingsGroup(QStringLiteral("Meeting labels"), this);
    m_meetingText = widgetPagePicker(labels);
    m_meetingText->addItem(QStringLiteral("Title only"), QStringLiteral("title"));
    m_meetingText->addItem(QStringLiteral("Title + time"), QStringLiteral("time"));
    m_meetingText->addItem(QStringLiteral("Title + context"), QStringLiteral("context"));
    labels->add(widgetPageLabelledRow(QStringLiteral("Meeting text"), m_meetingText, labels));
    // activated fires for a choice made by the user and not for an index set in code, so refresh
    // can select a row without writing the setting again.
    connect(m_meetingText, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_model.subtitles.setSubtitleMode(m_meetingText->itemData(index).toString());
    });
    m_width = new SettingsValueSlider(QStringLiteral("Width"), {.minimum = 360, .maximum = 800, .step = 10}, {}, labels);
    labels->add(m_width);
    // The outer handler receives the new width and the inner change applies it to the copy that
    // write makes.
    connect(m_width, &SettingsValueSlider::moved, this,
        [this](double width) { write([width](Settings& s) { s.width = width; }); });
    auto* appearance = new QPushButton(QStringLiteral("Appearance settings…"), labels);
    labels->add(appearance);
    labels->content().setAlignment(appearance, Qt::AlignLeft);
    // The handler copies navigate, as the reference would dangle once the constructor has
    // returned. An empty callback makes the button do nothing.
    connect(appearance, &QPushButton::clicked, this, [navigate] {
        if (navigate)
            navigate(SettingsPage::widgetAppearance);
    });
    column.addWidget(labels);

    auto* position = new SettingsGroup(QStringLiteral("Position"), this);
    m_alwaysOnTop = new SettingsSwitch(QStringLiteral("Always on top"), SettingsSwitch::Title::visible, position);
    position->add(m_alwaysOnTop);
    // toggled fires on a change of state made in code as well as on a click, so
    // refreshWidgetSections uses setCheckedQuietly and not the plain setter.
    connect(m_alwaysOnTop, &QCheckBox::toggled, this,
        [this](bool on) { write([on](Settings& s) { s.alwaysOnTop = on; }); });
    m_display = widgetPagePicker(position);
    position->add(widgetPageLabelledRow(QStringLiteral("Display"), m_display, position));
    connect(m_display, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            chooseDisplay(m_display->itemData(index).toString());
    });
    column.addWidget(position);
    // The rows must be there before the constructor's refresh, which selects the one for the
    // current screen.
    listScreens();
    // Screens can come and go while the page is open. Rebuilding the list drops the selection, so
    // refresh has to follow to restore it. With this as the context object, the connections end
    // when the page is destroyed.
    for (auto signal : {&QGuiApplication::screenAdded, &QGuiApplication::screenRemoved})
        connect(qGuiApp, signal, this, [this] {
            listScreens();
            refresh();
        });
}

void WidgetPage::listScreens()
{
    // Clearing and adding rows moves the current index, and that is not a choice by the user.
    const QSignalBlocker quiet(m_display);
    m_display->clear();
    // The widget's placement names a screen by its name, as the placement
    // engine matches it; a screen without one still gets a row to choose.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QString name = screens[i]->name();
        // The row's data is the real name even when its title is the numbered one. Without a name,
        // the second screen shows as "Display 2" and carries an empty string.
        m_display->addItem(name.isEmpty() ? QStringLiteral("Display %1").arg(i + 1) : name, name);
    }
}

// Replaces the whole placement, so a position set before on any screen gives way to these fixed
// values.
void WidgetPage::chooseDisplay(const QString& screenID)
{
    write([&](Settings& s) {
        s.placement = Placement{.screenID = screenID, .right = 16, .bottom = 8, .normalizedX = 1, .normalizedY = 0};
    });
    // Runs after the write, so the new placement has been handed to the settings by the time the
    // callback is called. The callback may be empty.
    if (m_updatePlacement)
        m_updatePlacement();
}

void WidgetPage::buildAppearanceSections(QLayout& column, const SettingsServices::Navigate& navigate)
{
    auto* back = new QPushButton(QStringLiteral("Back to Widget"), this);
    connect(back, &QPushButton::clicked, this, [navigate] {
        if (navigate)
            navigate(SettingsPage::widget);
    });
    column.addWidget(back);
    column.setAlignment(back, Qt::AlignLeft);

    auto* look = new SettingsGroup(QStringLiteral("Appearance"), this);
    m_detailsWidth = new SettingsValueSlider(QStringLiteral("Event details width"),
        {.minimum = 420, .maximum = 720, .step = 10}, QStringLiteral("420"), look);
    look->add(m_detailsWidth);
    connect(m_detailsWidth, &SettingsValueSlider::moved, this,
        [this](double width) { write([width](Settings& s) { s.detailPanelWidth = width; }); });

    m_timeRuler = widgetPagePicker(look);
    // Each row pairs a readable title with the raw text of its case. The handler turns that text
    // back into the enum and writes nothing when it matches no case.
    for (TimeRulerPosition position : allCases<TimeRulerPosition>())
        m_timeRuler->addItem(enumTitle(position), rawText(position));
    look->add(widgetPageLabelledRow(QStringLiteral("Time ruler"), m_timeRuler, look));
    connect(m_timeRuler, &QComboBox::activated, this, [this](int index) {
        if (const auto position = enumFromRaw<TimeRulerPosition>(m_timeRuler->itemData(index).toString()))
            write([position](Settings& s) { s.timeRulerPosition = *position; });
    });

    m_morningCutoff = new QTimeEdit(look);
    m_morningCutoff->setDisplayFormat(QStringLiteral("HH:mm"));
    // Without keyboard tracking a typed time is reported once editing ends, so half-typed times
    // are not saved.
    m_morningCutoff->setKeyboardTracking(false);
    m_morningCutoff->setTimeRange(QTime(0, 0), QTime(0, 0).addSecs(MorningBrief::latestShortcutMinutes * 60));
    look->add(widgetPageLabelledRow(QStringLiteral("Morning brief shortcut until"), m_morningCutoff, look));
    // Connected after the range is set, so nothing that setup does to the time reaches the
    // settings.
    connect(m_morningCutoff, &QTimeEdit::timeChanged, this, [this](QTime time) {
        // Minutes since midnight: 09:30 gives 9 * 60 + 30 = 570. An invalid time counts as the
        // latest cutoff allowed.
        const qint64 cutoff = time.isValid()
            ? std::min<qint64>(time.hour() * 60 + time.minute(), MorningBrief::latestShortcutMinutes)
            : MorningBrief::latestShortcutMinutes;
        write([cutoff](Settings& s) { s.morningBriefCutoffMinutes = cutoff; });
        // Comes after the write, so the new cutoff has already been handed over when the shortcut
        // model updates.
        m_model.morningShortcut.update();
    });
    look->add(SettingsStyle::caption(
        QStringLiteral("The sunrise beside the now line opens Morning brief. It hides at this time (10:00 at the "
                       "latest), or when the first meeting starts if there is no unread brief. Morning brief remains "
                       "available from the tray menu throughout the day."),
        look));

    m_blockStyle = widgetPagePicker(look);
    for (MeetingBlockStyle style : allCases<MeetingBlockStyle>())
        m_blockStyle->addItem(enumTitle(style), rawText(style));
    look->add(widgetPageLabelledRow(QStringLiteral("Meeting background"), m_blockStyle, look));
    connect(m_blockStyle, &QComboBox::activated, this, [this](int index) {
        if (const auto style = enumFromRaw<MeetingBlockStyle>(m_blockStyle->itemData(index).toString()))
            write([style](Settings& s) { s.meetingBlockStyle = *style; });
    });
    m_blockStyleSummary = SettingsStyle::caption({}, look);
    look->add(m_blockStyleSummary);

    // Only the plain fills (Smooth, Grain) draw with these; the native tiles ignore them.
    m_plainFillRows = new QWidget(look);
    // One parent for these rows lets refreshAppearanceSections show or hide them with a single
    // setVisible.
    auto* plain = new QVBoxLayout(m_plainFillRows); // owned by the rows
    plain->setContentsMargins(0, 0, 0, 0);
    plain->setSpacing(10);
    m_font = new SettingsValueSlider(
        QStringLiteral("Event font"), {.minimum = 10, .maximum = 22, .step = 1}, QStringLiteral("10"), m_plainFillRows);
    plain->addWidget(m_font);
    connect(m_font, &SettingsValueSlider::moved, this,
        [this](double size) { write([size](Settings& s) { s.eventFontSize = size; }); });
    m_textSpacing = widgetPagePicker(m_plainFillRows);
    for (EventTextSpacing spacing : allCases<EventTextSpacing>())
        m_textSpacing->addItem(enumTitle(spacing), rawText(spacing));
    plain->addLayout(widgetPageLabelledRow(QStringLiteral("Text spacing"), m_textSpacing, m_plainFillRows));
    connect(m_textSpacing, &QComboBox::activated, this, [this](int index) {
        if (const auto spacing = enumFromRaw<EventTextSpacing>(m_textSpacing->itemData(index).toString()))
            write([spacing](Settings& s) { s.eventTextSpacing = *spacing; });
    });
    plain->addWidget(SettingsStyle::caption(QStringLiteral("Adaptive adjusts the inset to font size and available "
                                                           "width. Tight leaves more room for text; Roomy adds "
                                                           "breathing space."),
        m_plainFillRows));
    m_corner = new SettingsValueSlider(QStringLiteral("Rounded corners"), {.minimum = 2, .maximum = 12, .step = 1},
        QStringLiteral("2"), m_plainFillRows);
    plain->addWidget(m_corner);
    connect(m_corner, &SettingsValueSlider::moved, this,
        [this](double radius) { write([radius](Settings& s) { s.eventCornerRadius = radius; }); });
    m_gradient = new SettingsValueSlider(
        QStringLiteral("Gradient"), {.minimum = 0, .maximum = 1}, QStringLiteral("Flat"), m_plainFillRows);
    // This label is fixed, unlike the sliders whose upper label refreshAppearanceSections rewrites
    // to show the current value.
    m_gradient->setMaximumLabel(QStringLiteral("Soft"));
    plain->addWidget(m_gradient);
    connect(m_gradient, &SettingsValueSlider::moved, this,
        [this](double gradient) { write([gradient](Settings& s) { s.eventGradient = gradient; }); });
    look->add(m_plainFillRows);

    // Added to the group itself and not to m_plainFillRows, so it stays visible when those rows
    // are hidden.
    m_footer = new SettingsSwitch(QStringLiteral("Show bottom line"), SettingsSwitch::Title::visible, look);
    look->add(m_footer);
    connect(m_footer, &QCheckBox::toggled, this, [this](bool on) { write([on](Settings& s) { s.showFooter = on; }); });
    column.addWidget(look);

    auto* hover = new SettingsGroup(QStringLiteral("Meeting hover"), this);
    auto* box = new SettingsGroup(QStringLiteral("Border, shadow and glow"), hover);
    for (const WidgetPageHoverRow& row : widgetPageHoverRows) {
        auto* slider = new SettingsValueSlider(QString::fromUtf8(row.title),
            {.minimum = row.minimum, .maximum = row.maximum}, QString::number(row.minimum), box);
        box->add(slider);
        // Keeps the slider with its field, so refresh reads the same member that the handler below
        // writes.
        m_hoverSliders.push_back({slider, row.field});
        connect(slider, &SettingsValueSlider::moved, this,
            [this, field = row.field](double value) { write([&](Settings& s) { s.hoverAppearance.*field = value; }); });
    }
    m_glowTint = widgetPagePicker(box);
    for (const WidgetPageTint& tint : widgetPageTints)
        m_glowTint->addItem(QString::fromUtf8(tint.title), QString::fromLatin1(tint.hex));
    box->add(widgetPageLabelledRow(QStringLiteral("Glow tint"), m_glowTint, box));
    connect(m_glowTint, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            write([tint = m_glowTint->itemData(index).toString()](Settings& s) { s.hoverAppearance.glowTint = tint; });
    });
    m_resetHover = new QPushButton(QStringLiteral("Reset hover appearance"), box);
    box->add(m_resetHover);
    box->content().setAlignment(m_resetHover, Qt::AlignLeft);
    // A default-built HoverAppearance replaces the whole group of values, the glow tint included.
    // The other settings stay as they are.
    connect(m_resetHover, &QPushButton::clicked, this,
        [this] { write([](Settings& s) { s.hoverAppearance = HoverAppearance{}; }); });
    hover->add(box);
    column.addWidget(hover);
}

void WidgetPage::refresh()
{
    const Settings& settings = m_model.settings.settings();
    // These two checks keep refresh off the controls of the page that was not built.
    if (m_horizon)
        refreshWidgetSections(settings);
    if (m_detailsWidth)
        refreshAppearanceSections(settings);
}

void WidgetPage::refreshWidgetSections(const Settings& settings)
{
    // Stored minutes become hours: 150 gives 2.5. Dividing as a double keeps the quarter steps.
    m_horizon->setValueQuietly(double(settings.horizon) / 60);
    m_horizon->setMaximumLabel(TimelineHorizon::title(int(settings.horizon)));
    widgetPageSelectQuietly(*m_meetingText, m_model.subtitles.subtitleMode());
    m_width->setValueQuietly(settings.width);
    m_alwaysOnTop->setCheckedQuietly(settings.alwaysOnTop);
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a saved placement the primary screen's name is used, and an empty string when there
    // is no primary screen. A saved screen that is not in the list leaves the picker without a
    // selection.
    const QString screenID = settings.placement ? settings.placement->screenID : primary ? primary->name() : QString();
    widgetPageSelectQuietly(*m_display, screenID);
}

void WidgetPage::refreshAppearanceSections(const Settings& settings)
{
    m_detailsWidth->setValueQuietly(settings.detailPanelWidth);
    m_detailsWidth->setMaximumLabel(widgetPagePoints(settings.detailPanelWidth));
    widgetPageSelectQuietly(*m_timeRuler, rawText(settings.timeRulerPosition));
    {
        // setTime would emit timeChanged, whose handler writes the settings, so an unblocked
        // refresh could save a value the user never entered.
        const QSignalBlocker quiet(m_morningCutoff);
        // Brings a stored value outside the range to its nearest end for display only; the setting
        // itself is not changed. A cutoff of 570 becomes 34200 seconds, shown as 09:30.
        const qint64 cutoff = std::clamp<qint64>(settings.morningBriefCutoffMinutes, 0, MorningBrief::latestShortcutMinutes);
        m_morningCutoff->setTime(QTime(0, 0).addSecs(int(cutoff * 60)));
    }
    widgetPageSelectQuietly(*m_blockStyle, rawText(settings.meetingBlockStyle));
    m_blockStyleSummary->setText(summary(settings.meetingBlockStyle));
    // Hidden rows still get their values below, so they are up to date when a plain fill is chosen
    // again.
    m_plainFillRows->setVisible(!usesNativeTile(settings.meetingBlockStyle));
    m_font->setValueQuietly(settings.eventFontSize);
    m_font->setMaximumLabel(widgetPagePoints(settings.eventFontSize));
    widgetPageSelectQuietly(*m_textSpacing, rawText(settings.eventTextSpacing));
    m_corner->setValueQuietly(settings.eventCornerRadius);
    m_corner->setMaximumLabel(widgetPagePoints(settings.eventCornerRadius));
    m_gradient->setValueQuietly(settings.eventGradient);
    m_footer->setCheckedQuietly(settings.showFooter);
    const QLocale locale;
    for (const HoverSlider& row : m_hoverSliders) {
        const double value = settings.hoverAppearance.*row.field;
        row.slider->setValueQuietly(value);
        // The upper label shows the current value with two decimals in the default locale, so 1.5
        // reads "1.50", or "1,50" where a comma is the decimal sign.
        row.slider->setMaximumLabel(locale.toString(value, 'f', 2));
    }
    widgetPageSelectQuietly(*m_glowTint, settings.hoverAppearance.glowTint);
}

} // namespace tarnwick
