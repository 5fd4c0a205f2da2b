#pragma once

#include "PreparationContract/RecipeEditorDraft.h"
#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QDialog>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class DisclosureGroup;

// The meeting recipe editor: the recipes of the loaded workspace in a
// sidebar and one recipe's draft beside it, with its instructions, match
// rules, confirmed relationships, revisions and improvement proposals. The
// draft lives here until Save stores it as a new revision; the rules,
// relationships, restores and reviews are saved as they are made. Lists
// follow what the model publishes. Each showing makes a new editor; Cancel
// and Escape close it without saving. Main thread only.
class MeetingTypeEditor final : public QDialog {
    Q_OBJECT

public:
    inline static const QString title = QStringLiteral("Meeting types");

    // The file panels and the export question; tests answer them.
    struct Prompts {
        std::function<std::optional<QString>(QWidget* parent)> openPath;
        std::function<std::optional<QString>(QWidget* parent, const QString& suggestedName)> savePath;
        std::function<bool(QWidget* parent, const QString& message, const QString& informativeText)> confirmExport;
    };
    // Qt's file dialogs (the desktop portal where there is one) and a
    // window-modal question.
    static Prompts desktopPrompts();

    explicit MeetingTypeEditor(const AdaptiveViewSources& sources, QWidget* parent = nullptr, Prompts prompts = desktopPrompts());
    ~MeetingTypeEditor() override;

    const RecipeEditorDraft& draft() const { return m_draft; }

    // ---- The controls, for the tests ----------------------------------------------------------------
    QListWidget& recipeList() const { return *m_list; }
    QLineEdit& nameField() const { return *m_name; }
    QPlainTextEdit& purposeEditor() const { return *m_intent; }
    QLabel& focusLine() const { return *m_focus; }
    QPlainTextEdit& instructionsEditor() const { return *m_instructions; }
    QPushButton& buildButton() const { return *m_build; }
    QComboBox& lengthPicker() const { return *m_length; }
    QComboBox& learningPicker() const { return *m_learning; }
    QWidget& autoTuneBox() const { return *m_autoTune; }
    QCheckBox& allowLengthToggle() const { return *m_allowLength; }
    QCheckBox& allowQuestionsToggle() const { return *m_allowQuestions; }
    DisclosureGroup& rulesGroup() const { return *m_rulesGroup; }
    DisclosureGroup& instructionsGroup() const { return *m_instructionsGroup; }
    DisclosureGroup& relationshipsGroup() const { return *m_relationshipsGroup; }
    DisclosureGroup& revisionsGroup() const { return *m_revisionsGroup; }
    DisclosureGroup& proposalsGroup() const { return *m_proposalsGroup; }
    QComboBox& matchPicker() const { return *m_match; }
    QLineEdit& ruleField() const { return *m_ruleText; }
    QSpinBox& priorityStepper() const { return *m_priority; }
    QPushButton& addRuleButton() const { return *m_addRule; }
    QPlainTextEdit& workspaceInstructionsEditor() const { return *m_global; }
    QPlainTextEdit& seriesInstructionsEditor() const { return *m_series; }
    QLineEdit& personField() const { return *m_person; }
    QComboBox& rolePicker() const { return *m_role; }
    QPushButton& confirmRelationshipButton() const { return *m_confirmRelationship; }
    QLabel& message() const { return *m_message; }
    QPlainTextEdit& previewText() const { return *m_preview; }
    QPushButton& saveButton() const { return *m_save; }
    QPushButton& cancelButton() const { return *m_cancel; }
    QPushButton& previewButton() const { return *m_previewButton; }
    QToolButton& importExportMenu() const { return *m_importExport; }
    // The texts of the rows of a list section, as shown.
    QStringList ruleRows() const;
    QStringList relationshipRows() const;
    QStringList revisionRows() const;
    QStringList proposalRows() const;
    // The row buttons of a section titled `label`, in row order.
    std::vector<QPushButton*> rowButtons(const QString& section, const QString& label) const;

    // ---- The actions, as the controls run them --------------------------------------------------
    void select(const QString& recipeID);
    void newCustomRecipe();
    void resetToDefault();
    void save();
    void runPreview();
    void addRule();
    void confirmRelationship();
    void buildInstructionsFromPurpose();
    void reviewFeedbackNow();
    void importRecipe();
    void exportRecipe();

    // Redraws the lists from the published workspace.
    void refreshLists();

private:
    QWidget* makeSidebar();
    QWidget* makeDetail();
    QWidget* makeBottomBar();
    void makeRulesSection(QVBoxLayout& column);
    void makeInstructionsSection(QVBoxLayout& column);
    void makeRelationshipsSection(QVBoxLayout& column);
    void makeProposalsSection(QVBoxLayout& column);
    void connectInputs();

    void loadSelectedRecipe();
    // Shows the draft's values in the controls that differ from them.
    void showDraft();
    void saveCopy(std::optional<AdaptiveWorkspace> workspace);
    using SavedInput = void (RecipeEditorDraft::*)(bool saved, const QString& submitted);
    // Saves a rule or relationship and hands the outcome to `saved`.
    void submit(std::optional<RecipeEditorDraft::Submission> submission, SavedInput saved);
    QCoro::Task<> draftFromPurpose(MeetingRecipe base);
    void fillRows(QVBoxLayout& rows, const QString& section, std::vector<std::pair<QString, std::function<void()>>> entries,
        const QString& buttonLabel);
    void fillRevisions();
    void fillProposals();

    AdaptiveViewSources m_sources;
    Prompts m_prompts;
    RecipeEditorDraft m_draft;
    std::vector<MeetingRecipe> m_available;

    QListWidget* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_intent = nullptr;
    QLabel* m_focus = nullptr;
    QPlainTextEdit* m_instructions = nullptr;
    QPushButton* m_build = nullptr;
    QComboBox* m_length = nullptr;
    QComboBox* m_learning = nullptr;
    QWidget* m_autoTune = nullptr;
    QCheckBox* m_allowLength = nullptr;
    QCheckBox* m_allowQuestions = nullptr;
    DisclosureGroup* m_rulesGroup = nullptr;
    DisclosureGroup* m_instructionsGroup = nullptr;
    DisclosureGroup* m_relationshipsGroup = nullptr;
    DisclosureGroup* m_revisionsGroup = nullptr;
    DisclosureGroup* m_proposalsGroup = nullptr;
    QComboBox* m_match = nullptr;
    QLineEdit* m_ruleText = nullptr;
    QSpinBox* m_priority = nullptr;
    QPushButton* m_addRule = nullptr;
    QVBoxLayout* m_ruleRows = nullptr;
    QPlainTextEdit* m_global = nullptr;
    QWidget* m_seriesBox = nullptr;
    QPlainTextEdit* m_series = nullptr;
    QLineEdit* m_person = nullptr;
    QComboBox* m_role = nullptr;
    QPushButton* m_confirmRelationship = nullptr;
    QVBoxLayout* m_relationshipRows = nullptr;
    QVBoxLayout* m_revisionRows = nullptr;
    QVBoxLayout* m_proposalRows = nullptr;
    QLabel* m_noProposal = nullptr;
    QLabel* m_message = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QPushButton* m_previewButton = nullptr;
    QToolButton* m_importExport = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<QCoro::Task<>> m_drafting;
};

} // namespace tarnwick
