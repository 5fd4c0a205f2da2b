#include "SettingsViews/WelcomeAssistantView.h"

#include "AppModel/SettingsPersistence.h"
#include "Briefs/BriefFeature.h"
#include "SettingsViews/AssistantPreferencePicker.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Where the draft starts: the live configuration, with sharing and automatic
// preparation on for a user who never saved assistant choices.
BriefConfiguration welcomeDraft(const BriefFeature& feature)
{
    // 1. The live values.
    BriefConfiguration draft = feature.configuration();
    // 2. Saved choices, off ones included, stay as they were.
    if (!feature.hasSavedAssistantConfiguration()) {
        const BriefConfiguration defaults = BriefConfiguration::welcomeDefaults();
        draft.allowCLI = defaults.allowCLI;
        draft.automatic = defaults.automatic;
    }
    return draft;
}

} // namespace

WelcomeAssistantView::WelcomeAssistantView(SettingsPersistence& settings, BriefFeature& feature, const BriefSettingsServices& services,
    QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_feature(feature),
      m_services(services),
      m_draft(welcomeDraft(feature))
{
    setObjectName(QStringLiteral("welcomeAssistant"));
    auto* column = new QVBoxLayout(this); // owned by the view
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QStringLiteral("Meeting preparation"), this);
    column->addWidget(group);

    m_picker = new AssistantPreferencePicker(m_feature, m_draft, group);
    group->add(m_picker);
    m_discovery = SettingsStyle::caption(QString(), group);
    group->add(m_discovery);
    m_sharing = new SettingsSwitch(
        QStringLiteral("Allow Claude/Codex to receive meeting context"), SettingsSwitch::Title::visible, group);
    group->add(m_sharing);
    m_automatic
        = new SettingsSwitch(QStringLiteral("Prepare automatically while the app runs"), SettingsSwitch::Title::visible, group);
    group->add(m_automatic);
    group->add(SettingsStyle::caption(
        QStringLiteral("For new settings and older settings without these choices, sharing and automatic preparation "
                       "start on. Saved off choices stay off. Current settings remain in effect until you apply edits. "
                       "To disable either, turn it off and apply. Sharing sends meeting details and relevant context "
                       "through your installed assistant; its login, connected sources and usage charges apply. "
                       "Choosing On device does not disable sharing for another enabled writer."),
        group));
    m_apply = new QPushButton(QStringLiteral("Apply assistant setup"), group);
    m_apply->setAccessibleName(m_apply->text());
    group->add(m_apply);
    group->content().setAlignment(m_apply, Qt::AlignLeft);
    m_appliedNote = SettingsStyle::caption(QStringLiteral("Assistant choices applied."), group);
    group->add(m_appliedNote);

    connect(m_sharing, &QCheckBox::toggled, this, [this](bool on) { m_draft.allowCLI = on; });
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) { m_draft.automatic = on; });
    connect(m_apply, &QPushButton::clicked, this, &WelcomeAssistantView::apply);
    // Apply follows the general settings; the summaries follow discovery.
    connect(&m_settings, &SettingsPersistence::settingsChanged, this, &WelcomeAssistantView::refresh);
    connect(&m_feature.assistantState(), &AssistantAvailabilityState::changes, this, &WelcomeAssistantView::refresh);
    refresh();
}

void WelcomeAssistantView::apply()
{
    // 1. The draft, with the consent alert when it turns sharing on.
    const bool applied = m_feature.applyConfiguration(m_draft, [this] {
        return m_feature.confirmContextSharing([this] { return m_services.askSharingConsent(this); });
    });
    // 3. A refusal changes nothing here.
    if (!applied)
        return;
    // 2. The draft starts again from what is now in effect.
    m_draft = m_feature.configuration();
    m_applied = true;
    refresh();
}

void WelcomeAssistantView::refresh()
{
    m_picker->refresh();
    const QString& discovery = m_feature.assistantState().assistantDiscoverySummary();
    if (m_discovery->text() != discovery)
        m_discovery->setText(discovery);
    m_sharing->setCheckedQuietly(m_draft.allowCLI);
    m_automatic->setCheckedQuietly(m_draft.automatic);
    m_apply->setEnabled(m_settings.settings().preparationEnabled());
    if (m_appliedNote->isHidden() == m_applied)
        m_appliedNote->setVisible(m_applied);
}

void WelcomeAssistantView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing looks for the installed assistants; the feature decides
    // whether that needs a new scan.
    m_feature.discoverAssistants(Instant::now());
    refresh();
}

} // namespace tarnwick
