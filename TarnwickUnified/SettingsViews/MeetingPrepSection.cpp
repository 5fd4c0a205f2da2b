/*
 * Builds the settings rows that switch meeting preparation on and off and tell how meetings get
 * prepared. Two stores lie behind the rows: the application settings and the configuration of the
 * brief feature. Toggling a switch copies the settings, changes one field and hands the whole copy
 * back, while refresh() carries stored values to the widgets through setCheckedQuietly, because
 * the toggled handlers would write the settings again. The constructor connects first and ends
 * with refresh(), so the section opens with stored values.
 */
#include "SettingsViews/MeetingPrepSection.h"

#include "AppModel/SettingsPersistence.h"
#include "Briefs/BriefFeature.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

const QString demoText = QStringLiteral("Demo uses synthetic writers and memory only");

// The demo note: a shield mark before the caption, read as the caption.
QWidget* demoRow(QWidget* parent)
{
    auto* row = new QWidget(parent); // owned by the section
    auto* line = new QHBoxLayout(row); // owned by the row
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* mark = new QLabel(row); // owned by the row
    // The image is drawn in device pixels and then tagged with the same ratio, which keeps its
    // size at 12: at a scale of 2 it is asked for at 24 pixels and laid out as 12.
    const qreal scale = row->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        TimelineSymbols::image(QStringLiteral("checkmark.shield"), int(12 * scale), SettingsStyle::secondaryText()));
    pixmap.setDevicePixelRatio(scale);
    mark->setPixmap(pixmap);
    // A label that holds only a pixmap has no text for a screen reader, so it needs this name.
    mark->setAccessibleName(demoText);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(SettingsStyle::caption(demoText, row), 1);
    return row;
}

} // namespace

MeetingPrepSection::MeetingPrepSection(SettingsPageModel model, BriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent), m_model(std::move(model)), m_feature(feature)
{
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // 1. The switch, always.
    m_enable = new SettingsSwitch(QStringLiteral("Enable meeting prep"), SettingsSwitch::Title::visible, this);
    column->addWidget(m_enable);

    // 2-5. What preparation does, while the assistant and meeting prep are on.
    m_preparationRows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_preparationRows); // owned by the rows
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    m_repeatClick = new SettingsSwitch(
        QStringLiteral("Click an open meeting again to show prep"), SettingsSwitch::Title::visible, m_preparationRows);
    rows->addWidget(m_repeatClick);
    rows->addWidget(
        SettingsStyle::caption(QStringLiteral("Meetings that open a call on click keep that behavior."), m_preparationRows));
    // Empty until refresh() picks the sentence that fits the configuration.
    m_howPrepared = SettingsStyle::body(QString(), m_preparationRows);
    m_howPrepared->setFont(TimelineTypeface::systemFont(TextStyle::subheadline, FontWeight::medium));
    rows->addWidget(m_howPrepared);
    rows->addWidget(SettingsStyle::caption(QStringLiteral("Get context and suggested talking points for upcoming "
                                                          "meetings. Calendar details are available immediately."),
        m_preparationRows));
    column->addWidget(m_preparationRows);

    // 6. The demo note.
    m_demo = demoRow(this);
    column->addWidget(m_demo);

    connect(m_enable, &QCheckBox::toggled, this, &MeetingPrepSection::setMeetingPrepEnabled);
    connect(m_repeatClick, &QCheckBox::toggled, this, [this](bool on) {
        Settings settings = m_model.settings.settings();
        // Only this field changes in the copy, so the other settings go back as they were read.
        settings.repeatClickOpensMeetingPrep = on;
        m_model.settings.setSettings(settings);
    });
    refresh();
}

void MeetingPrepSection::setMeetingPrepEnabled(bool on)
{
    // 1. The setting itself.
    Settings settings = m_model.settings.settings();
    settings.meetingPrepEnabled = on;
    m_model.settings.setSettings(settings);
    // 2. Turning on also enables the briefs; turning off keeps them as they are.
    if (on) {
        // The copy keeps the other fields, so with automatic preparation off, turning the switch
        // on gives briefs that are enabled but prepared when a meeting is opened.
        BriefConfiguration configuration = m_feature.configuration();
        configuration.enabled = true;
        m_feature.setConfiguration(configuration);
    }
}

void MeetingPrepSection::refresh()
{
    const Settings& settings = m_model.settings.settings();
    m_enable->setCheckedQuietly(settings.meetingPrepEnabled);
    // Depends on more than the switch above: with meeting prep on and the assistant off these rows
    // stay hidden.
    m_preparationRows->setVisible(settings.preparationEnabled());
    m_repeatClick->setCheckedQuietly(settings.repeatClickOpensMeetingPrep);
    const QString howPrepared = m_feature.configuration().automatic
        ? QStringLiteral("Prepared automatically while Pellmoor is running.")
        : QStringLiteral("Prepare a meeting when you open it.");
    // An unchanged sentence is not written again, so repeated refreshes leave the label alone.
    if (m_howPrepared->text() != howPrepared)
        m_howPrepared->setText(howPrepared);
    m_demo->setVisible(m_model.demo);
}

} // namespace tarnwick
