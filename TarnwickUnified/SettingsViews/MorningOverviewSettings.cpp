/*
 * Shows the state of the morning brief: its switch, what was last prepared, the schedule in words
 * and buttons that lead to related pages. refresh() derives the display from the settings, the
 * brief configuration, the morning content and the feature's busy flag and message; the page keeps
 * no copy of them. The switch writes the settings, while the buttons hand a page to the navigate
 * callback given at construction. Signals from the content and the feature call refresh(), and
 * changes to the settings or the configuration reach the page when its host calls it.
 */
#include "SettingsViews/MorningOverviewSettings.h"

#include "AppModel/PresentationClock.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/MorningFeatures.h"
#include "BriefViews/ReadableFailureText.h"
#include "Briefs/BriefFeature.h"
#include "Morning/MorningBriefFeature.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "Support/DateTimeText.h"
#include "Support/LocalTime.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QLabel* overviewNote(const QString& text, QWidget* parent)
{
    return SettingsStyle::label(text, TextStyle::callout, SettingsStyle::secondaryText(), parent);
}

// A column of rows inside a group: leading, spacing 10, no inset of its own.
QVBoxLayout* overviewColumn(QWidget* host)
{
    auto* column = new QVBoxLayout(host); // owned by the host
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}

} // namespace

// morning, briefs and feature are kept as references and have to outlive the page; navigate is
// called at each click of a navigation button.
MorningOverviewSettings::MorningOverviewSettings(SettingsPageModel model, MorningFeatures& morning, BriefFeature& briefs,
    MorningBriefFeature& feature, SettingsServices::Navigate navigate, QWidget* parent)
    : BriefSettingsSection(parent),
      m_model(std::move(model)),
      m_morning(morning),
      m_briefs(briefs),
      m_feature(feature),
      m_navigate(std::move(navigate))
{
    setObjectName(QStringLiteral("morningOverviewSettings"));
    auto* column = new QVBoxLayout(this); // owned by the page
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. Your day, prepared: the switch and its description always, the rest
    // while the assistant and the morning brief are both on.
    auto* day = new SettingsGroup(QStringLiteral("Your day, prepared"), this);
    m_enabled = new SettingsSwitch(QStringLiteral("Enable morning brief"), SettingsSwitch::Title::visible, day);
    day->add(m_enabled);
    day->add(overviewNote(
        QStringLiteral("A short overview of your priorities, upcoming conversations and follow-ups."), day));

    // One host for the status, the schedule, its button and the message, so refresh() hides them
    // together with a single call.
    m_preparedRows = new QWidget(day);
    QVBoxLayout* prepared = overviewColumn(m_preparedRows);
    m_busyRow = new QWidget(m_preparedRows);
    auto* busy = new QHBoxLayout(m_busyRow); // owned by the row
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    auto* clock = new QLabel(m_busyRow); // owned by the row
    const qreal scale = devicePixelRatioF();
    // Drawn in device pixels and tagged with the scale below: at 1.5 the clock is asked for at 21
    // pixels and laid out as 14.
    QPixmap symbol = QPixmap::fromImage(TimelineSymbols::image(QStringLiteral("clock"), int(14 * scale),
        SettingsStyle::primaryText()));
    symbol.setDevicePixelRatio(scale);
    clock->setPixmap(symbol);
    busy->addWidget(clock);
    auto* busyText = SettingsStyle::body(QStringLiteral("Preparing your morning brief…"), m_busyRow);
    busy->addWidget(busyText, 1);
    prepared->addWidget(m_busyRow);

    m_empty = SettingsStyle::label(QStringLiteral("No morning brief saved yet."), TextStyle::body,
        SettingsStyle::secondaryText(), m_preparedRows);
    prepared->addWidget(m_empty);

    m_lastRow = new QWidget(m_preparedRows);
    auto* last = new QHBoxLayout(m_lastRow); // owned by the row
    last->setContentsMargins(0, 0, 0, 0);
    auto* lastTitle = SettingsStyle::body(QStringLiteral("Last prepared"), m_lastRow);
    lastTitle->setWordWrap(false);
    last->addWidget(lastTitle);
    last->addStretch(1);
    m_lastPrepared = SettingsStyle::label(QString(), TextStyle::body, SettingsStyle::secondaryText(), m_lastRow);
    m_lastPrepared->setWordWrap(false);
    m_lastPrepared->setObjectName(QStringLiteral("morningLastPrepared"));
    // The buddy ties title and value together for screen readers, since the value alone is only a
    // date and time.
    lastTitle->setBuddy(m_lastPrepared);
    last->addWidget(m_lastPrepared);
    prepared->addWidget(m_lastRow);

    m_schedule = SettingsStyle::caption(QString(), m_preparedRows);
    m_schedule->setObjectName(QStringLiteral("morningSchedule"));
    prepared->addWidget(m_schedule);
    prepared->addWidget(navigationButton(QStringLiteral("Schedule & reminders…"), SettingsPage::automation, m_preparedRows),
        0, Qt::AlignLeft);
    m_message = SettingsStyle::selectableCaption(QString(), m_preparedRows);
    m_message->setObjectName(QStringLiteral("morningOverviewMessage"));
    prepared->addWidget(m_message);
    day->add(m_preparedRows);
    column->addWidget(day);

    // 2. Make it yours, while preparation is on.
    m_customize = new SettingsGroup(QStringLiteral("Make it yours"), this);
    m_customize->add(overviewNote(
        QStringLiteral("The default brief is ready to use. Customize it only if you want a different focus."), m_customize));
    m_customize->content().addWidget(
        navigationButton(QStringLiteral("Customize brief…"), SettingsPage::briefCustomization, m_customize), 0, Qt::AlignLeft);
    column->addWidget(m_customize);

    // 3. The saved briefs, always.
    column->addWidget(navigationButton(QStringLiteral("Saved briefs…"), SettingsPage::briefHistory, this), 0, Qt::AlignLeft);

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        Settings next = m_model.settings.settings();
        next.morningBriefEnabled = on;
        m_model.settings.setSettings(next);
    });
    // The host follows the settings, the briefs' configuration and the clock;
    // the morning brief's own state is followed here.
    const auto follow = [this] { refresh(); };
    for (auto signal : {&MorningBriefFeature::busyChanged, &MorningBriefFeature::messageChanged})
        connect(&m_feature, signal, this, follow);
    connect(&m_morning, &MorningFeatures::contentChanged, this, follow);
    refresh();
}

