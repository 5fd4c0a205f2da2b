/*
 * Builds the General settings page and keeps its controls in step with the stored settings and the
 * login entry. Controls don't keep state of their own: a user's change goes out through a signal
 * handler to the settings or to LaunchAtLogin, and refresh() writes the current values back into
 * the widgets. It runs at the end of construction, on each show and whenever either source reports
 * a change. The hourly rate takes a longer path, since typed text must first be parsed by
 * commitRate() and is shown again through rateText().
 */
#include "SettingsViews/GeneralPage.h"

#include "AppModel/SettingsPersistence.h"
#include "AppModel/LaunchAtLogin.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// These bounds serve twice: as the range of the spin box and as the clamp in refresh(), so a
// stored count outside them still has something to show.
constexpr int fewestCostParticipants = 1;
constexpr int mostCostParticipants = 1000;

} // namespace

GeneralPage::GeneralPage(SettingsPageModel model, LaunchAtLogin& launchAtLogin, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_launchAtLogin(launchAtLogin)
{
    auto* column = new QVBoxLayout(this); // owned by the page
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The message label starts empty; refresh() fills it and hides it while LaunchAtLogin has no
    // message.
    auto* startup = new SettingsGroup(QStringLiteral("Startup"), this);
    m_launch = new SettingsSwitch(QStringLiteral("Launch at login"), SettingsSwitch::Title::visible, startup);
    m_loginMessage = SettingsStyle::caption({}, startup);
    startup->add(m_launch);
    startup->add(m_loginMessage);
    column->addWidget(startup);

    auto* assistant = new SettingsGroup(QStringLiteral("AI Assistant"), this);
    m_assistant = new SettingsSwitch(QStringLiteral("Enable AI Assistant"), SettingsSwitch::Title::visible, assistant);
    assistant->add(m_assistant);
    assistant->add(SettingsStyle::caption(QStringLiteral("Pause AI assistance without changing your feature, sharing "
                                                         "or schedule preferences. Saved briefs are kept."),
        assistant));
    column->addWidget(assistant);

    auto* cost = new SettingsGroup(QStringLiteral("Meeting cost estimates"), this);
    auto* costRow = new QHBoxLayout;
    costRow->addWidget(SettingsStyle::body(QStringLiteral("Show cost estimates"), cost), 1);
    m_cost = new SettingsSwitch(QStringLiteral("Show cost estimates"), SettingsSwitch::Title::hidden, cost);
    costRow->addWidget(m_cost);
    cost->add(costRow);

    // Both input rows sit in one container so that refresh() can hide or show them together with
    // the cost switch.
    m_costRows = new QWidget(cost);
    auto* rows = new QVBoxLayout(m_costRows); // owned by the rows
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    auto* participantsRow = new QHBoxLayout;
    participantsRow->addWidget(SettingsStyle::body(QStringLiteral("Minimum participants"), m_costRows), 1);
    m_participants = new QSpinBox(m_costRows);
    m_participants->setRange(fewestCostParticipants, mostCostParticipants);
    m_participants->setSuffix(QStringLiteral(" people"));
    // Typed digits are stored once the field commits them, not one by one.
    m_participants->setKeyboardTracking(false);
    m_participants->setMinimumWidth(76);
    m_participants->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_participants->setFont(TimelineTypeface::systemFont(TextStyle::body));
    m_participants->setAccessibleName(QStringLiteral("Minimum participants"));
    participantsRow->addWidget(m_participants);
    rows->addLayout(participantsRow);
    auto* rateRow = new QHBoxLayout;
    rateRow->setSpacing(10);
    rateRow->addWidget(SettingsStyle::body(QStringLiteral("Cost per person/hour"), m_costRows));
    rateRow->addStretch(1);
    rateRow->addSpacing(12);
    m_rate = new QLineEdit(m_costRows);
    m_rate->setFixedWidth(70);
    m_rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_rate->setAccessibleName(QStringLiteral("Hourly rate"));
    rateRow->addWidget(m_rate);
    rateRow->addWidget(SettingsStyle::caption(QStringLiteral("USD"), m_costRows));
    rows->addLayout(rateRow);
    cost->add(m_costRows);
    cost->add(SettingsStyle::caption(QStringLiteral("Shown in expanded meeting details at or above this participant "
                                                    "count. Declined guests and rooms are excluded."),
        cost));
    column->addWidget(cost);
    // The stretch takes the spare height, which keeps the groups at the top at their natural size.
    column->addStretch(1);

    // The switch shows the resulting status, not the click: if the login entry is not enabled
    // after the request, the refresh turns the switch back off.
    connect(m_launch, &QCheckBox::toggled, this, [this](bool on) {
        m_launchAtLogin.setEnabled(on);
        refresh();
    });
    connect(m_assistant, &QCheckBox::toggled, this,
        [this](bool on) { m_model.settings.modifySettings([on](Settings& s) { s.assistantEnabled = on; }); });
    connect(m_cost, &QCheckBox::toggled, this,
        [this](bool on) { m_model.settings.modifySettings([on](Settings& s) { s.meetingCostEnabled = on; }); });
    connect(m_participants, &QSpinBox::valueChanged, this,
        [this](int value) { m_model.settings.modifySettings([value](Settings& s) { s.meetingCostMinimumParticipants = value; }); });
    // Parsing waits for Return or loss of focus, because half-typed text such as "72." should not
    // be rewritten under the cursor.
    connect(m_rate, &QLineEdit::editingFinished, this, &GeneralPage::commitRate);
    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, &GeneralPage::refresh);
    connect(&m_launchAtLogin, &LaunchAtLogin::messageChanged, this, &GeneralPage::refresh);
    // This first refresh must come after all widgets exist, as it dereferences nearly every one of
    // them.
    refresh();
}

