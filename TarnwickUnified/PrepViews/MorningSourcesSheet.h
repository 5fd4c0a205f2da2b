#pragma once

#include "BriefViews/BriefLinkOpener.h"
#include "MorningBrief/MorningContentSnapshot.h"

#include <QDialog>
#include <QStringList>

#include <vector>

class QLabel;

namespace tarnwick {

class MorningTextButton;

// The sources behind the whole brief, one priority or the open loop: the
// coverage notice, then each selected source in the brief's order, once.
// Only a safe https address is offered to open; any other address is shown
// as plain text. Done, Escape and the window's close all end it alike.
class MorningSourcesSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 520;

    MorningSourcesSheet(const MorningContentSnapshot& snapshot, const QStringList& selection, OpenBriefLink openLink,
        QWidget* parent);

    struct Entry {
        QString id;
        QLabel* title = nullptr;
        QLabel* supports = nullptr; // none without related items
        QLabel* text = nullptr;
        QLabel* identifier = nullptr;
        MorningTextButton* open = nullptr; // a safe https address
        QLabel* address = nullptr;         // any other address, as text
    };
    const std::vector<Entry>& entries() const { return m_entries; }
    QLabel& notice() const { return *m_notice; }
    MorningTextButton& doneButton() const { return *m_done; }

private:
    OpenBriefLink m_openLink;
    QLabel* m_notice = nullptr;
    std::vector<Entry> m_entries;
    MorningTextButton* m_done = nullptr;
};

} // namespace tarnwick
