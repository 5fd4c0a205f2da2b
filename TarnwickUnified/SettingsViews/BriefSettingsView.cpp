/*
 * Builds one settings page for the destination given at construction and keeps it current. build()
 * runs once and records each section in m_sections, and refresh() updates the shared rows and then
 * those sections. Change signals go to requestRefresh(), which folds a burst into one refresh and
 * drops requests while the page is hidden; showEvent() makes up for those with a full refresh.
 * build() has to come before the first refresh(), which uses the notice and the message without a
 * null check.
 */
#include "SettingsViews/BriefSettingsView.h"

#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/PresentationClock.h"
#include "AppModel/SettingsPersistence.h"
#include "BriefViews/ReadableFailureText.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "Morning/MorningBriefFeature.h"
#include "SettingsViews/AgentPrepSettings.h"
#include "SettingsViews/AssistantAvailabilitySection.h"
#include "SettingsViews/AssistantSharingSection.h"
#include "SettingsViews/AssistantStatusView.h"
#include "SettingsViews/AssistantWayForward.h"
#include "MeetingBriefs/AssistantStatus.h"
#include "SettingsViews/AutomationSection.h"
#include "SettingsViews/BriefDestinationRow.h"
#include "SettingsViews/BriefStorageSection.h"
#include "SettingsViews/CustomizationSection.h"
#include "SettingsViews/LocalContextSection.h"
#include "SettingsViews/MeetingPrepSection.h"
#include "SettingsViews/MorningHistorySettings.h"
#include "SettingsViews/MorningOverviewSettings.h"
#include "SettingsViews/MorningPromptSettings.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QLabel* header(const QString& text, QWidget* parent)
{
    QLabel* label = SettingsStyle::body(text, parent);
    label->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    return label;
}

} // namespace

BriefSettingsView::BriefSettingsView(Model model, BriefFeature& feature, SettingsPage destination,
    SettingsServices::Navigate navigate, BriefSettingsServices services, QWidget* parent)
    : QWidget(parent),
      m_model(std::move(model)),
      m_feature(feature),
      m_destination(destination),
      m_navigate(std::move(navigate)),
      m_services(std::move(services))
{
    // The destination is part of the object name, so the pages can be told apart by it.
    setObjectName(QStringLiteral("briefSettings-") + rawText(destination));
    build();

    // What every section reads; a section that reads more follows that itself.
    const auto ask = [this] { requestRefresh(); };
    // The list compiles only while these signals share one signature; a signal with another needs
    // its own connect().
    for (auto signal : {&BriefFeature::configurationChanged, &BriefFeature::messageChanged,
             &BriefFeature::diskPausedChanged, &BriefFeature::runningChanged, &BriefFeature::taskChanged,
             &BriefFeature::hasSavedAssistantConfigurationChanged})
        connect(&m_feature, signal, this, ask);
    connect(&m_feature.assistantState(), &AssistantAvailabilityState::changes, this, ask);
    connect(&m_feature.assistantState(), &AssistantAvailabilityState::checkingChanged, this, ask);
    connect(&m_model.prep.page.settings, &SettingsPersistence::settingsChanged, this, ask);
    // The date, the zone and calendar access move with the model's changes.
    m_model.prep.page.followChanges(this, ask);
    // Called directly because requestRefresh() does nothing while the view is not yet visible.
    refresh();
}

BriefSettingsView::~BriefSettingsView() = default;

// Tells whether build() has content for a page, so the two switches must change together. A page
// answered with true but not handled there would show only the notice and the message. Neither
// switch has a default label, which lets a compiler warn about a newly added page.
bool BriefSettingsView::serves(SettingsPage page)
{
    switch (page) {
    case SettingsPage::assistant:
    case SettingsPage::meetingPrep:
    case SettingsPage::morningBrief:
    case SettingsPage::automation:
    case SettingsPage::assistantAdvanced:
    case SettingsPage::briefCustomization:
    case SettingsPage::briefHistory: return true;
    case SettingsPage::app:
    case SettingsPage::calendars:
    case SettingsPage::widget:
    case SettingsPage::widgetAppearance:
    case SettingsPage::about:
    case SettingsPage::assistantUsage:
    case SettingsPage::assistantLimits: return false;
    }
    // Reached only by a value that is not one of the enumerators.
    return false;
}

void BriefSettingsView::checkAssistantConnection(AgentLifecycle& agent, BriefFeature& feature)
{
    // refresh() disables the button under the same condition, but only on a later event-loop turn,
    // so a click can still arrive after a task has started.
    if (feature.task())
        return;
    agent.loadProfilesIfNeeded();
    feature.refreshReadiness();
}