QString GeneralPage::rateText(double rate)
{
    const QLocale locale;
    QString text = locale.toString(rate, 'f', 2);
    // Zero to two fraction digits: 75, 72.5, 72.25.
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        // The loop stops at the decimal sign, so zeros of the whole part survive: "100.00" becomes
        // "100." and not "1". The digit's own size is chopped because a locale's zero may take
        // more than one UTF-16 unit.
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

void GeneralPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Parses by the same default locale that rateText() formats with, so displayed text can be read
// back. The field is rewritten here because after Return it still has focus, and refresh() would
// leave it alone.
void GeneralPage::commitRate()
{
    bool read = false;
    const double rate = QLocale().toDouble(m_rate->text().trimmed(), &read);
    // The finite check is needed as QLocale also reads "inf" and "nan" as numbers. An unchanged
    // rate is not written again.
    if (read && std::isfinite(rate) && rate != m_model.settings.settings().meetingCostHourlyRateUSD)
        m_model.settings.modifySettings([rate](Settings& s) { s.meetingCostHourlyRateUSD = rate; });
    // Unreadable text gives way to the stored rate.
    m_rate->setText(rateText(m_model.settings.settings().meetingCostHourlyRateUSD));
}

void GeneralPage::refresh()
{
    const Settings& settings = m_model.settings.settings();
    m_launch->setEnabled(!m_model.demo);
    // In demo mode the switch is off and disabled whatever the login entry's real status.
    m_launch->setCheckedQuietly(!m_model.demo && m_launchAtLogin.status() == SMAppService::Status::enabled);
    m_loginMessage->setText(m_launchAtLogin.message());
    m_loginMessage->setVisible(!m_launchAtLogin.message().isEmpty());
    m_assistant->setCheckedQuietly(settings.assistantEnabled);
    m_cost->setCheckedQuietly(settings.meetingCostEnabled);
    m_costRows->setVisible(settings.meetingCostEnabled);
    {
        // Without the blocker, setValue() would emit valueChanged and store the displayed number.
        // A stored 5000 is shown as 1000 but stays 5000 until the user changes the field. Clamping
        // in 64 bits comes before the narrowing to int, so a huge count cannot wrap.
        const QSignalBlocker quiet(m_participants);
        m_participants->setValue(int(std::clamp<qint64>(
            settings.meetingCostMinimumParticipants, fewestCostParticipants, mostCostParticipants)));
    }
    // Text being typed stays until the field commits it.
    if (!m_rate->hasFocus())
        m_rate->setText(rateText(settings.meetingCostHourlyRateUSD));
}

} // namespace tarnwick
