#pragma once

#include "SettingsViews/BriefSettingsSection.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace tarnwick {

class MorningBriefFeature;

// The morning brief's saved history: reading the saved briefs in a sheet,
// exporting them to a private file and restoring such a file. The sheet is
// the page's only state; the rest is the feature's.
class MorningHistorySettings final : public BriefSettingsSection {
    Q_OBJECT

public:
    explicit MorningHistorySettings(MorningBriefFeature& feature, QWidget* parent = nullptr);
    ~MorningHistorySettings() override;

    void refresh() override;

    // "View saved briefs…": the text emptied, its load started, the sheet
    // opened at once; the sheet fills when the load ends.
    void viewSavedBriefs();
    // The saved-briefs sheet while it is open.
    QDialog* sheet() const { return m_sheet; }
    bool showingHistory() const;

    QPushButton& restoreButton() { return *m_restore; }

protected:
    // Each visit loads the stored ledger again.
    void showEvent(QShowEvent* event) override;

private:
    void openSheet();

    MorningBriefFeature& m_feature;
    QPushButton* m_restore = nullptr;
    QLabel* m_message = nullptr;
    QPointer<QDialog> m_sheet; // closing deletes it
};

} // namespace tarnwick