void BriefSettingsView::build()
{
    const SettingsPageModel& page = m_model.prep.page;
    auto* column = new QVBoxLayout(this); // owned by the view
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. The notice, on every page while the assistant is off.
    m_notice = new SettingsGroup(QStringLiteral("AI Assistant is off"), this);
    auto* noticeRow = new QHBoxLayout; // owned by the group's column
    noticeRow->addWidget(SettingsStyle::body(QStringLiteral("Your preferences and saved briefs are kept."), m_notice), 1);
    noticeRow->addWidget(navigationButton(QStringLiteral("Open General"), SettingsPage::app));
    m_notice->add(noticeRow);
    column->addWidget(m_notice);

    // Only the chosen destination's widgets are created. Members such as m_checkConnection
    // therefore stay null on the other pages, and refresh() tests them before use.
    switch (m_destination) {
    case SettingsPage::meetingPrep: {
        // 2. Meeting prep.
        auto* group = new SettingsGroup(QStringLiteral("Preparation"), this);
        addSection(new MeetingPrepSection(page, m_feature, group), group);
        column->addWidget(group);
        auto* local = new SettingsGroup(QStringLiteral("Saved context"), this);
        addSection(new LocalContextSection(page, m_model.calendars, m_model.bindings,
                       m_model.meetingContext.controller(), local),
            local);
        column->addWidget(local);
        break;
    }
    case SettingsPage::morningBrief:
        // 3. The morning overview; nothing while the model runs a stand-in.
        if (MorningBriefFeature* morning = m_model.morning.controller())
            addMorningPage(new MorningOverviewSettings(page, m_model.morning, m_feature, *morning, m_navigate, this), *column);
        break;
    case SettingsPage::briefCustomization:
    case SettingsPage::briefHistory:
        // 4-5. Back, then the morning prompt or history.
        column->addWidget(navigationButton(QStringLiteral("Back to Morning brief"), SettingsPage::morningBrief), 0,
            Qt::AlignLeft);
        // The back button above is added whether or not there is a morning controller, so the user
        // can leave a page that has no section.
        if (MorningBriefFeature* morning = m_model.morning.controller()) {
            if (m_destination == SettingsPage::briefCustomization)
                addMorningPage(new MorningPromptSettings(*morning, this), *column);
            else
                addMorningPage(new MorningHistorySettings(*morning, this), *column);
        }
        break;
    case SettingsPage::assistant: {
        // 6. Status, sharing and the way to the advanced page.
        column->addWidget(header(QStringLiteral("Automatic preparation"), this));
        auto* status = new SettingsGroup(QString(), this);
        addSection(new AssistantStatusView(m_model.prep.page.settings, m_model.morning, m_model.prep.agent, m_feature, m_navigate, status), status);
        column->addWidget(status);
        column->addSpacing(8);
        column->addWidget(header(QStringLiteral("Assistant & sharing"), this));
        auto* sharing = new SettingsGroup(QString(), this);
        addSection(new AssistantSharingSection(m_feature, m_services, sharing), sharing);
        column->addWidget(sharing);
        auto* advanced = new SettingsGroup(QString(), this);
        auto* row = new BriefDestinationRow(QStringLiteral("Advanced settings"), QString(), advanced);
        connect(row, &QPushButton::clicked, this, [this] { m_navigate(SettingsPage::assistantAdvanced); });
        advanced->add(row);
        column->addWidget(advanced);
        break;
    }
    case SettingsPage::assistantAdvanced: {
        // 7. Back, the connection check and the writers.
        column->addWidget(navigationButton(QStringLiteral("Back to AI Assistant"), SettingsPage::assistant), 0,
            Qt::AlignLeft);
        // The failures' own sentences send the user to this button by its title.
        m_checkConnection = new QPushButton(enumTitle(AssistantStatusAction::checkConnection), this);
        connect(m_checkConnection, &QPushButton::clicked, this, [this] { checkAssistantConnection(m_model.prep.agent, m_feature); });
        column->addWidget(m_checkConnection, 0, Qt::AlignLeft);
        // Starts empty; refresh() fills it from the last check and hides it while there is nothing
        // to say.
        m_checkResult = SettingsStyle::selectableCaption(QString(), this);
        m_checkResult->setObjectName(QStringLiteral("assistantCheckResult"));
        column->addWidget(m_checkResult);
        auto* availability = new SettingsGroup(QStringLiteral("Assistant availability"), this);
        // The section receives a factory instead of a finished widget, so it chooses when
        // AgentPrepSettings is created and under which parent. The lambda captures this and is
        // valid only as long as the view exists.
        addSection(new AssistantAvailabilitySection(
                       [this](QWidget* parent) { return new AgentPrepSettings(m_model.prep, m_services, parent); }, m_feature,
                       availability),
            availability);
        column->addWidget(availability);
        // 9. Storage, then models and customization.
        auto* storage = new SettingsGroup(QStringLiteral("Sources, storage and diagnostics"), this);
        addSection(new BriefStorageSection(page, m_feature, m_services, storage), storage);
        column->addWidget(storage);
        auto* customization = new SettingsGroup(QStringLiteral("Models and customization"), this);
        addSection(new CustomizationSection(page, m_model.prep.preparation, m_model.onDeviceSheet, m_feature, m_services, customization),
            customization);
        column->addWidget(customization);
        break;
    }
    case SettingsPage::automation: {
        // 8. Automatic preparation.
        auto* group = new SettingsGroup(QStringLiteral("Automatic preparation"), this);
        addSection(new AutomationSection(m_model.prep.page.settings, m_feature, group), group);
        column->addWidget(group);
        break;
    }
    // These pages get no content here, in line with serves().
    case SettingsPage::app:
    case SettingsPage::calendars:
    case SettingsPage::widget:
    case SettingsPage::widgetAppearance:
    case SettingsPage::about:
    case SettingsPage::assistantUsage:
    case SettingsPage::assistantLimits: break;
    }

    // 10. The feature's last sentence, selectable.
    m_message = SettingsStyle::selectableCaption(QString(), this);
    m_message->setObjectName(QStringLiteral("briefSettingsMessage"));
    column->addWidget(m_message);
    // The stretch takes the spare height, so a short page keeps its rows at the top.
    column->addStretch(1);
}

