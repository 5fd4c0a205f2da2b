#pragma once

// The "Preparation history" sheet: the notes, follow-ups and generated
// preparations kept on this computer for the loaded adaptive workspace,
// filtered as the user types, with the follow-up actions, each saved
// preparation readable, and the clearing of the whole local history after a
// question. It shows only the model's published history and changes it only
// through the model's edits; a newly published list redraws it, keeping the
// filter. Hosts open it through `AdaptiveSheetBinding` on
// `AdaptiveLifecycle::historyVisible`; each opening makes a new sheet, so the
// filter starts empty every time. Main thread only.

#include "AdaptiveViews/AdaptiveHistoryRows.h"
#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {


// One record's block in the list: its row, then a divider. A note shows its
// kind and date, its text, how long it is kept and, for a follow-up, its
// status and three actions; a preparation shows its recipe, date and mode,
// and its saved Markdown as plain text behind "Read saved version".
class AdaptiveHistoryBlock final : public QWidget {
    Q_OBJECT

public:
    // A follow-up action of the row: the item as decoded for it, the new
    // state (none: kept) and whether it is marked discussed.
    using FollowUp = std::function<void(const LocalHistoryItem& item, std::optional<FollowupState> state, bool discussed)>;

    AdaptiveHistoryBlock(const AdaptiveHistoryRows::Row& row, FollowUp followUp, QWidget* parent);

    const QUuid& recordID() const { return m_recordID; }
    // The serial of the row it was made for: it still shows a row of the same serial.
    quint64 serial() const { return m_serial; }
    bool isNote() const { return m_note; }

    // "Followup · <date>" or "Generated preparation · <recipe>".
    QLabel& headline() const { return *m_headline; }
    // A note's text; none for a preparation.
    QLabel* text() const { return m_text; }
    // "Pinned until deleted" or "Expires <date>"; none for a preparation.
    QLabel* retention() const { return m_retention; }
    // "Status: <state>[ · discussed]"; only for a follow-up.
    QLabel* status() const { return m_status; }
    QPushButton* markDiscussedButton() const { return m_markDiscussed; }
    QPushButton* markDoneButton() const { return m_markDone; }
    QPushButton* dismissButton() const { return m_dismiss; }
    // A preparation's "<created> · <mode>"; none for a note.
    QLabel* caption() const { return m_caption; }
    // A preparation's "Read saved version"; none for a note.
    QToolButton* disclosure() const { return m_disclosure; }
    // The saved Markdown, made when first expanded; none before.
    QLabel* savedVersion() const { return m_savedVersion; }

    bool expanded() const;
    void setExpanded(bool expanded);

    QSize sizeHint() const override;

    // The texts of the row's labels and buttons as shown, in order; the
    // saved version only while expanded.
    QStringList shownTexts() const;
    // Its widgets that take focus, in the order Tab should visit them.
    std::vector<QWidget*> focusOrder() const;

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    void buildNote(const AdaptiveHistoryRows::Row& row, const LocalHistoryItem& item, FollowUp followUp, QVBoxLayout& stack);
    void buildPreparation(const AdaptiveHistoryRows::Row& row, const PrepArtifactV2& artifact, QVBoxLayout& stack);
    void syncDisclosure();

    QUuid m_recordID;
    quint64 m_serial = 0;
    bool m_note = false;
    std::shared_ptr<const PrepArtifactV2> m_artifact; // a preparation's, for its Markdown when expanded
    QLabel* m_headline = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_retention = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_markDiscussed = nullptr;
    QPushButton* m_markDone = nullptr;
    QPushButton* m_dismiss = nullptr;
    QLabel* m_caption = nullptr;
    QToolButton* m_disclosure = nullptr;
    QLabel* m_savedVersion = nullptr;
};

class AdaptiveHistoryView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 600;
    static constexpr int sheetHeight = 580;

    inline static const QString titleText = QStringLiteral("Preparation history");
    inline static const QString filterPlaceholder = QStringLiteral("Filter notes by text or date");
    inline static const QString emptyText = QStringLiteral("No retained preparation history.");
    inline static const QString clearText = QStringLiteral("Clear preparation history…");
    inline static const QString doneText = QStringLiteral("Done");
    inline static const QString alertMessage = QStringLiteral("Delete local preparation history?");
    inline static const QString alertInformativeText = QStringLiteral(
        "Removes notes, briefs, effective prompts and feedback in this workspace. Bundled and custom recipes stay. "
        "Provider-owned histories are unchanged.");
    inline static const QString deleteText = QStringLiteral("Delete history");
    inline static const QString cancelText = QStringLiteral("Cancel");

    // Asks before the history is cleared, over the sheet; true: delete.
    using ConfirmDeletion = std::function<bool(QWidget* sheet)>;

    // `confirmDeletion` none: the real question, `askToDelete`.
    explicit AdaptiveHistoryView(const AdaptiveViewSources& sources, QWidget* parent = nullptr, ConfirmDeletion confirmDeletion = {});
    ~AdaptiveHistoryView() override;

    // The window-modal alert over `sheet` with "Delete history" (the
    // default) and "Cancel"; true only when "Delete history" was pressed.
    static bool askToDelete(QWidget* sheet);

    QLineEdit& filterField() const { return *m_filter; }
    QString filter() const;
    QLabel& emptyLabel() const { return *m_empty; }
    QPushButton& clearButton() const { return *m_clear; }
    QPushButton& doneButton() const { return *m_done; }
    QScrollArea& list() const { return *m_scroll; }

    // Every block made for the published history, in list order, shown or not.
    const std::vector<AdaptiveHistoryBlock*>& blocks() const { return m_blocks; }
    // The blocks the filter keeps, in list order.
    std::vector<AdaptiveHistoryBlock*> shownBlocks() const;
    const AdaptiveHistoryRows& rows() const { return m_rows; }
    // How many blocks were made in all: filtering only shows and hides
    // them, and a newly published list makes blocks only for rows that changed.
    int blocksMade() const { return m_blocksMade; }

    // "Clear preparation history…": asks, and only on yes deletes.
    void clearHistory();
    // "Done": closes the sheet through the model's flag.
    void finish();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void redraw();
    void reconcileBlocks();
    void refilter();

    AdaptiveViewSources m_sources;
    ConfirmDeletion m_confirmDeletion;
    AdaptiveHistoryRows m_rows;
    QLineEdit* m_filter = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_done = nullptr;
    std::vector<AdaptiveHistoryBlock*> m_blocks;
    QSet<QUuid> m_expanded; // the saved versions the user opened, kept across redraws
    int m_blocksMade = 0;
};

} // namespace tarnwick
