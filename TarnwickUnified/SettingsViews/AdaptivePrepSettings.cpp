#include "SettingsViews/AdaptivePrepSettings.h"

#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveStorage/AdaptiveSync.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/SettingsPersistence.h"
#include "OnDevice/OnDevicePrepIntelligence.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QPushButton* settingsButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent); // owned by parent
    button->setAccessibleName(title);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

AdaptivePrepSettings::AdaptivePrepSettings(SettingsPersistence& settings, AdaptiveLifecycle& adaptive, AdaptiveFeatures& features,
    const MakeEditorSheet& makeEditorSheet, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_lifecycle(adaptive), m_features(features)
{
    auto* column = new QVBoxLayout(this); // owned by this
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // 1. The switch of adaptive preparation.
    m_adaptive = new SettingsSwitch(QStringLiteral("Adaptive recipes and local preparation"), SettingsSwitch::Title::visible, this);
    column->addWidget(m_adaptive);

    // 2. The recipes: a fixed count of the shipped ones, and the editor.
    auto* types = new QHBoxLayout; // owned by the column
    types->addWidget(new QLabel(QStringLiteral("Meeting types"), this));
    types->addStretch(1);
    QLabel* builtIn = SettingsStyle::caption(QStringLiteral("9 built-in"), this);
    types->addWidget(builtIn);
    m_manage = settingsButton(QStringLiteral("Manage…"), this);
    types->addWidget(m_manage);
    column->addLayout(types);

    // 3. What only a loaded workspace has.
    m_workspace = new QWidget(this);
    auto* workspace = new QVBoxLayout(m_workspace); // owned by the group
    workspace->setContentsMargins(0, 0, 0, 0);
    workspace->setSpacing(9);
    auto* retentionRow = new QHBoxLayout; // owned by the group's column
    const QString retentionTitle = QStringLiteral("History on this computer");
    auto* retentionLabel = new QLabel(retentionTitle, m_workspace);
    m_retention = new QComboBox(m_workspace);
    for (const int days : AdaptiveEdits::retentionChoices)
        m_retention->addItem(QStringLiteral("%1 days").arg(days), days);
    m_retention->setAccessibleName(retentionTitle);
    retentionLabel->setBuddy(m_retention);
    retentionRow->addWidget(retentionLabel);
    retentionRow->addWidget(m_retention);
    retentionRow->addStretch(1);
    workspace->addLayout(retentionRow);
    m_onDevice = new SettingsSwitch(QStringLiteral("On-device meeting-purpose suggestions"), SettingsSwitch::Title::visible, m_workspace);
    workspace->addWidget(m_onDevice);
    m_onDeviceStatus = SettingsStyle::caption(QString(), m_workspace);
    workspace->addWidget(m_onDeviceStatus);
    m_history = settingsButton(QStringLiteral("History and prompt changes…"), m_workspace);
    workspace->addWidget(m_history, 0, Qt::AlignLeft);
    column->addWidget(m_workspace);

    // 4-5. Sync: its state and its setup.
    auto* syncRow = new QHBoxLayout; // owned by the column
    auto* syncLabel = new QLabel(QStringLiteral("Sync"), this);
    m_syncStatus = new QLabel(this);
    m_syncStatus->setTextFormat(Qt::PlainText);
    // Named by its own text, which a reader then says after the buddy's "Sync".
    syncLabel->setBuddy(m_syncStatus);
    syncRow->addWidget(syncLabel);
    syncRow->addStretch(1);
    syncRow->addWidget(m_syncStatus);
    column->addLayout(syncRow);
    m_syncWorkspaceID = SettingsStyle::selectableCaption(QString(), this);
    m_syncWorkspaceID->setObjectName(QStringLiteral("syncWorkspaceID"));
    m_syncWorkspaceID->hide();
    column->addWidget(m_syncWorkspaceID);
    m_setUpSync = settingsButton(QStringLiteral("Set up sync…"), this);
    column->addWidget(m_setUpSync, 0, Qt::AlignLeft);

    // 6. What runs where.
    column->addWidget(SettingsStyle::caption(closingText, this));

    // Every action goes to the model; what it publishes comes back through
    // refresh. Nothing is asked of a model that has ended, with its lifecycle.
    const QPointer<AdaptiveLifecycle> guarded(&adaptive);
    connect(m_adaptive, &QCheckBox::toggled, this, [this, guarded](bool on) {
        if (!guarded)
            return;
        m_settings.modifySettings([on](Settings& settings) { settings.adaptivePrepEnabled = on; });
        refresh();
    });
    const auto openEditor = [this, guarded] {
        if (guarded)
            m_features.edits().openEditor();
    };
    connect(m_manage, &QPushButton::clicked, this, openEditor);
    connect(m_history, &QPushButton::clicked, this, openEditor);
    connect(m_retention, &QComboBox::activated, this, [this, guarded](int index) {
        if (!guarded)
            return;
        m_features.edits().setRetentionDays(m_retention->itemData(index).toInt());
        refresh();
    });
    connect(m_onDevice, &QCheckBox::toggled, this, [this, guarded](bool on) {
        if (!guarded)
            return;
        if (auto workspace = guarded->adaptiveWorkspace()) {
            workspace->onDeviceEnabled = on;
            m_features.edits().saveWorkspace(std::move(*workspace));
        }
        refresh();
    });
    connect(m_setUpSync, &QPushButton::clicked, this, [this, guarded] {
        if (guarded)
            m_features.sync().setUp();
    });

    m_editorSheet = makeEditorSheet(*this);
    connect(&adaptive, &AdaptiveLifecycle::changes, this, &AdaptivePrepSettings::refresh);
    connect(&adaptive, &AdaptiveLifecycle::editorChanged, m_editorSheet, &AdaptiveSheetBinding::sync);
    connect(&m_settings, &SettingsPersistence::settingsChanged, this, &AdaptivePrepSettings::refresh);
    refresh();
}

void AdaptivePrepSettings::refresh()
{
    const AdaptiveLifecycle& adaptive = m_lifecycle;
    const auto& workspace = adaptive.adaptiveWorkspace();
    m_adaptive->setCheckedQuietly(m_settings.settings().adaptivePrepEnabled);
    m_workspace->setVisible(workspace.has_value());
    if (workspace) {
        // A stored length that is none of the choices selects none.
        const QSignalBlocker quiet(m_retention);
        m_retention->setCurrentIndex(m_retention->findData(workspace->retentionDays));
        m_onDevice->setCheckedQuietly(workspace->onDeviceEnabled);
    }
    SettingsStyle::setText(*m_onDeviceStatus, m_features.intelligence().statusText());
    if (m_syncStatus->text() != adaptive.syncStatus())
        m_syncStatus->setText(adaptive.syncStatus());
    // The partition the workspace syncs in: its own id unless it joined another's.
    QString workspaceID;
    if (workspace && workspace->syncPolicy)
        workspaceID = QStringLiteral("Workspace ID: ") + AdaptiveSync::partitionOf(*workspace).toString(QUuid::WithoutBraces);
    SettingsStyle::setText(*m_syncWorkspaceID, workspaceID);
    m_syncWorkspaceID->setVisible(!workspaceID.isEmpty());
    // A screen reader hears the ID with the status line it belongs to.
    if (m_syncStatus->accessibleDescription() != workspaceID)
        m_syncStatus->setAccessibleDescription(workspaceID);
}

} // namespace tarnwick
