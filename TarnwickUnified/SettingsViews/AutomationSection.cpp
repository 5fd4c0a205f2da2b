/*
 * Shows the stored brief configuration as switches, time pickers and a lead-time list, and writes
 * the user's changes back to the feature. Most edits pass through change(), which alters one field
 * of a copy and stores the whole; the reminder switch and the storage retry call the feature
 * directly. refresh() runs the other way, from the feature and the settings into the controls,
 * with the pickers' and the list's signals blocked so that showing a value does not store it. The
 * constructor calls refresh() last because it uses every control without a null check.
 */
#include "SettingsViews/AutomationSection.h"

#include "AppModel/SettingsPersistence.h"
#include "Briefs/BriefFeature.h"
#include "MeetingBriefs/ReminderLead.h"
#include "MeetingBriefs/TimeOfDayMinutes.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// A row of a label and its control, the label naming it for screen readers.
QHBoxLayout* labelledRow(const QString& text, QWidget* control, QWidget* row)
{
    auto* line = new QHBoxLayout(row); // owned by the row
    line->setContentsMargins(0, 0, 0, 0);
    QLabel* label = SettingsStyle::body(text, row);
    label->setBuddy(control);
    control->setAccessibleName(text);
    // The label takes the spare width, which keeps the control at the trailing edge at its own
    // size.
    line->addWidget(label, 1);
    line->addWidget(control);
    return line;
}

} // namespace

AutomationSection::AutomationSection(const SettingsPersistence& settings, BriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent), m_settings(settings), m_feature(feature)
{
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // 1-2. The switch and why automation runs or not.
    m_automatic = new SettingsSwitch(QStringLiteral("Prepare automatically"), SettingsSwitch::Title::visible, this);
    column->addWidget(m_automatic);
    m_status = SettingsStyle::caption(QString(), this);
    column->addWidget(m_status);

    // 3. Only while storage has paused automation.
    m_retryStorage = new QPushButton(QStringLiteral("Retry storage"), this);
    m_retryStorage->setAccessibleName(m_retryStorage->text());
    // In a dialog, an auto-default button can be pressed by Enter from another field; this one
    // must be pressed on purpose.
    m_retryStorage->setAutoDefault(false);
    column->addWidget(m_retryStorage, 0, Qt::AlignLeft);

    // 4-5. The note and the schedule, while automatic.
    m_note = SettingsStyle::caption(QStringLiteral("Runs while Pellmoor is open. If your computer is asleep, preparation "
                                                   "can resume after waking."),
        this);
    column->addWidget(m_note);
    m_schedule = new SettingsGroup(QStringLiteral("Schedule"), this);
    m_morningRow = new QWidget(m_schedule);
    m_morning = timePicker(QStringLiteral("Morning brief · weekdays"), m_morningRow, &BriefConfiguration::morningMinutes);
    m_schedule->add(m_morningRow);
    m_tomorrowPreview = new SettingsSwitch(
        QStringLiteral("Prepare tomorrow’s first three meetings"), SettingsSwitch::Title::visible, m_schedule);
    m_schedule->add(m_tomorrowPreview);
    m_previewRow = new QWidget(m_schedule);
    m_preview = timePicker(QStringLiteral("Tomorrow preview"), m_previewRow, &BriefConfiguration::previewMinutes);
    m_schedule->add(m_previewRow);
    m_scheduleNote = SettingsStyle::caption(
        QStringLiteral("Upcoming meetings are prepared up to three hours ahead. Preparation runs one at a time."),
        m_schedule);
    m_schedule->add(m_scheduleNote);
    column->addWidget(m_schedule);

    // 6-7. Reminders and how long before.
    m_reminders = new SettingsSwitch(QStringLiteral("Meeting reminders"), SettingsSwitch::Title::visible, this);
    column->addWidget(m_reminders);
    m_leadRow = new QWidget(this);
    m_lead = new QComboBox(m_leadRow);
    labelledRow(QStringLiteral("Notify before meeting"), m_lead, m_leadRow);
    column->addWidget(m_leadRow);

    // toggled reports changes made by code as well as by the user, so refresh() goes through
    // setCheckedQuietly() and not setChecked().
    connect(m_automatic, &QCheckBox::toggled, this,
        [this](bool on) { change([on](BriefConfiguration& c) { c.automatic = on; }); });
    connect(m_retryStorage, &QPushButton::clicked, this, [this] { m_feature.retryStorage(); });
    connect(m_tomorrowPreview, &QCheckBox::toggled, this,
        [this](bool on) { change([on](BriefConfiguration& c) { c.tomorrowPreview = on; }); });
    // The feature asks for permission before it stores "on"; the switch then
    // shows what was stored.
    connect(m_reminders, &QCheckBox::toggled, this, [this](bool on) {
        m_feature.setNotificationsEnabled(on);
        m_reminders->setCheckedQuietly(m_feature.configuration().notifications);
    });
    // activated reports only a choice by the user, so filling the list in code stores nothing.
    connect(m_lead, &QComboBox::activated, this, [this](int index) {
        // The minutes come from the item's data and not its position, since the options can differ
        // with the stored value.
        const std::int64_t minutes = m_lead->itemData(index).toLongLong();
        change([minutes](BriefConfiguration& c) { c.notificationLeadMinutes = minutes; });
    });
    refresh();
}