MorningOverviewSettings::~MorningOverviewSettings() = default;

QPushButton* MorningOverviewSettings::navigationButton(const QString& text, SettingsPage to, QWidget* parent)
{
    // Qt takes a single ampersand in button text as a shortcut mark, so "Schedule & reminders…"
    // passes through PlainText::buttonText, while the accessible name gets the text unchanged.
    auto* button = new QPushButton(PlainText::buttonText(text), parent); // owned by the parent
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, to] { m_navigate(to); });
    return button;
}

QString MorningOverviewSettings::morningTimeText() const
{
    const QTimeZone zone = m_model.zone();
    // Today's date in the model's zone gives the midnight to count from, and morningMinutes is
    // added as seconds. With 450 minutes, 450 * 60 = 27000 seconds after midnight is 7:30 on a day
    // without a clock change.
    const Instant dayStart = LocalTime::startOfDay(LocalTime::dateOf(m_model.clock.currentDate(), zone), zone);
    return DateTimeText::shortTime(dayStart + double(m_briefs.configuration().morningMinutes) * 60, zone, QLocale());
}

QString MorningOverviewSettings::scheduleText() const
{
    // With automatic preparation off the stored time has no effect on the sentence, so no time is
    // named.
    if (!m_briefs.configuration().automatic)
        return QStringLiteral("Automatic preparation is off. You can still request a brief from the Morning brief window.");
    return QStringLiteral("Prepared on weekdays at ") + morningTimeText() + QStringLiteral(" while Pellmoor is running.");
}

void MorningOverviewSettings::refresh()
{
    const Settings& settings = m_model.settings.settings();
    m_enabled->setCheckedQuietly(settings.morningBriefEnabled);
    const bool preparing = settings.morningPreparationEnabled();
    m_preparedRows->setVisible(preparing);
    m_customize->setVisible(preparing);
    // Hidden rows are not updated; the refresh that shows them again also runs the lines below and
    // brings them up to date.
    if (!preparing)
        return;

    // The status: a running refresh first, then whether a real brief is shown.
    const std::optional<MorningContentSnapshot>& content = m_morning.content();
    const bool busy = m_feature.busy();
    const bool saved = content && !content->isPlaceholder;
    // Exactly one of the three rows shows: busy wins whether or not a brief is saved; otherwise a
    // saved brief gives the last prepared row, and missing or placeholder content gives the empty
    // note.
    m_busyRow->setVisible(busy);
    m_empty->setVisible(!busy && !saved);
    m_lastRow->setVisible(!busy && saved);
    // content may be empty, and saved being true is what allows reading generatedAt. While busy
    // the old text stays, since its row is hidden.
    if (!busy && saved)
        SettingsStyle::setText(*m_lastPrepared,
            DateTimeText::mediumDateShortTime(content->generatedAt, m_model.zone(), QLocale()));

    SettingsStyle::setText(*m_schedule, scheduleText());
    const QString& message = m_feature.message();
    // The message does not depend on the three states above, so it can stand beside a running
    // refresh or a saved brief.
    showReadableFailure(*m_message, message);
    m_message->setVisible(!message.isEmpty());
}

void MorningOverviewSettings::showEvent(QShowEvent* event)
{
    BriefSettingsSection::showEvent(event);
    // load() comes before refresh(), so whatever it has changed by then shows at once; later
    // changes arrive through the signals connected in the constructor.
    m_feature.load();
    refresh();
}

} // namespace tarnwick