// Records the section for refresh() and places it in the host if that is a SettingsGroup. With
// another kind of host the section is still refreshed, but the caller has to lay it out.
void BriefSettingsView::addSection(BriefSettingsSection* section, QWidget* host)
{
    m_sections.push_back(section);
    if (auto* group = qobject_cast<SettingsGroup*>(host))
        group->add(section);
}

// Does the same for a page that stands directly in the column, without a group around it.
void BriefSettingsView::addMorningPage(BriefSettingsSection* page, QVBoxLayout& column)
{
    m_sections.push_back(page);
    column.addWidget(page);
}

QPushButton* BriefSettingsView::navigationButton(const QString& text, SettingsPage to)
{
    auto* button = new QPushButton(text, this); // reparented by the layout it joins
    // The target is captured by value, since a click comes after this function has returned.
    connect(button, &QPushButton::clicked, this, [this, to] { m_navigate(to); });
    return button;
}

// Joins the requests of one event-loop turn. If three signals arrive together, the first sets the
// flag and starts the timer, the other two return at once, and one refresh follows.
void BriefSettingsView::requestRefresh()
{
    if (m_refreshPending || !isVisible())
        return;
    m_refreshPending = true;
    // A zero timer fires once control is back in the event loop, after the code that sent the
    // signal has finished. With this as its context, the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so a signal raised during the refresh can ask for another one
        // and is not lost.
        m_refreshPending = false;
        // The page may have been hidden since the request was made; showEvent() then refreshes it
        // on return.
        if (isVisible())
            refresh();
    });
}

// Reads everything again whichever signal asked, so it must be harmless to repeat. It updates
// existing widgets and does not rebuild the page.
void BriefSettingsView::refresh()
{
    m_notice->setVisible(!m_model.prep.page.settings.settings().assistantEnabled);
    // Exists only on the advanced page. It is disabled during a task because
    // checkAssistantConnection() would then return without doing anything.
    if (m_checkConnection)
        m_checkConnection->setEnabled(!m_feature.task());
    if (m_checkResult) {
        // The format is kept between refreshes and made anew only when the default locale has
        // changed, so the time follows the current locale.
        if (m_clock.locale() != QLocale())
            m_clock = DateTimeText::ShortTimeFormat();
        const QString result = AssistantWayForward::lastCheck(m_feature, m_model.prep.page.zone(), m_clock);
        // Setting a label's text drops the selection in it, so an unchanged result is left alone
        // for a user who is copying it.
        if (m_checkResult->text() != result)
            m_checkResult->setText(result);
        m_checkResult->setVisible(!result.isEmpty());
    }
    const QString& message = m_feature.message();
    showReadableFailure(*m_message, message);
    m_message->setVisible(!message.isEmpty());
    // Sections refresh in the order in which build() added them.
    for (BriefSettingsSection* section : m_sections)
        section->refresh();
}

void BriefSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each visit looks at the installed assistants again; the feature decides
    // whether that needs a new scan.
    m_feature.discoverAssistants(Instant::now());
    // Runs at once and in full, because changes signalled while the page was hidden were not
    // queued.
    refresh();
}

} // namespace tarnwick
