#pragma once
#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarnwick {

class OneToOnePrepView;

// "Add a private note": a note about the one-to-one meeting kept only on
// this computer, never offered to an assistant, expiring with the
// workspace's retention. The draft and the saving state are the panel's;
// this is their view. Main thread only.
class OneToOneNoteSheet final : public QDialog {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Add a private note");
    static inline const QString editorName = QStringLiteral("Private meeting note");
    static inline const QString saveTitle = QStringLiteral("Save note");
    static inline const QString savingTitle = QStringLiteral("Saving…");

    OneToOneNoteSheet(const AdaptiveViewSources& sources, OneToOnePrepView& panel, QWidget* parent = nullptr);

    // "Saved locally without sharing with your assistant. Expires after N days."
    static QString noticeText(int days);

    QLabel& notice() const { return *m_notice; }
    QPlainTextEdit& editor() const { return *m_editor; }
    QLabel& message() const { return *m_message; }
    QPushButton& cancelButton() const { return *m_cancel; }
    QPushButton& saveButton() const { return *m_save; }

private:
    void refresh();

    AdaptiveViewSources m_sources;
    OneToOnePrepView& m_panel;
    QLabel* m_notice = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tarnwick
