#pragma once

#include "SettingsViews/BriefSettingsSection.h"

#include <QUuid>

#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarnwick {

class MorningBriefFeature;

// The morning brief's editorial instructions: the editor of the feature's
// prompt text, saving it as a new version, going back to the built-in text
// and loading one of the saved versions into the editor. Nothing is stored
// until "Save instructions" or "Reset to default".
class MorningPromptSettings final : public BriefSettingsSection {
    Q_OBJECT

public:
    explicit MorningPromptSettings(MorningBriefFeature& feature, QWidget* parent = nullptr);
    ~MorningPromptSettings() override;

    void refresh() override;

    QPlainTextEdit& editor() { return *m_editor; }
    QToolButton& previousVersions() { return *m_versions; }
    QMenu& versionsMenu() { return *m_menu; }

protected:
    // Each visit loads the stored ledger again.
    void showEvent(QShowEvent* event) override;

private:
    // The feature's text into the editor, where it differs, keeping the cursor.
    void showPromptText();
    // One entry per saved version, newest first; rebuilt only when the
    // versions change.
    void showVersions();

    MorningBriefFeature& m_feature;
    QPlainTextEdit* m_editor = nullptr;
    QToolButton* m_versions = nullptr;
    QMenu* m_menu = nullptr;
    QLabel* m_message = nullptr;
    std::vector<QUuid> m_listed; // the versions in the menu, newest first
};

} // namespace tarnwick
