/*
 * Builds the page's status widgets once in the constructor and afterwards only updates them.
 * refresh() gathers the settings, the brief feature's state and the writers' readiness into one
 * AssistantStatusInput, lets AssistantStatus::of judge it, and copies the result to the headline,
 * explanation, buttons and rows. Clicks leave through the navigate callback or go to the brief
 * feature, so no decision about the status is taken in a click handler.
 */
#include "SettingsViews/AssistantStatusView.h"

#include "AppModel/SettingsPersistence.h"
#include "AppModel/MorningFeatures.h"
#include "BriefViews/AssistantReadinessTitle.h"
#include "BriefViews/BriefDiagnosticParts.h"
#include "Briefs/BriefFeature.h"
#include "MeetingBriefs/AssistantStatus.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "SettingsViews/AssistantWayForward.h"
#include "SettingsViews/BriefDestinationRow.h"
#include "SettingsViews/BriefSettingsView.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/WriterReadinessRecords.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Compares with isHidden(), the button's own flag, because isVisible() is also false while a
// parent is hidden. The two values are equal just when a change is due: hidden but wanted, or not
// hidden and unwanted.
void showAction(QPushButton* button, bool shown)
{
    if (button->isHidden() == shown)
        button->setVisible(shown);
}

} // namespace

// Keeps references to the settings, morning, agent and feature objects, so they must outlive the
// section. The click handlers use `this` as their context and are disconnected when the section
// goes.
AssistantStatusView::AssistantStatusView(const SettingsPersistence& settings, MorningFeatures& morning, AgentLifecycle& agent,
    BriefFeature& feature, SettingsServices::Navigate navigate, QWidget* parent)
    : BriefSettingsSection(parent),
      m_settings(settings),
      m_morning(morning),
      m_agent(agent),
      m_feature(feature),
      m_navigate(std::move(navigate))
{
    setObjectName(QStringLiteral("assistantStatus"));
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The headline and its explanation, with the way to the schedule beside them.
    auto* header = new QHBoxLayout; // owned by the column
    header->setSpacing(20);
    auto* texts = new QVBoxLayout; // owned by the header
    texts->setSpacing(5);
    // Starts empty, as do the explanation and the row values; the refresh() at the end fills them
    // in.
    m_headline = new AssistantReadinessTitle(m_morning.feature(), QString(), this);
    m_headline->setWordWrap(true);
    m_explanation = SettingsStyle::caption(QString(), this);
    m_explanation->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    texts->addWidget(m_headline);
    texts->addWidget(m_explanation);
    header->addLayout(texts, 1);
    header->addWidget(navigationButton(QStringLiteral("Schedule\u2026"), SettingsPage::automation), 0, Qt::AlignTop);
    column->addLayout(header);

    m_retryStorage = new QPushButton(enumTitle(AssistantStatusAction::retryStorage), this);
    connect(m_retryStorage, &QPushButton::clicked, this, [this] { m_feature.retryStorage(); });
    m_connectCalendar = navigationButton(enumTitle(AssistantStatusAction::connectCalendar), SettingsPage::calendars);
    m_checkConnection = new QPushButton(enumTitle(AssistantStatusAction::checkConnection), this);
    connect(m_checkConnection, &QPushButton::clicked, this,
        [this] { BriefSettingsView::checkAssistantConnection(m_agent, m_feature); });
    // The explicit hide() matters: a new child already reports isHidden(), yet would appear
    // together with its parent. Without it, showAction(button, false) would find nothing to change
    // and the unwanted button would show up with the page.
    for (QPushButton* action : {m_retryStorage, m_connectCalendar, m_checkConnection}) {
        action->setAccessibleName(action->text());
        action->hide();
        column->addWidget(action, 0, Qt::AlignLeft);
    }

    column->addWidget(SettingsStyle::divider(this));
    m_meetingPrep = new BriefDestinationRow(QStringLiteral("Meeting prep"), QString(), this);
    connect(m_meetingPrep, &QPushButton::clicked, this, [this] { m_navigate(SettingsPage::meetingPrep); });
    column->addWidget(m_meetingPrep);
    column->addWidget(SettingsStyle::divider(this));
    m_morningBrief = new BriefDestinationRow(QStringLiteral("Morning brief"), QString(), this);
    connect(m_morningBrief, &QPushButton::clicked, this, [this] { m_navigate(SettingsPage::morningBrief); });
    column->addWidget(m_morningBrief);

    // Has to stay last, since refresh() uses every widget made above without testing for null.
    refresh();
}

// Gives the button a parent but no place; the caller must add it to a layout.
QPushButton* AssistantStatusView::navigationButton(const QString& text, SettingsPage to)
{
    auto* button = new QPushButton(text, this); // owned by the section
    button->setAccessibleName(text);
    // `to` is captured by value because the parameter is gone by the time of the click.
    connect(button, &QPushButton::clicked, this, [this, to] { m_navigate(to); });
    return button;
}

void AssistantStatusView::refresh()
{
    const Settings& settings = m_settings.settings();
    const BriefConfiguration& configuration = m_feature.configuration();
    // Designated initializers must follow the order in which AssistantStatusInput declares its
    // fields, so a new field goes in at its declared place.
    const AssistantStatusInput input{
        .assistantPreparationEnabled = settings.assistantPreparationEnabled(),
        .preparationEnabled = settings.preparationEnabled(),
        .morningPreparationEnabled = settings.morningPreparationEnabled(),
        .running = m_feature.runningEvent().has_value(),
        .diskPaused = m_feature.diskPaused(),
        .calendarAccessUnavailable = m_feature.calendarAccessUnavailable(),
        .configuration = configuration,
        .readiness = writerReadinessRecords(m_feature),
    };
    // The morning time in this window's language.
    const QString morningTime = AssistantStatus::morningTimeText(configuration.morningMinutes, locale());
    const AssistantStatus status = AssistantStatus::of(input, morningTime);

    m_headline->setTitle(status.headline);
    // The morning brief has no signal of its own; its busy state is read here.
    m_headline->morningChanged();
    // A writer's reason carries its codes; the caption reads without them, as
    // a screen reader does, and its tooltip keeps them for whoever reports
    // the failure.
    const BriefDiagnosticParts explanation = readableParts(status.explanation);
    // An assistant that is not installed is answered with how to install one.
    const QString shown = status.explanation == message(AgentPrepFailure::missingExecutable)
        ? explanation.summary + QLatin1Char(' ') + AssistantWayForward::installBoth()
        : explanation.summary;
    // The comparison uses the final text, with any installation advice already appended, so a
    // refresh that changes nothing leaves the label alone.
    if (m_explanation->text() != shown)
        m_explanation->setText(shown);
    PlainText::setToolTip(*m_explanation, explanation.details, shown);
    // One action value is tested against three different constants, so showing one button hides
    // the other two. With connectCalendar, for example, the storage and connection buttons are
    // hidden; a value matching none of them hides all three.
    showAction(m_retryStorage, status.action == AssistantStatusAction::retryStorage);
    showAction(m_connectCalendar, status.action == AssistantStatusAction::connectCalendar);
    showAction(m_checkConnection, status.action == AssistantStatusAction::checkConnection);
    // Separate from visibility: while the feature has a task the button may stay in view, but it
    // can't start a connection check on top of it.
    m_checkConnection->setEnabled(!m_feature.task());
    m_meetingPrep->setValue(status.meetingPrep);
    m_morningBrief->setValue(status.morningBrief);
}

} // namespace tarnwick
