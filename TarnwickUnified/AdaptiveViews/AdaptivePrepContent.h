#pragma once

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/PrepFeedback.h"
#include "DomainModel/Event.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class AdaptiveSheetBinding;

// The adaptive preparation of the prep panel's meeting: the recipe that
// prepared it and why, whether that recipe changed since, the local
// checklist with the saved notes it drew on, and the model's status line;
// with the recipe menu, the instructions and history entries, a local
// re-preparation, usefulness feedback and the private-note editor. It reads
// the model and changes data only through the model's adaptive edits; the
// note being written and the editor's switches are its own state, kept
// while it lives. With `managesSheets` it presents the instructions and
// history sheets itself; otherwise its host does. Main thread only.
class AdaptivePrepContent final : public QWidget {
    Q_OBJECT

public:
    static inline const QString preparingText = QStringLiteral("Preparing local checklist…");
    static inline const QString staleRecipeText =
        QStringLiteral("Prepared with an older instruction version · refresh to update");
    static inline const QString localAssistedText = QStringLiteral("Prepared on this computer from supplied local data");
    static inline const QString localChecklistText = QStringLiteral("Local checklist · no external updates checked");
    static inline const QString savedNotesHeading = QStringLiteral("From your saved notes");
    static inline const QString focusHeading = QStringLiteral("Focus");
    static inline const QString questionsHeading = QStringLiteral("Suggested questions");
    static inline const QString goalHeading = QStringLiteral("Your preparation goal");
    static inline const QString limitationsTitle = QStringLiteral("Sources and limitations");
    static inline const QString changeTitle = QStringLiteral("Change");
    static inline const QString instructionsTitle = QStringLiteral("Instructions");
    static inline const QString historyTitle = QStringLiteral("History");
    static inline const QString localPreparationTitle = QStringLiteral("Use local preparation");
    static inline const QString usefulQuestion = QStringLiteral("Was this useful?");
    static inline const QString yesTitle = QStringLiteral("Yes");
    static inline const QString needsChangesTitle = QStringLiteral("Needs changes");
    static inline const QString outcomeTitle = QStringLiteral("Add outcome…");
    static inline const QString noteTitle = QStringLiteral("Add private note or follow-up…");
    static inline const QString noteEditorName = QStringLiteral("Private outcome or follow-up note");
    static inline const QString followUpTitle = QStringLiteral("Save as a follow-up (status unknown until confirmed)");
    static inline const QString seriesTitle = QStringLiteral("Link to this recurring series");
    static inline const QString pinTitle = QStringLiteral("Pin until I delete it");
    static inline const QString shareTitle = QStringLiteral("Allow sharing with the selected approved profile");
    static inline const QString saveNoteTitle = QStringLiteral("Save note");
    // The signals "Needs changes" offers, in order.
    static constexpr std::array<FeedbackSignal, 6> changeSignals{FeedbackSignal::too_long, FeedbackSignal::too_short,
        FeedbackSignal::too_generic, FeedbackSignal::missing_followups, FeedbackSignal::wrong_emphasis,
        FeedbackSignal::negative};

    AdaptivePrepContent(const AdaptiveViewSources& sources, bool managesSheets, QWidget* parent = nullptr);
    ~AdaptivePrepContent() override;

    bool managesSheets() const { return m_managesSheets; }

    // Reads the model again; what it shows is rebuilt only when it changed.
    void refresh();

    // "Unpinned notes expire after N days. They remain local by default."
    static QString retentionText(int days);
    // The label of a "Needs changes" entry: the signal's name with spaces.
    static QString signalTitle(FeedbackSignal signal);
    // Whether the shown preparation was made with a recipe revision other
    // than the workspace's active one; no workspace: never.
    static bool staleRecipe(const PrepArtifactV2& artifact, const std::optional<AdaptiveWorkspace>& workspace);
    struct RecipeEntry {
        QString title;
        QString recipeID;
        bool series = false;
        bool operator==(const RecipeEntry&) const = default;
    };
    // The entries of "Change": each active recipe for this meeting, then for
    // its series when `series`; empty without a workspace.
    static std::vector<RecipeEntry> recipeEntries(const std::optional<AdaptiveWorkspace>& workspace, bool series);

    // ---- What tests and assistive technology reach ---------------------------------------------
    // The texts of the shown part above the controls, top to bottom.
    QStringList shownTexts() const;
    QLabel* statusLine() const { return m_status; }
    QToolButton* changeButton() const { return m_change; }
    // "Change"'s entries as they are now.
    QMenu* changeMenu() const;
    QAbstractButton* instructionsButton() const { return m_instructions; }
    QAbstractButton* historyButton() const { return m_history; }
    QAbstractButton* localButton() const { return m_local; }
    QAbstractButton* yesButton() const { return m_yes; }
    QToolButton* needsChangesButton() const { return m_needsChanges; }
    QAbstractButton* noteButton() const { return m_noteButton; }
    QToolButton* limitationsToggle() const { return m_limitationsToggle; }
    bool noteOpen() const { return m_noteOpen; }
    QPlainTextEdit* noteEditor() const { return m_note; }
    QCheckBox* followUpToggle() const { return m_followUp; }
    QCheckBox* seriesToggle() const { return m_series; }
    QCheckBox* pinToggle() const { return m_pin; }
    QCheckBox* shareToggle() const { return m_share; }
    QLabel* retentionLine() const { return m_retention; }
    QPushButton* saveNoteButton() const { return m_save; }
    AdaptiveSheetBinding& instructionsSheet() const { return *m_inspectorSheet; }
    AdaptiveSheetBinding& historySheet() const { return *m_historySheet; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        std::optional<PrepArtifactV2> artifact;
        bool staleRecipe = false;
        QString message;
        QString zone;
        bool operator==(const Shown&) const = default;
    };

    void buildControls();
    void rebuildBody(const Shown& shown);
    void refreshControls();
    void fillChangeMenu();
    void saveNote();
    void setNoteOpen(bool open);

    AdaptiveViewSources m_sources;
    const bool m_managesSheets;
    std::optional<Shown> m_shown;
    bool m_noteOpen = false;
    bool m_limitationsOpen = false;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_preparing = nullptr;
    std::unique_ptr<QWidget> m_body; // a child: the header and checklist
    QToolButton* m_change = nullptr;  // in the body
    QToolButton* m_limitationsToggle = nullptr;
    QWidget* m_controls = nullptr;
    QAbstractButton* m_instructions = nullptr;
    QAbstractButton* m_history = nullptr;
    QAbstractButton* m_local = nullptr;
    QAbstractButton* m_yes = nullptr;
    QToolButton* m_needsChanges = nullptr;
    QAbstractButton* m_noteButton = nullptr;
    QWidget* m_editor = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QCheckBox* m_followUp = nullptr;
    QCheckBox* m_series = nullptr;
    QCheckBox* m_pin = nullptr;
    QCheckBox* m_share = nullptr;
    QLabel* m_retention = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_status = nullptr;
    std::unique_ptr<QMenu> m_changeMenu;
    AdaptiveSheetBinding* m_inspectorSheet = nullptr; // children
    AdaptiveSheetBinding* m_historySheet = nullptr;
};

} // namespace tarnwick
