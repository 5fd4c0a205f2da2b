#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/BriefSettingsServices.h"
#include "SettingsViews/SettingsPageModel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick {

class BriefFeature;
class SettingsSwitch;

// On the assistant pages: the briefs folder, matching details, the notes folder and the diagnostic log.
class BriefStorageSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    BriefStorageSection(SettingsPageModel model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent = nullptr);

    void refresh() override;

    // "Open folder": the briefs folder in the file browser; nothing in demo mode.
    void openBriefsFolder();
    // Asks for the notes folder and keeps its bookmark. A folder that cannot
    // be bookmarked leaves the previous choice connected and says so.
    void chooseNotesFolder();
    // Forgets the notes folder; nothing on disk changes.
    void disconnectNotes();

    QLabel& folderValue() { return *m_folder; }
    QPushButton& moveButton() { return *m_move; }
    QPushButton& openButton() { return *m_open; }
    SettingsSwitch& backupSwitch() { return *m_backup; }
    QLineEdit& domainField() { return *m_domain; }
    QLineEdit& managerField() { return *m_manager; }
    QPushButton& notesButton() { return *m_notes; }
    QPushButton& disconnectButton() { return *m_disconnect; }
    QPushButton& revealButton() { return *m_reveal; }
    QLabel& diagnosticStatus() { return *m_diagnosticStatus; }

private:
    SettingsPageModel m_model;
    BriefFeature& m_feature;
    const BriefSettingsServices m_services;

    QLabel* m_folder = nullptr;
    QPushButton* m_move = nullptr;
    QPushButton* m_open = nullptr;
    SettingsSwitch* m_backup = nullptr;
    QLineEdit* m_domain = nullptr;
    QLineEdit* m_manager = nullptr;
    QPushButton* m_notes = nullptr;
    QPushButton* m_disconnect = nullptr;
    QPushButton* m_reveal = nullptr;
    QLabel* m_diagnosticStatus = nullptr;
};

} // namespace tarnwick
