#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class AdaptiveSheetBinding;
class AdaptiveFeatures;
class AdaptiveLifecycle;
class SettingsPersistence;
class SettingsSwitch;

// The block of the meeting preparation settings that governs adaptive
// preparation: its switch, the way into the recipe editor, how long history
// stays on this computer, on-device suggestions, the sync line and its
// setup. It keeps no state of its own: every control shows what the model
// publishes, so a refused or failed change leaves the old value showing.
// It presents the recipe editor while the model asks for it. Main thread only.
class AdaptivePrepSettings final : public QWidget {
    Q_OBJECT

public:
    inline static const QString closingText = QStringLiteral(
        "Local preparation works offline. No provider runs are scheduled by recipe learning. Sync and longer "
        "retention require separate consent.");

    // Binds the recipe editor sheet to `host`, its parent.
    using MakeEditorSheet = std::function<AdaptiveSheetBinding*(QWidget& host)>;

    AdaptivePrepSettings(SettingsPersistence& settings, AdaptiveLifecycle& adaptive, AdaptiveFeatures& features,
        const MakeEditorSheet& makeEditorSheet, QWidget* parent = nullptr);

    SettingsSwitch& adaptiveSwitch() const { return *m_adaptive; }
    QPushButton& manageButton() const { return *m_manage; }
    // The four rows shown only while a workspace is loaded.
    QWidget& workspaceGroup() const { return *m_workspace; }
    QComboBox& retentionPicker() const { return *m_retention; }
    SettingsSwitch& onDeviceSwitch() const { return *m_onDevice; }
    QLabel& onDeviceStatus() const { return *m_onDeviceStatus; }
    QPushButton& historyButton() const { return *m_history; }
    QLabel& syncStatus() const { return *m_syncStatus; }
    // "Workspace ID: …", selectable, while the workspace has sync settings:
    // what another computer types to join it.
    QLabel& syncWorkspaceID() const { return *m_syncWorkspaceID; }
    QPushButton& setUpSyncButton() const { return *m_setUpSync; }
    AdaptiveSheetBinding& editorSheet() const { return *m_editorSheet; }

    void refresh();

private:
    SettingsPersistence& m_settings;
    AdaptiveLifecycle& m_lifecycle;
    AdaptiveFeatures& m_features;
    SettingsSwitch* m_adaptive = nullptr;
    QPushButton* m_manage = nullptr;
    QWidget* m_workspace = nullptr;
    QComboBox* m_retention = nullptr;
    SettingsSwitch* m_onDevice = nullptr;
    QLabel* m_onDeviceStatus = nullptr;
    QPushButton* m_history = nullptr;
    QLabel* m_syncStatus = nullptr;
    QLabel* m_syncWorkspaceID = nullptr;
    QPushButton* m_setUpSync = nullptr;
    AdaptiveSheetBinding* m_editorSheet = nullptr;
};

} // namespace tarnwick
