/*
 * Builds the settings column for on-device status, morning models, the next-three switch, the
 * summary cache and the prompt bank. The constructor makes the widgets once in display order, and
 * refresh() then copies the state of the model and the feature into them without rebuilding. User
 * actions go the other way: the switch hands the feature a changed configuration, and the prompt
 * buttons run PromptOverrides on the feature's storage and report through the feature's message.
 * In demo mode both prompt actions return before they reach the storage.
 */
#include "SettingsViews/CustomizationSection.h"

#include "BriefViews/OnDeviceDiagnosticsSheet.h"
#include "Briefs/BriefFeature.h"
#include "Briefs/PromptOverrides.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "SettingsViews/MorningModelSettings.h"
#include "SettingsViews/PrivateSummaryCacheSettings.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "Support/Enum.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QCoro/QCoroTask>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QPushButton* customizationButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent); // owned by the parent
    button->setAccessibleName(title);
    // Inside a dialog Qt makes push buttons auto-default, so Enter could press one of these by
    // accident.
    button->setAutoDefault(false);
    return button;
}

// The caption size in the monospaced design.
QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint counts only when the system's fixed font is missing and Qt has to pick a
    // substitute.
    font.setStyleHint(QFont::Monospace);
    // Pixel sizes are whole numbers, so the cast drops any fraction: 11.5 would become 11.
    font.setPixelSize(int(TimelineTypeface::pointSize(TextStyle::caption)));
    return font;
}

} // namespace

CustomizationSection::CustomizationSection(SettingsPageModel model, PreparationLifecycle& preparation,
    MakeOnDeviceSheet makeOnDeviceSheet, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent)
    : BriefSettingsSection(parent),
      m_model(std::move(model)),
      m_preparation(preparation),
      m_makeOnDeviceSheet(std::move(makeOnDeviceSheet)),
      m_feature(feature),
      m_services(services)
{
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. The on-device model's status.
    m_onDevice = customizationButton(QStringLiteral("On-device AI status…"), this);
    column->addWidget(m_onDevice, 0, Qt::AlignLeft);

    // 2. The morning models.
    m_morningModels = new MorningModelSettings(m_feature, this);
    column->addWidget(m_morningModels);

    // 3-4. Next-three briefs or the earlier adaptive view.
    m_nextThree = new SettingsSwitch(
        QStringLiteral("Use next-three briefs instead of legacy adaptive prep"), SettingsSwitch::Title::visible, this);
    column->addWidget(m_nextThree);
    column->addWidget(SettingsStyle::caption(QStringLiteral("Compatibility option for the earlier adaptive preparation "
                                                            "view. Enabling meeting prep above restores the next-three "
                                                            "workflow."),
        this));

    // 5. The summary cache.
    m_summaryCache = new PrivateSummaryCacheSettings(m_preparation, m_model.demo, this);
    column->addWidget(m_summaryCache);

    // 6. The prompt bank.
    auto* bank = new SettingsGroup(QStringLiteral("Prompt bank"), this);
    bank->add(SettingsStyle::caption(QStringLiteral("Built-in prompts are bundled data. Place matching files in "
                                                    "prompts/user to override them; custom briefs carry a badge."),
        bank));
    auto* types = new SettingsGroup(QStringLiteral("Built-in meeting types"), bank);
    types->content().setSpacing(4);
    const QFont monospaced = monospacedCaption();
    // One row for each value allCases gives, so m_meetingTypes has the same order as the rows on
    // screen.
    for (const BriefMeetingType type : allCases<BriefMeetingType>()) {
        QLabel* row = SettingsStyle::caption(rawText(type) + QStringLiteral(" · cli/native/calendar_only.v1"), types);
        row->setFont(monospaced);
        row->setPalette(SettingsStyle::windowPalette());
        types->add(row);
        m_meetingTypes.push_back(row);
    }
    bank->add(types);
    auto* promptButtons = new QHBoxLayout; // owned by the group's column
    m_openPrompts = customizationButton(QStringLiteral("Open user prompts"), bank);
    m_resetPrompts = customizationButton(QStringLiteral("Reset overrides"), bank);
    promptButtons->addWidget(m_openPrompts);
    promptButtons->addWidget(m_resetPrompts);
    promptButtons->addStretch(1);
    bank->add(promptButtons);
    column->addWidget(bank);

    connect(m_onDevice, &QPushButton::clicked, this, &CustomizationSection::showOnDeviceStatus);
    // toggled also fires when code changes the box, which is why refresh() goes through
    // setCheckedQuietly and not setChecked.
    connect(m_nextThree, &QCheckBox::toggled, this, [this](bool on) {
        // The whole configuration is copied and one field changed, so the other brief settings
        // survive the write.
        BriefConfiguration next = m_feature.configuration();
        next.enabled = on;
        m_feature.setConfiguration(std::move(next));
    });
    connect(m_openPrompts, &QPushButton::clicked, this, &CustomizationSection::openUserPrompts);
    connect(m_resetPrompts, &QPushButton::clicked, this, &CustomizationSection::resetPromptOverrides);
    // Comes last because refresh() dereferences widgets made above.
    refresh();
}

void CustomizationSection::showOnDeviceStatus()
{
    // The QPointer turns null when the sheet is deleted, so a press after closing falls through
    // and makes a new one.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    OnDeviceDiagnosticsSheet* sheet = m_makeOnDeviceSheet(this); // owned by the section until it closes
    // Without this a closed sheet would only be hidden: m_sheet would stay set and the next press
    // would raise an invisible window.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    // open() returns at once, so the rest of the application keeps running while the sheet blocks
    // its window.
    sheet->open();
}

OnDeviceDiagnosticsSheet* CustomizationSection::onDeviceSheet() const { return m_sheet.data(); }

void CustomizationSection::openUserPrompts()
{
    // 1. Nothing in demo mode.
    if (m_model.demo)
        return;
    // 2-6. The folder tree and the README in a task; the folder is shown
    //      once they are there. A second press starts a second task.
    QCoro::connect(PromptOverrides::open(m_feature.storage(), m_feature.configuration().includeInBackup), this,
        [this](const Result<QString, BriefStorageError>& opened) {
            // The section is the context of this callback. A failure ends here with a message, so
            // the path is read below only when there is one.
            if (!opened) {
                m_feature.setMessage(QStringLiteral("Could not open user prompts."));
                return;
            }
            // The callback is optional; without it the files are still prepared but no folder is
            // shown.
            if (m_services.openFolder)
                m_services.openFolder(*opened);
        });
}

void CustomizationSection::resetPromptOverrides()
{
    // 1. Nothing in demo mode.
    if (m_model.demo)
        return;
    // The shared pointer keeps the storage alive through the reset. It may be null, which the
    // check below turns into the failure message.
    const std::shared_ptr<BriefStorage> storage = m_feature.storage();
    // 2-5. Archived and made again on the spot; an empty start says the same.
    const bool reset = storage && PromptOverrides::reset(*storage).hasValue();
    m_feature.setMessage(reset ? QStringLiteral("Overrides archived; built-in prompts restored.")
                               : QStringLiteral("Could not reset prompt overrides."));
}

void CustomizationSection::refresh()
{
    const bool demo = m_model.demo;
    m_morningModels->refresh();
    m_nextThree->setCheckedQuietly(m_feature.configuration().enabled);
    m_summaryCache->refresh();
    m_openPrompts->setEnabled(!demo);
    // A reset also waits until the feature has no task running; opening the folder does not depend
    // on that.
    m_resetPrompts->setEnabled(!demo && !m_feature.task());
}

} // namespace tarnwick
