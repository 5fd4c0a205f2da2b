/*
 * Checks how a calendar's settings row derives its display from Settings and how its controls
 * write back. CalendarRowState::read and the colour text are tested as plain functions of their
 * input. The remaining tests build a row over an AppModel made from stored settings, operate the
 * controls and read model.settings(). The row follows the model by itself: settings changed
 * through the model or through a control show up with no refresh call.
 */
#include "SettingsViews/CalendarSelectionRow.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace calendar_row_tests {

namespace {

// The title stays "Work" whatever the id, so the accessible names checked in RowControls hold for
// each calendar made here. AA0000 is the calendar's own colour, used when no override applies.
CalendarInfo rowCalendar(const QString& id = QStringLiteral("work"))
{
    return CalendarInfo{.id = id, .title = QStringLiteral("Work"), .color = QStringLiteral("AA0000")};
}

// The row's controls, found as a screen reader names them.
struct RowControls {
    // These pointers belong to the row and are good only while it lives.
    QCheckBox* show;
    QComboBox* role;
    QPushButton* well;
    QToolButton* reset;

    // Finds each control by its type, which works as long as the row holds one of each kind; the
    // name checks confirm that the right one was found. All four must exist, as they are used at
    // once.
    explicit RowControls(CalendarSelectionRow& row)
        : show(row.findChild<QCheckBox*>()), role(row.findChild<QComboBox*>()), well(row.findChild<QPushButton*>()),
          reset(row.findChild<QToolButton*>())
    {
        EXPECT_EQ(show->accessibleName(), "Show Work calendar");
        EXPECT_EQ(role->accessibleName(), "Display Work as");
        EXPECT_EQ(well->accessibleName(), "Work color");
        EXPECT_EQ(reset->accessibleName(), "Reset Work color");
    }
};

// Picks a colour in the panel the well opens, as the user would.
void chooseRowColor(CalendarSelectionRow& row, const QColor& color)
{
    // The click has to return with the panel still open, since the next steps find it as a child
    // of the row and operate it.
    RowControls(row).well->click();
    auto* panel = row.findChild<QColorDialog*>();
    // An ASSERT in a helper leaves only the helper; the calling test carries on.
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    // An override is stored as six hex digits, which have no place for alpha.
    EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
    panel->setCurrentColor(color);
    // Setting the current colour only moves the panel's selection; accepting is what makes it a
    // choice.
    panel->accept();
}

} // namespace

