/*
 * Lays out two settings rows, the preferred assistant and the sharing of meeting context, and
 * writes the sharing choice to the feature's configuration. The switch leads to setSharing, which
 * may first ask for consent, while the picker stores its own choices in the same configuration.
 * refresh reads the discovery summary and the configuration back into the widgets; the section
 * keeps no copy of the choice, so the stored configuration decides what the switch shows.
 */
#include "SettingsViews/AssistantSharingSection.h"

#include "Briefs/BriefFeature.h"
#include "SettingsViews/AssistantPreferencePicker.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr int sharingPickerWidth = 180;

QLabel* sharingHeadline(const QString& text, QWidget* parent)
{
    QLabel* label = SettingsStyle::body(text, parent);
    label->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    return label;
}

QLabel* sharingCallout(const QString& text, QWidget* parent)
{
    QLabel* label = SettingsStyle::caption(text, parent);
    label->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    return label;
}

} // namespace

AssistantSharingSection::AssistantSharingSection(BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent)
    : BriefSettingsSection(parent),
      m_feature(feature),
      m_services(services)
{
    setObjectName(QStringLiteral("assistantSharing"));
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The preferred assistant, with what discovery found under its title.
    auto* preferred = new QHBoxLayout; // owned by the column
    preferred->setSpacing(20);
    auto* preferredTexts = new QVBoxLayout; // owned by the row
    preferredTexts->setSpacing(5);
    QLabel* preferredTitle = sharingHeadline(QStringLiteral("Preferred assistant"), this);
    m_discovery = SettingsStyle::caption(QString(), this);
    preferredTexts->addWidget(preferredTitle);
    preferredTexts->addWidget(m_discovery);
    preferred->addLayout(preferredTexts, 1);
    // Built without a draft, so a choice here is stored in the feature at once.
    m_picker = new AssistantPreferencePicker(m_feature, this);
    m_picker->setLabelHidden(true);
    m_picker->setFixedWidth(sharingPickerWidth);
    // The row's title labels the picker for screen readers.
    preferredTitle->setBuddy(&m_picker->comboBox());
    preferred->addWidget(m_picker);
    column->addLayout(preferred);

    column->addWidget(SettingsStyle::divider(this));

    // Sharing with the command-line assistants.
    auto* sharing = new QHBoxLayout; // owned by the column
    sharing->setSpacing(20);
    auto* sharingTexts = new QVBoxLayout; // owned by the row
    sharingTexts->setSpacing(6);
    const QString title = QStringLiteral("Share meeting context");
    sharingTexts->addWidget(sharingHeadline(title, this));
    sharingTexts->addWidget(sharingCallout(
        QStringLiteral("Claude and Codex use your existing sign-ins, connected sources and account limits."), this));
    sharingTexts->addWidget(sharingCallout(
        QStringLiteral("When sharing is off, calendar summaries and enabled on-device preparation still work."), this));
    sharing->addLayout(sharingTexts, 1);
    m_sharing = new SettingsSwitch(title, SettingsSwitch::Title::hidden, this);
    m_sharing->setAccessibleName(title);
    sharing->addWidget(m_sharing, 0, Qt::AlignTop);
    column->addLayout(sharing);

    // Code that sets the switch uses setCheckedQuietly: a plain setChecked would emit toggled on a
    // change and come back to setSharing.
    connect(m_sharing, &QCheckBox::toggled, this, &AssistantSharingSection::setSharing);
    // Comes last because it writes to the label, picker and switch made above.
    refresh();
}

// The conditions are tested in order, so consent is sought only for a change from off to on;
// turning off, or on when already allowed, goes straight to storing.
void AssistantSharingSection::setSharing(bool on)
{
    // 2. Turning sharing on asks first; a refusal writes nothing.
    if (on && !m_feature.configuration().allowCLI
        && !m_feature.confirmContextSharing([this] { return m_services.askSharingConsent(this); })) {
        // The user has already flipped the switch by now, so it is put back to off.
        m_sharing->setCheckedQuietly(false);
        return;
    }
    // 3. Off, granted or already on: stored as chosen.
    BriefConfiguration next = m_feature.configuration();
    // The copy is taken after the question, so changes stored while it was open are kept, and only
    // this field is altered.
    next.allowCLI = on;
    m_feature.setConfiguration(std::move(next));
    // Read back rather than set to the argument, so the switch shows what the feature holds after
    // the call.
    m_sharing->setCheckedQuietly(m_feature.configuration().allowCLI);
}

void AssistantSharingSection::refresh()
{
    const QString& discovery = m_feature.assistantState().assistantDiscoverySummary();
    if (m_discovery->text() != discovery)
        m_discovery->setText(discovery);
    // An empty summary hides the label, since a hidden widget takes no room or spacing in the
    // layout.
    m_discovery->setVisible(!discovery.isEmpty());
    m_picker->refresh();
    // 1. The switch shows the stored choice.
    m_sharing->setCheckedQuietly(m_feature.configuration().allowCLI);
}

} // namespace tarnwick