// Builds a picker tied to one field by a pointer to member, so the morning and preview rows share
// this code and differ only in the field they edit. A committed time is converted by
// TimeOfDayMinutes::stored() and written through change().
QTimeEdit* AutomationSection::timePicker(const QString& label, QWidget* row, std::int64_t BriefConfiguration::*minutes)
{
    auto* picker = new QTimeEdit(row); // owned by the row
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    picker->setFont(TimelineTypeface::systemFont(TextStyle::body));
    // Typed digits are stored once the field commits them, not one by one.
    picker->setKeyboardTracking(false);
    labelledRow(label, picker, row);
    connect(picker, &QTimeEdit::timeChanged, this, [this, minutes](QTime time) {
        const std::int64_t value = TimeOfDayMinutes::stored(time);
        change([minutes, value](BriefConfiguration& c) { c.*minutes = value; });
    });
    return picker;
}

// The copy is taken fresh for each edit, so fields the edit does not touch keep their current
// values and two edits in a row do not undo each other. The edit runs before this returns, so it
// may capture locals by reference.
void AutomationSection::change(const std::function<void(BriefConfiguration&)>& edit)
{
    BriefConfiguration configuration = m_feature.configuration();
    edit(configuration);
    m_feature.setConfiguration(configuration);
}

void AutomationSection::showMinutes(QTimeEdit& picker, std::int64_t minutes)
{
    // The day of a value past midnight is not shown; the next change stores
    // the time alone.
    const QTime time = TimeOfDayMinutes::shown(minutes).time;
    if (picker.time() == time)
        return;
    // setTime() emits timeChanged, which would store the time without its day. Unblocked, merely
    // showing a value past midnight would change the configuration.
    const QSignalBlocker quiet(&picker);
    picker.setTime(time);
}

void AutomationSection::showLeadOptions(std::int64_t current)
{
    const QSignalBlocker quiet(m_lead);
    const std::vector<std::int64_t> options = ReminderLead::options(current);
    // The counts are compared first, which also keeps the index below within the options. Then the
    // items are compared up to the first difference: 5, 10, 15 against 5, 10, 20 stops at the
    // third. A list that already matches is not rebuilt.
    bool same = m_lead->count() == int(options.size());
    for (int i = 0; same && i < m_lead->count(); ++i)
        same = m_lead->itemData(i).toLongLong() == options[std::size_t(i)];
    if (!same) {
        m_lead->clear();
        for (const std::int64_t minutes : options)
            m_lead->addItem(ReminderLead::label(minutes), QVariant::fromValue<qlonglong>(minutes));
    }
    // The value is looked up as the same qlonglong type the items were stored with. One that is
    // not in the list gives index -1, which leaves nothing selected.
    m_lead->setCurrentIndex(m_lead->findData(QVariant::fromValue<qlonglong>(current)));
}

void AutomationSection::refresh()
{
    const BriefConfiguration& configuration = m_feature.configuration();
    const Settings& settings = m_settings.settings();

    m_automatic->setCheckedQuietly(configuration.automatic);
    SettingsStyle::setText(*m_status, m_feature.automationStatus());
    m_retryStorage->setVisible(m_feature.diskPaused());
    m_note->setVisible(configuration.automatic);
    // Hiding the group hides its rows too, whatever visibility they are given below; their own
    // setting counts again once the group is shown.
    m_schedule->setVisible(configuration.automatic);

    m_morningRow->setVisible(settings.morningPreparationEnabled());
    showMinutes(*m_morning, configuration.morningMinutes);
    m_tomorrowPreview->setVisible(settings.preparationEnabled());
    m_tomorrowPreview->setCheckedQuietly(configuration.tomorrowPreview);
    // The preview time needs both the preparation setting and the switch above it. The picker is
    // filled even while its row is hidden, so it is right when the row appears.
    m_previewRow->setVisible(settings.preparationEnabled() && configuration.tomorrowPreview);
    showMinutes(*m_preview, configuration.previewMinutes);
    m_scheduleNote->setVisible(settings.preparationEnabled());

    m_reminders->setCheckedQuietly(configuration.notifications);
    m_leadRow->setVisible(configuration.notifications);
    showLeadOptions(configuration.notificationLeadMinutes);
}

} // namespace tarnwick