TEST(CalendarRowState, ShowsEachCombinationOfEntries)
{
    using R = CalendarRole;
    struct Case {
        const char* name;
        // No value means no entry in settings.roles, which is not the same as an entry of
        // disabled. Both leave the calendar off, but without an entry the row shows Meetings,
        // while disabled shows the default role.
        std::optional<R> role;
        std::optional<R> remembered;
        std::optional<QString> override;
        QString source = QStringLiteral("apple");
        bool demo = false;
        QString id = QStringLiteral("work");
        // Expected:
        bool enabled;
        // The remembered role, unless that is missing or itself disabled. Then it is Meetings, or
        // Context for the demo's calendar with the id "context".
        R defaultRole;
        R shown;
        // The override if there is one, otherwise the calendar's own AA0000. In the Google case
        // the override is present but passed over.
        QString swatch;
        // Expected only in the Google case, which leaves useEventColors at the default of
        // Settings.
        bool refinement = false;
    };
    const std::vector<Case> cases{
        {.name = "no entry shows Meetings whatever is remembered", .remembered = R::context,
            .enabled = false, .defaultRole = R::context, .shown = R::meeting, .swatch = "AA0000"},
        {.name = "off without memory shows the default", .role = R::disabled,
            .enabled = false, .defaultRole = R::meeting, .shown = R::meeting, .swatch = "AA0000"},
        {.name = "off shows the remembered role", .role = R::disabled, .remembered = R::context,
            .enabled = false, .defaultRole = R::context, .shown = R::context, .swatch = "AA0000"},
        {.name = "demo's context calendar defaults to Context", .role = R::disabled, .demo = true, .id = "context",
            .enabled = false, .defaultRole = R::context, .shown = R::context, .swatch = "AA0000"},
        {.name = "a remembered disabled counts as none", .role = R::disabled, .remembered = R::disabled,
            .enabled = false, .defaultRole = R::meeting, .shown = R::meeting, .swatch = "AA0000"},
        {.name = "context with an override", .role = R::context, .override = "00FF00",
            .enabled = true, .defaultRole = R::meeting, .shown = R::context, .swatch = "00FF00"},
        {.name = "Google event colours win over the override", .role = R::meeting, .override = "00FF00", .source = "google",
            .enabled = true, .defaultRole = R::meeting, .shown = R::meeting, .swatch = "AA0000", .refinement = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.calendarSource = c.source;
        // Entries are added only when the case gives a value, so "no entry" is really absent from
        // the map.
        if (c.role)
            settings.roles[c.id] = *c.role;
        if (c.remembered)
            settings.rememberedRoles[c.id] = *c.remembered;
        if (c.override)
            settings.colorOverrides[c.id] = *c.override;
        const auto state = CalendarRowState::read(settings, rowCalendar(c.id), c.demo);
        EXPECT_EQ(state.isEnabled, c.enabled);
        EXPECT_EQ(state.defaultRole, c.defaultRole);
        EXPECT_EQ(state.shownRole, c.shown);
        EXPECT_EQ(state.swatchHex, c.swatch);
        EXPECT_EQ(state.titleColorRefinement, c.refinement);
        // Follows the stored entry alone, even when the swatch does not use it. This is what keeps
        // the reset button on offer for an override that has no visible effect.
        EXPECT_EQ(state.hasOverride, c.override.has_value());
    }
}

TEST(CalendarRowState, OverrideTextTruncatesEachComponent)
{
    // Half of 255 is 127.5, which is cut to 127, or 7F; rounding would give 80.
    EXPECT_EQ(calendarColorOverrideText(QColor::fromRgbF(1.0f, 0.5f, 0.0f)), "FF7F00");
    // A colour picked as whole bytes comes back as the same bytes.
    for (int value : {0x01, 0x7F, 0x80, 0xFE})
        EXPECT_EQ(calendarColorOverrideText(QColor(value, value, value)),
            QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper().repeated(3));
    // A colour held as hue, saturation and value is converted to RGB before its text is made.
    EXPECT_EQ(calendarColorOverrideText(QColor::fromHsv(0, 255, 255)), "FF0000");
    // An invalid colour gives no text at all, so it cannot be mistaken for black.
    EXPECT_EQ(calendarColorOverrideText(QColor()), std::nullopt);
}

TEST_F(AppModelTest, CalendarRowShowsTheSettingsInItsControls)
{
    ModelParts parts;
    parts.stored.roles = {{"work", CalendarRole::disabled}};
    parts.stored.rememberedRoles = {{"work", CalendarRole::context}};
    AppModel& model = make(std::move(parts));
    CalendarSelectionRow row(SettingsPageModel::of(model), rowCalendar());
    RowControls controls(row);

    EXPECT_FALSE(controls.show->isChecked());
    // The calendar is off, but the box still names the remembered role, the one that ticking would
    // bring back.
    EXPECT_EQ(controls.role->currentText(), "Context");
    EXPECT_FALSE(controls.role->isEnabled());
    EXPECT_FALSE(controls.well->isEnabled());
    EXPECT_TRUE(controls.reset->isHidden());
    EXPECT_EQ(controls.well->toolTip(), "Choose one color for this calendar");

    // The row already exists here, so this tests that it follows a later change. The override is
    // deliberately not a colour: the reset button must appear for any stored entry, readable or
    // not.
    model.modifySettings([](Settings& s) {
        s.roles["work"] = CalendarRole::meeting;
        s.colorOverrides["work"] = "not hex";
    });
    EXPECT_TRUE(controls.show->isChecked());
    EXPECT_EQ(controls.role->currentText(), "Meetings");
    EXPECT_TRUE(controls.role->isEnabled());
    EXPECT_TRUE(controls.well->isEnabled());
    EXPECT_FALSE(controls.reset->isHidden());
    EXPECT_EQ(controls.reset->toolTip(), "Use calendar color");
    // Showing values writes nothing back.
    EXPECT_EQ(model.settings().colorOverrides.at("work"), "not hex");
}

TEST_F(AppModelTest, CalendarRowRemembersTheRoleAcrossUntickAndTick)
{
    ModelParts parts;
    parts.stored.roles = {{"work", CalendarRole::context}};
    AppModel& model = make(std::move(parts));
    CalendarSelectionRow row(SettingsPageModel::of(model), rowCalendar());
    // Has no entry in the stored roles, unlike "work", and serves the last step of the test.
    CalendarSelectionRow fresh(SettingsPageModel::of(model), rowCalendar("new"));
    RowControls controls(row);

    controls.show->click();
    EXPECT_EQ(model.settings().roles.at("work"), CalendarRole::disabled);
    // Unticking overwrites the role with disabled, so the old one has to be saved here first, or
    // ticking again could not restore Context.
    EXPECT_EQ(model.settings().rememberedRoles.at("work"), CalendarRole::context);
    EXPECT_EQ(controls.role->currentText(), "Context");
    controls.show->click();
    EXPECT_EQ(model.settings().roles.at("work"), CalendarRole::context);

    // QComboBox emits activated only for a user's choice, not when code sets the index, so the
    // signal is sent by hand. Index 0 is Meetings.
    Q_EMIT controls.role->activated(0);
    EXPECT_EQ(model.settings().roles.at("work"), CalendarRole::meeting);
    EXPECT_EQ(model.settings().rememberedRoles.at("work"), CalendarRole::meeting);

    // Never seen before: ticked, it becomes a meeting calendar.
    RowControls(fresh).show->click();
    // With nothing remembered for this id, ticking falls back to the default role.
    EXPECT_EQ(model.settings().roles.at("new"), CalendarRole::meeting);
    EXPECT_TRUE(RowControls(fresh).show->isChecked());
}

TEST_F(AppModelTest, CalendarRowStoresAChosenColorAndResetsIt)
{
    ModelParts parts;
    parts.stored.roles = {{"work", CalendarRole::meeting}};
    AppModel& model = make(std::move(parts));
    CalendarSelectionRow row(SettingsPageModel::of(model), rowCalendar());
    RowControls controls(row);

    chooseRowColor(row, QColor(0x12, 0x34, 0xAB));
    // Each byte becomes two upper-case digits in the order red, green, blue: 0x12, 0x34 and 0xAB
    // give "1234AB".
    EXPECT_EQ(model.settings().colorOverrides.at("work"), "1234AB");
    EXPECT_FALSE(controls.reset->isHidden());

    controls.reset->click();
    // Resetting erases the entry instead of storing the calendar's own colour as a new override.
    EXPECT_FALSE(model.settings().colorOverrides.contains("work"));
    EXPECT_TRUE(controls.reset->isHidden());
}

TEST_F(AppModelTest, CalendarRowWithGoogleEventColorsStillResets)
{
    ModelParts parts;
    parts.stored.calendarSource = "google";
    parts.stored.useEventColors = true;
    parts.stored.roles = {{"work", CalendarRole::meeting}};
    parts.stored.colorOverrides = {{"work", "00FF00"}};
    AppModel& model = make(std::move(parts));
    CalendarSelectionRow row(SettingsPageModel::of(model), rowCalendar());
    RowControls controls(row);

    // A new colour would have no effect while event colours apply, so the well is closed. Reset
    // stays open so that an override stored earlier can still be removed.
    EXPECT_FALSE(controls.well->isEnabled());
    EXPECT_EQ(controls.well->toolTip(), "Google event colors are used automatically.");
    EXPECT_TRUE(controls.reset->isEnabled());
    controls.reset->click();
    EXPECT_FALSE(model.settings().colorOverrides.contains("work"));
}

TEST_F(AppModelTest, CalendarRowTitleWrapsOnceThenElides)
{
    AppModel& model = make();
    // About 200 characters: short enough for one line at a width of 4000, but far too long for two
    // lines at 320, where the rest must be cut.
    const QString title = QStringLiteral("Birthdays and anniversaries of the extended family ").repeated(4);
    struct Case {
        int width;
        int lines;
    };
    for (const Case c : {Case{4000, 1}, Case{320, 2}}) {
        SCOPED_TRACE(c.width);
        CalendarSelectionRow row(SettingsPageModel::of(model), CalendarInfo{.id = "long", .title = title});
        row.resize(c.width, 60);
        row.show();
        // The row has to be shown and its events processed before the checkbox has the height its
        // layout gives it.
        settle();
        auto* show = row.findChild<QCheckBox*>();
        // Counts lines by height: a title that kept wrapping at 320 would ask for more than two
        // line spacings.
        EXPECT_EQ(show->sizeHint().height(), c.lines * show->fontMetrics().lineSpacing());
        // The checkbox gets the room the title asks for.
        EXPECT_EQ(show->height(), show->sizeHint().height());
    }
}

} // namespace calendar_row_tests
