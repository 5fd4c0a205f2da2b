/*
 * Builds the recipe editor dialog around one in-memory draft, m_draft. Edits travel from the
 * inputs into the draft through the connections in connectInputs, and showDraft carries the draft
 * back to the widgets with their signals blocked, so the two directions do not feed each other.
 * The recipe list and the rows of rules, relationships, revisions and proposals are rebuilt from
 * the stored workspace whenever it or the prepared meeting changes. Actions ask the draft for a
 * changed workspace copy and hand it to the edits object to store. Storage and drafting may finish
 * after the dialog has gone, so their continuations check for it first.
 */
#include "AdaptiveViews/MeetingTypeEditor.h"

#include "AdaptivePrep/RecipeFile.h"
#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/DisclosureButton.h"
#include "AdaptiveViews/RecipeFileAccess.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/PreparationFeatureState.h"
#include "DomainModel/Clock.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefSheetPalette.h"
#include "OnDevice/OnDevicePrepIntelligence.h"
#include "Support/Enum.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace tarnwick {

namespace {

// Tags a row's button with the section it belongs to. The label alone is not enough for rowButtons
// to find it, since rules and relationships both use "Remove".
const char* const rowSectionProperty = "recipeEditorSection";

// The format is set to plain before the text goes in: names, reasons and rule phrases can hold
// angle brackets, which a label left to guess its format could render as markup.
QLabel* editorLabel(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(parent); // owned by parent
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(TimelineTypeface::systemFont(style));
    return label;
}

// The tint is worked out once, from the parent's palette at this moment. The constructor therefore
// sets the sheet palette before it builds any section.
QLabel* secondaryCaption(const QString& text, QWidget* parent)
{
    QLabel* label = editorLabel(text, TextStyle::caption, parent);
    tintBriefLabel(*label, BriefChromeColors::secondary(parent->palette()));
    return label;
}

// The accessible name is copied from the text here and does not follow it later. Code that changes
// a button's text must set the name again, as showDraft does for the build button.
QPushButton* editorButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent); // owned by parent
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false); // Return stays Save's, wherever the focus is
    return button;
}

// A multi-line editor of a fixed height, named for the reader; Tab moves on
// rather than typing a tab.
QPlainTextEdit* textEditor(const QString& accessibleName, int height, QWidget* parent)
{
    auto* editor = new QPlainTextEdit(parent); // owned by parent
    editor->setAccessibleName(accessibleName);
    editor->setFixedHeight(height);
    editor->setTabChangesFocus(true);
    return editor;
}

// Adds a labelled combo box to the column and returns it empty. Callers store each choice's value
// as item data, so the draft is read and written by value and not by position.
QComboBox* picker(const QString& title, QWidget* parent, QVBoxLayout& column)
{
    auto* row = new QHBoxLayout; // owned by the column
    auto* label = new QLabel(title, parent);
    auto* box = new QComboBox(parent);
    box->setAccessibleName(title);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box);
    row->addStretch(1);
    column.addLayout(row);
    return box;
}

// Equal text is left alone because setPlainText puts the cursor back at the start and drops the
// undo history. The blocker keeps textChanged from writing the same text into the draft again.
void setTextIfChanged(QPlainTextEdit& editor, const QString& text)
{
    if (editor.toPlainText() != text) {
        const QSignalBlocker quiet(&editor);
        editor.setPlainText(text);
    }
}

// With its signals blocked the field's textChanged handler does not run, so anything else that
// handler does has to be done by the caller. That is why showDraft also sets the add-rule button's
// state itself.
void setTextIfChanged(QLineEdit& field, const QString& text)
{
    if (field.text() != text) {
        const QSignalBlocker quiet(&field);
        field.setText(text);
    }
}

// An index of -1, which findData returns for a value the box does not hold, leaves the box with
// nothing selected.
void setIndexQuietly(QComboBox& box, int index)
{
    if (box.currentIndex() != index) {
        const QSignalBlocker quiet(&box);
        box.setCurrentIndex(index);
    }
}

// A section's rows in a widget of their own, so that a redraw can hide them
// while it refills them: shown one by one, each new row would lay out the
// whole editor again.
QVBoxLayout* rowsBox(QVBoxLayout& column, int spacing)
{
    // The column must already belong to a widget, which becomes the box's parent. Later code gets
    // back to the box through rows.parentWidget(), so the rows layout has to stay the box's own
    // top-level layout.
    auto* box = new QWidget(column.parentWidget());
    auto* rows = new QVBoxLayout(box); // owned by the box
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    column.addWidget(box);
    return rows;
}

// Hides a section's rows for as long as it lives, then shows them again.
class HiddenWhileFilled {
public:
    // show() in the destructor only lifts the box's own hidden state. If an ancestor is hidden,
    // nothing appears until that ancestor is shown.
    explicit HiddenWhileFilled(QVBoxLayout& rows) : m_box(rows.parentWidget()) { m_box->hide(); }
    ~HiddenWhileFilled() { m_box->show(); }
    HiddenWhileFilled(const HiddenWhileFilled&) = delete;
    HiddenWhileFilled& operator=(const HiddenWhileFilled&) = delete;

private:
    QWidget* m_box;
};

void clearRows(QVBoxLayout& rows)
{
    // takeAt(0) shortens the layout each time, so the loop takes the first item until a null
    // pointer says the layout is empty.
    while (QLayoutItem* item = rows.takeAt(0)) {
        // Later: the row's own button may be what asked for the redraw.
        if (QWidget* widget = item->widget()) {
            // The widget lives on until the event loop deletes it. Hidden now, it cannot show
            // through in its old place when the box is shown again.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item over to the caller. Deleting it frees only the item, not
        // the widget it pointed to.
        delete item;
    }
}

// Raises the first letter only: a raw text "abc" would give "Abc". An empty text stays empty, as
// left and mid both accept it.
QString lengthLabel(PrepLength length)
{
    const QString raw = rawText(length);
    return raw.left(1).toUpper() + raw.mid(1);
}

// The order here is the order in the picker. The enum value travels as item data, so entries can
// be moved without changing what a choice means. The array size must be kept in step with the
// entries.
constexpr std::array<std::pair<PrepLearning, const char*>, 3> learningOptions{{
    {PrepLearning::off, "Off"},
    {PrepLearning::suggest, "Suggest changes"},
    {PrepLearning::autoTuneApprovedPreferences, "Auto-tune approved preferences"},
}};

// Reads the rows back from what is on screen, one string per row. A row with a single label gives
// its text, and a proposal row with labels "A" and "B" gives "A / B". Buttons are left out, and
// rows that clearRows has taken out of the layout no longer count.
QStringList editorRowTexts(const QVBoxLayout& rows)
{
    QStringList texts;
    for (int i = 0; i < rows.count(); ++i) {
        const QWidget* row = rows.itemAt(i)->widget();
        if (!row)
            continue;
        QStringList parts;
        for (const QLabel* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            parts.push_back(label->text());
        texts.push_back(parts.join(QStringLiteral(" / ")));
    }
    return texts;
}

} // namespace

// The prompts that open real dialogs. They are passed in through the constructor, so a caller can
// supply others, and the import and export actions treat an unset prompt as a cancelled one.
MeetingTypeEditor::Prompts MeetingTypeEditor::desktopPrompts()
{
    return {
        .openPath = [](QWidget* parent) -> std::optional<QString> {
            // A cancelled file dialog returns an empty path, which becomes nullopt so that callers
            // have a single "no file" case to test.
            const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import recipe draft"));
            return path.isEmpty() ? std::nullopt : std::optional(path);
        },
        .savePath = [](QWidget* parent, const QString& suggestedName) -> std::optional<QString> {
            const QString path = QFileDialog::getSaveFileName(
                parent, QStringLiteral("Export recipe"), QDir::home().filePath(suggestedName));
            return path.isEmpty() ? std::nullopt : std::optional(path);
        },
        .confirmExport = [](QWidget* parent, const QString& message, const QString& informativeText) {
            QMessageBox box(parent);
            box.setWindowModality(Qt::WindowModal);
            box.setTextFormat(Qt::PlainText);
            box.setText(message);
            // The recipe's own text, shown as written and never as markup.
            QString escaped = informativeText.toHtmlEscaped();
            // Escaping has to come before this step. Done afterwards, it would escape the inserted
            // line breaks too and show them as text.
            escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            box.setInformativeText(QStringLiteral("<qt>%1</qt>").arg(escaped));
            QPushButton* confirm = box.addButton(QStringLiteral("Export"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            box.setDefaultButton(confirm);
            // exec blocks until the box closes. Any way out other than the Export button, Escape
            // included, makes the comparison below false.
            box.exec();
            return box.clickedButton() == confirm;
        },
    };
}

// The steps depend on their order: the palette before the widgets that take tints from it, the
// widgets before the connections to them, and the lists before the first load of the draft.
MeetingTypeEditor::MeetingTypeEditor(const AdaptiveViewSources& sources, QWidget* parent, Prompts prompts)
    : QDialog(parent), m_sources(sources), m_prompts(std::move(prompts))
{
    AdaptiveSheetBinding::adoptLook(*this, title, parent);
    // Dark like the panel's other sheets, whatever palette its window has.
    setPalette(briefSheetPalette(palette()));
    // The size is fixed, so widths can be reckoned: 840 less the 195 sidebar leaves 645, and the
    // pane's margins of 22 on each side bring the scrolled area to about 600.
    setFixedSize(840, 700);

    auto* row = new QHBoxLayout(this); // owned by this
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    row->addWidget(divider);
    auto* pane = new QWidget(this);
    auto* column = new QVBoxLayout(pane); // owned by the pane
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* scroll = new QScrollArea(pane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(makeDetail());
    column->addWidget(scroll, 1);
    column->addWidget(makeBottomBar());
    row->addWidget(pane, 1);

    connectInputs();
    AdaptiveLifecycle& adaptive = sources.lifecycle;
    // Both signals lead to refreshLists and not to loadSelectedRecipe. A change in the workspace
    // or the meeting renews the lists but does not reload the draft over what the user is typing.
    connect(&adaptive, &AdaptiveLifecycle::adaptiveWorkspaceChanged, this, &MeetingTypeEditor::refreshLists);
    connect(&sources.preparation, &PreparationFeatureState::prepEventChanged, this, &MeetingTypeEditor::refreshLists);
    // refreshLists fills m_available, which loadSelectedRecipe passes to the draft. Swapped, the
    // first load would get an empty list of recipes.
    refreshLists();
    loadSelectedRecipe();
}

MeetingTypeEditor::~MeetingTypeEditor() = default;

// ---- Layout ----------------------------------------------------------------------------------------

QWidget* MeetingTypeEditor::makeSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(195);
    auto* column = new QVBoxLayout(sidebar); // owned by the sidebar
    column->setContentsMargins(0, 18, 0, 18);
    column->setSpacing(12);
    QLabel* heading = editorLabel(title, TextStyle::title3, sidebar);
    heading->setContentsMargins(12, 0, 12, 0);
    column->addWidget(heading);
    // The list stays empty here. refreshLists adds one item per available recipe and keeps the
    // recipe's id in the item's UserRole data, which the selection handler reads.
    m_list = new QListWidget(sidebar);
    m_list->setAccessibleName(title);
    m_list->setFrameShape(QFrame::NoFrame);
    // Long names end in an ellipsis rather than scrolling the sidebar sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    column->addWidget(m_list, 1);
    QPushButton* fresh = editorButton(QStringLiteral("New recipe…"), sidebar);
    auto* freshRow = new QHBoxLayout; // owned by the column
    freshRow->setContentsMargins(12, 0, 12, 0);
    freshRow->addWidget(fresh);
    column->addLayout(freshRow);
    connect(fresh, &QPushButton::clicked, this, &MeetingTypeEditor::newCustomRecipe);
    return sidebar;
}

// Builds the scrolled part from top to bottom without reading the draft. Widgets kept as members
// are the ones that showDraft, refreshLists or the input handlers need again; the rest are only
// reachable through their parents.
QWidget* MeetingTypeEditor::makeDetail()
{
    auto* detail = new QWidget(this);
    auto* column = new QVBoxLayout(detail); // owned by the detail
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(14);
    // Spare height gathers at the bottom. Without this the rows would spread apart whenever the
    // groups are closed and the content is shorter than the view.
    column->setAlignment(Qt::AlignTop);

    // 1. The name and the way back to the shipped recipe.
    auto* nameRow = new QHBoxLayout; // owned by the column
    m_name = new QLineEdit(detail);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFont(TimelineTypeface::systemFont(TextStyle::title2));
    QPushButton* reset = editorButton(QStringLiteral("Reset to default"), detail);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(reset);
    column->addLayout(nameRow);
    connect(reset, &QPushButton::clicked, this, &MeetingTypeEditor::resetToDefault);

    // 2-4. The purpose, the focus and the additional instructions.
    column->addWidget(editorLabel(QStringLiteral("Purpose"), TextStyle::headline, detail));
    m_intent = textEditor(QStringLiteral("Recipe purpose"), 65, detail);
    column->addWidget(m_intent);
    // The caption helper is used for its tint and the font is then raised to body size. The text
    // comes from the draft's focus line, and the label is hidden while there is none.
    m_focus = secondaryCaption(QString(), detail);
    m_focus->setFont(TimelineTypeface::systemFont(TextStyle::body));
    column->addWidget(m_focus);
    column->addWidget(editorLabel(QStringLiteral("Additional instructions"), TextStyle::headline, detail));
    m_instructions = textEditor(QStringLiteral("Recipe custom instructions"), 125, detail);
    column->addWidget(m_instructions);

    // 5. Instructions drafted from the purpose.
    m_build = editorButton(QStringLiteral("Build instructions from purpose…"), detail);
    column->addWidget(m_build, 0, Qt::AlignLeft);
    connect(m_build, &QPushButton::clicked, this, &MeetingTypeEditor::buildInstructionsFromPurpose);

    // 6-8. Length, learning and what auto-tuning may change.
    m_length = picker(QStringLiteral("Brief length"), detail, *column);
    // The enum value is stored as an int because connectInputs casts it back from the item data
    // and showDraft searches for it with findData. Both ends must use the same int form.
    for (const auto& entry : EnumTraits<PrepLength>::entries)
        m_length->addItem(lengthLabel(entry.value), static_cast<int>(entry.value));
    m_learning = picker(QStringLiteral("Improve this meeting scope"), detail, *column);
    for (const auto& [value, label] : learningOptions)
        m_learning->addItem(QString::fromUtf8(label), static_cast<int>(value));
    // The two checkboxes and their caption share one box so that showDraft can hide them together
    // when auto-tuning is not the chosen learning mode.
    m_autoTune = new QWidget(detail);
    auto* autoTune = new QVBoxLayout(m_autoTune); // owned by the box
    autoTune->setContentsMargins(0, 0, 0, 0);
    m_allowLength = new QCheckBox(QStringLiteral("Allow brief length adjustments"), m_autoTune);
    m_allowQuestions = new QCheckBox(QStringLiteral("Allow 1–3 questions"), m_autoTune);
    autoTune->addWidget(m_allowLength);
    autoTune->addWidget(m_allowQuestions);
    autoTune->addWidget(
        secondaryCaption(QStringLiteral("Only this series or occurrence. No prose, permissions or source changes."), m_autoTune));
    column->addWidget(m_autoTune);

    // 9. The five groups, closed at first.
    m_rulesGroup = new DisclosureGroup(QStringLiteral("Apply automatically when…"), detail);
    m_rulesGroup->setTopInset(8);
    makeRulesSection(m_rulesGroup->content());
    m_instructionsGroup = new DisclosureGroup(QStringLiteral("Workspace and series instructions…"), detail);
    makeInstructionsSection(m_instructionsGroup->content());
    m_relationshipsGroup = new DisclosureGroup(QStringLiteral("Confirmed relationships…"), detail);
    m_relationshipsGroup->setTopInset(8);
    makeRelationshipsSection(m_relationshipsGroup->content());
    m_revisionsGroup = new DisclosureGroup(QStringLiteral("Revision history…"), detail);
    // This group needs nothing but its rows, which fillRevisions supplies for the selected recipe.
    m_revisionRows = rowsBox(m_revisionsGroup->content(), 4);
    m_proposalsGroup = new DisclosureGroup(QStringLiteral("Prompt changes for review…"), detail);
    makeProposalsSection(m_proposalsGroup->content());
    for (DisclosureGroup* group : {m_rulesGroup, m_instructionsGroup, m_relationshipsGroup, m_revisionsGroup, m_proposalsGroup})
        column->addWidget(group);

    // 10-11. The editor's one message, and the last preview.
    m_message = editorLabel(QString(), TextStyle::body, detail);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    tintBriefLabel(*m_message, BriefChromeColors::orange(detail->palette()));
    column->addWidget(m_message);
    m_preview = new QPlainTextEdit(detail);
    m_preview->setReadOnly(true);
    // Must follow setReadOnly, which resets the interaction flags to mouse selection only. In the
    // other order, selecting by keyboard would be lost.
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setFont(TimelineTypeface::monospacedFont(12));
    m_preview->setFixedHeight(170);
    m_preview->setAccessibleName(QStringLiteral("Preview"));
    m_preview->setTabChangesFocus(true);
    column->addWidget(m_preview);
    return detail;
}

void MeetingTypeEditor::makeRulesSection(QVBoxLayout& column)
{
    QWidget* body = column.parentWidget();
    m_match = picker(QStringLiteral("Match"), body, column);
    // Here the item data is the field string itself, so the handler can put it in the draft's
    // ruleField without a cast.
    for (const auto& option : RecipeEditorDraft::matchOptions())
        m_match->addItem(option.label, option.field);
    m_ruleText = new QLineEdit(body);
    m_ruleText->setPlaceholderText(QStringLiteral("Phrase or exact identity"));
    m_ruleText->setAccessibleName(QStringLiteral("Phrase or exact identity"));
    column.addWidget(m_ruleText);
    m_priority = new QSpinBox(body);
    // setValue clamps to this range while showDraft blocks the signal that would report it, so the
    // box and the draft agree only for a draft priority from 0 to 100.
    m_priority->setRange(0, 100);
    m_priority->setPrefix(QStringLiteral("Priority "));
    m_priority->setAccessibleName(QStringLiteral("Priority"));
    column.addWidget(m_priority, 0, Qt::AlignLeft);
    m_addRule = editorButton(QStringLiteral("Add rule for this recipe"), body);
    column.addWidget(m_addRule, 0, Qt::AlignLeft);
    connect(m_addRule, &QPushButton::clicked, this, &MeetingTypeEditor::addRule);
    m_ruleRows = rowsBox(column, 4);
}

void MeetingTypeEditor::makeInstructionsSection(QVBoxLayout& column)
{
    QWidget* body = column.parentWidget();
    column.addWidget(editorLabel(QStringLiteral("Workspace defaults"), TextStyle::caption, body));
    m_global = textEditor(QStringLiteral("Workspace instructions"), 80, body);
    column.addWidget(m_global);
    // The caption and the editor sit in one box so that refreshLists can hide both when the
    // meeting has no series. Hiding does not touch the series text held in the draft.
    m_seriesBox = new QWidget(body);
    auto* series = new QVBoxLayout(m_seriesBox); // owned by the box
    series->setContentsMargins(0, 0, 0, 0);
    series->setSpacing(8);
    series->addWidget(editorLabel(QStringLiteral("This series"), TextStyle::caption, m_seriesBox));
    m_series = textEditor(QStringLiteral("Series instructions"), 80, m_seriesBox);
    series->addWidget(m_series);
    column.addWidget(m_seriesBox);
    column.addWidget(secondaryCaption(RecipeEditorDraft::variablesCaption, body));
}

void MeetingTypeEditor::makeRelationshipsSection(QVBoxLayout& column)
{
    QWidget* body = column.parentWidget();
    column.addWidget(editorLabel(
        QStringLiteral("Roles are confirmed by you and scoped to this workspace. A role does not make every meeting a 1:1."),
        TextStyle::caption, body));
    m_person = new QLineEdit(body);
    m_person->setPlaceholderText(QStringLiteral("Exact participant email (no alias guessing)"));
    // The placeholder disappears once something is typed, so the same words serve as the
    // accessible name and stay available to a screen reader.
    m_person->setAccessibleName(m_person->placeholderText());
    column.addWidget(m_person);
    m_role = picker(QStringLiteral("Confirmed role"), body, column);
    for (const auto& entry : EnumTraits<PrepRelationship>::entries)
        m_role->addItem(RecipeEditorDraft::roleLabel(entry.value), static_cast<int>(entry.value));
    m_confirmRelationship = editorButton(QStringLiteral("Confirm this relationship"), body);
    column.addWidget(m_confirmRelationship, 0, Qt::AlignLeft);
    connect(m_confirmRelationship, &QPushButton::clicked, this, &MeetingTypeEditor::confirmRelationship);
    m_relationshipRows = rowsBox(column, 4);
}

// Holds the proposal rows, a caption for when there are none, and two actions on feedback and
// preferences. fillProposals keeps the rows and the caption in step.
void MeetingTypeEditor::makeProposalsSection(QVBoxLayout& column)
{
    QWidget* body = column.parentWidget();
    m_proposalRows = rowsBox(column, 8);
    m_noProposal = secondaryCaption(RecipeEditorDraft::noProposalCaption, body);
    column.addWidget(m_noProposal);
    QPushButton* review = editorButton(QStringLiteral("Review eligible feedback now"), body);
    column.addWidget(review, 0, Qt::AlignLeft);
    QPushButton* undo = editorButton(QStringLiteral("Undo last preference change for this scope"), body);
    column.addWidget(undo, 0, Qt::AlignLeft);
    connect(review, &QPushButton::clicked, this, &MeetingTypeEditor::reviewFeedbackNow);
    // Capturing this reference by copy copies the struct it refers to, so the handler does not
    // reach through the editor's member. The owner is tested at click time, before features is
    // used.
    const AdaptiveViewSources& sources = m_sources;
    connect(undo, &QPushButton::clicked, this, [sources] {
        if (sources.owner)
            sources.features.edits().undoLastPreferenceChange();
    });
}

QWidget* MeetingTypeEditor::makeBottomBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar); // owned by the bar
    row->setContentsMargins(0, 0, 0, 0);
    m_previewButton = editorButton(QStringLiteral("Preview on a meeting…"), bar);
    row->addWidget(m_previewButton);
    connect(m_previewButton, &QPushButton::clicked, this, &MeetingTypeEditor::runPreview);

    m_importExport = new QToolButton(bar);
    m_importExport->setText(QStringLiteral("Import / export"));
    m_importExport->setAccessibleName(m_importExport->text());
    // The button has no action of its own: a press opens the menu at once.
    m_importExport->setPopupMode(QToolButton::InstantPopup);
    m_importExport->setFocusPolicy(Qt::StrongFocus);
    auto* menu = new QMenu(m_importExport); // owned by the button
    connect(menu->addAction(QStringLiteral("Import recipe draft…")), &QAction::triggered, this, &MeetingTypeEditor::importRecipe);
    connect(menu->addAction(QStringLiteral("Export recipe…")), &QAction::triggered, this, &MeetingTypeEditor::exportRecipe);
    m_importExport->setMenu(menu);
    row->addWidget(m_importExport);
    row->addStretch(1);

    m_cancel = editorButton(QStringLiteral("Cancel"), bar);
    m_save = editorButton(QStringLiteral("Save"), bar);
    // As the buttons from editorButton give up auto-default, Return in a single-line field
    // triggers Save. In the multi-line editors it still starts a new line.
    m_save->setDefault(true);
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    // Cancel, like Escape, only closes: the binding clears the model's flag.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &MeetingTypeEditor::save);
    return bar;
}

// Wires input to draft, one way. Text, toggle and value signals also fire when code sets a widget,
// which is why showDraft blocks them. The pickers use activated, which fires only for a choice
// made by the user, so setting an index in code cannot reach these handlers.
void MeetingTypeEditor::connectInputs()
{
    // The current item is null when the list loses its selection, and that must not be taken for a
    // choice of recipe.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (current)
            select(current->data(Qt::UserRole).toString());
    });
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { m_draft.name = text; });
    connect(m_intent, &QPlainTextEdit::textChanged, this, [this] { m_draft.intent = m_intent->toPlainText(); });
    connect(m_instructions, &QPlainTextEdit::textChanged, this,
        [this] { m_draft.instructions = m_instructions->toPlainText(); });
    connect(m_global, &QPlainTextEdit::textChanged, this, [this] { m_draft.globalInstructions = m_global->toPlainText(); });
    connect(m_series, &QPlainTextEdit::textChanged, this, [this] { m_draft.seriesInstructions = m_series->toPlainText(); });
    connect(m_length, &QComboBox::activated, this, [this](int index) {
        m_draft.length = static_cast<PrepLength>(m_length->itemData(index).toInt());
    });
    // Unlike the brief length, this choice changes what is visible: the auto-tune box depends on
    // it, so the draft is shown again.
    connect(m_learning, &QComboBox::activated, this, [this](int index) {
        m_draft.learning = static_cast<PrepLearning>(m_learning->itemData(index).toInt());
        showDraft();
    });
    connect(m_allowLength, &QCheckBox::toggled, this, [this](bool on) { m_draft.allowLength = on; });
    connect(m_allowQuestions, &QCheckBox::toggled, this, [this](bool on) { m_draft.allowQuestions = on; });
    connect(m_match, &QComboBox::activated, this, [this](int index) { m_draft.ruleField = m_match->itemData(index).toString(); });
    // Typing does not go through showDraft, so the button's state has to be kept up here as well.
    // Both places use the same test, an empty rule text.
    connect(m_ruleText, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft.ruleText = text;
        m_addRule->setEnabled(!text.isEmpty());
    });
    connect(m_priority, &QSpinBox::valueChanged, this, [this](int value) { m_draft.rulePriority = value; });
    connect(m_person, &QLineEdit::textChanged, this, [this](const QString& text) { m_draft.person = text; });
    connect(m_role, &QComboBox::activated, this, [this](int index) {
        m_draft.relationship = static_cast<PrepRelationship>(m_role->itemData(index).toInt());
    });
}

// ---- The draft and the lists ---------------------------------------------------------------------

void MeetingTypeEditor::select(const QString& recipeID)
{
    // Choosing the recipe that is already selected must not load it again, as that would run the
    // load over the edits in progress.
    if (m_draft.selected == recipeID)
        return;
    m_draft.selected = recipeID;
    loadSelectedRecipe();
}

// Loads the draft from the lists and the workspace, then redraws. The revisions are refilled
// because they belong to the selected recipe; the rules, relationships and proposals are listed
// for the whole workspace and stay as they are.
void MeetingTypeEditor::loadSelectedRecipe()
{
    m_draft.loadSelectedRecipe(m_available, m_sources.lifecycle.adaptiveWorkspace(), m_sources.preparation.prepEvent());
    fillRevisions();
    showDraft();
}

// Copies the draft into the widgets. Code that changes m_draft must call this afterwards, or the
// screen keeps the old values. It can be called at any time and as often as needed, since
// unchanged texts and indexes are skipped. It does not touch the recipe list or the section rows.
void MeetingTypeEditor::showDraft()
{
    setTextIfChanged(*m_name, m_draft.name);
    setTextIfChanged(*m_intent, m_draft.intent);
    setTextIfChanged(*m_instructions, m_draft.instructions);
    setTextIfChanged(*m_global, m_draft.globalInstructions);
    setTextIfChanged(*m_series, m_draft.seriesInstructions);
    setTextIfChanged(*m_ruleText, m_draft.ruleText);
    setTextIfChanged(*m_person, m_draft.person);
    setIndexQuietly(*m_length, m_length->findData(static_cast<int>(m_draft.length)));
    setIndexQuietly(*m_learning, m_learning->findData(static_cast<int>(m_draft.learning)));
    setIndexQuietly(*m_match, m_match->findData(m_draft.ruleField));
    setIndexQuietly(*m_role, m_role->findData(static_cast<int>(m_draft.relationship)));
    {
        // toggled and valueChanged fire for changes made in code too. The blockers last to the end
        // of this block, covering the three setters.
        const QSignalBlocker quietLength(m_allowLength);
        const QSignalBlocker quietQuestions(m_allowQuestions);
        const QSignalBlocker quietPriority(m_priority);
        m_allowLength->setChecked(m_draft.allowLength);
        m_allowQuestions->setChecked(m_draft.allowQuestions);
        m_priority->setValue(m_draft.rulePriority);
    }
    // The toggles only hide: what they hold is still saved.
    m_autoTune->setVisible(m_draft.learning == PrepLearning::autoTuneApprovedPreferences);
    const auto focus = m_draft.focusLine();
    m_focus->setText(focus.value_or(QString()));
    m_focus->setVisible(focus.has_value());
    m_build->setText(m_draft.drafting ? QStringLiteral("Building…") : QStringLiteral("Build instructions from purpose…"));
    m_build->setAccessibleName(m_build->text());
    // Drafting may be waiting on an on-device result, so the button stays off until finishDrafting
    // and the showDraft after it, and a second click cannot start another run meanwhile.
    m_build->setEnabled(!m_draft.drafting);
    m_addRule->setEnabled(!m_draft.ruleText.isEmpty());
    if (m_message->text() != m_draft.editorMessage)
        m_message->setText(m_draft.editorMessage);
    m_message->setVisible(!m_draft.editorMessage.isEmpty());
    setTextIfChanged(*m_preview, m_draft.preview);
    m_preview->setVisible(!m_draft.preview.isEmpty());
}

// Rebuilds everything that mirrors the stored workspace or the meeting. The draft is only read,
// for the selected id, so unsaved text survives a change made elsewhere.
void MeetingTypeEditor::refreshLists()
{
    const auto& workspace = m_sources.lifecycle.adaptiveWorkspace();
    m_available = RecipeEditorDraft::availableRecipes(workspace);
    {
        // Clearing the list and setting its current item would otherwise run the selection handler
        // in the middle of the rebuild.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const MeetingRecipe& recipe : m_available) {
            auto* item = new QListWidgetItem(recipe.name, m_list); // owned by the list
            item->setData(Qt::UserRole, recipe.id);
            // If no available recipe has the selected id, no item is made current. The draft keeps
            // its selection and the list simply shows none.
            if (recipe.id == m_draft.selected)
                m_list->setCurrentItem(item);
        }
    }

    // Each entry pairs a row's text with what its button does. Without a workspace both lists stay
    // empty, and fillRows then just clears the old rows.
    std::vector<std::pair<QString, std::function<void()>>> rules;
    std::vector<std::pair<QString, std::function<void()>>> relationships;
    if (workspace) {
        // The handler keeps the rule's id and not a reference to the rule, since the workspace may
        // have been replaced by the time of the click. The removal is worked out on the workspace
        // as it stands then.
        for (const MeetingRule& rule : workspace->rules)
            rules.emplace_back(RecipeEditorDraft::ruleRow(rule), [this, id = rule.id] {
                saveCopy(RecipeEditorDraft::withoutRule(m_sources.lifecycle.adaptiveWorkspace(), id));
            });
        for (const ConfirmedRelationship& relationship : workspace->relationships)
            relationships.emplace_back(RecipeEditorDraft::relationshipRow(relationship), [this, id = relationship.id] {
                saveCopy(RecipeEditorDraft::withoutRelationship(m_sources.lifecycle.adaptiveWorkspace(), id));
            });
    }
    fillRows(*m_ruleRows, QStringLiteral("rules"), std::move(rules), QStringLiteral("Remove"));
    fillRows(*m_relationshipRows, QStringLiteral("relationships"), std::move(relationships), QStringLiteral("Remove"));
    fillRevisions();
    fillProposals();

    const auto& meeting = m_sources.preparation.prepEvent();
    // Hidden both when there is no meeting and when the meeting has no series id.
    m_seriesBox->setVisible(meeting && meeting->seriesID.has_value());
}

// Replaces a section's rows with one label and one button per entry. The rows are made anew each
// time, so nothing should hold on to a row or button across a refresh.
void MeetingTypeEditor::fillRows(QVBoxLayout& rows, const QString& section,
    std::vector<std::pair<QString, std::function<void()>>> entries, const QString& buttonLabel)
{
    // Declared before the clearing so that the box stays hidden until the function returns,
    // through the removal and the adding alike.
    const HiddenWhileFilled hidden(rows);
    clearRows(rows);
    QWidget* parent = rows.parentWidget();
    for (auto& [text, action] : entries) {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row); // owned by the row
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* label = editorLabel(text, TextStyle::caption, row);
        line->addWidget(label, 1);
        QPushButton* button = editorButton(buttonLabel, row);
        // Buttons in a section share one label, so the row's text is given as a description to
        // tell one "Remove" from the next.
        button->setAccessibleDescription(text);
        button->setProperty(rowSectionProperty, section);
        line->addWidget(button);
        connect(button, &QPushButton::clicked, this, std::move(action));
        rows.addWidget(row);
    }
}

// Called from refreshLists and from loadSelectedRecipe, because the rows depend on two things: the
// stored workspace and the selected recipe.
void MeetingTypeEditor::fillRevisions()
{
    std::vector<std::pair<QString, std::function<void()>>> revisions;
    for (const MeetingRecipe& revision :
        RecipeEditorDraft::revisions(m_sources.lifecycle.adaptiveWorkspace(), m_draft.selected))
        revisions.emplace_back(RecipeEditorDraft::revisionCaption(revision), [this, revision] {
            // The handler owns a copy of the revision, so it does not depend on the workspace that
            // was read when the row was made. Storing may rebuild these rows before showDraft
            // runs; the clicked button is only deleted later, which keeps this handler alive to
            // its end.
            saveCopy(m_draft.restoreRevision(m_sources.lifecycle.adaptiveWorkspace(), revision, m_sources.clock.now()));
            showDraft();
        });
    fillRows(*m_revisionRows, QStringLiteral("revisions"), std::move(revisions), QStringLiteral("Restore"));
}

// Builds its rows itself because a proposal has two labels and two buttons, where fillRows makes
// one of each.
void MeetingTypeEditor::fillProposals()
{
    const HiddenWhileFilled hidden(*m_proposalRows);
    clearRows(*m_proposalRows);
    QWidget* parent = m_proposalRows->parentWidget();
    const auto pending = RecipeEditorDraft::pendingProposals(m_sources.lifecycle.adaptiveWorkspace());
    const AdaptiveViewSources& sources = m_sources;
    for (const ImprovementProposal& proposal : pending) {
        auto* row = new QWidget(parent);
        auto* column = new QVBoxLayout(row); // owned by the row
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(editorLabel(proposal.reason, TextStyle::callout, row));
        column->addWidget(editorLabel(RecipeEditorDraft::proposalCaption(proposal), TextStyle::caption, row));
        auto* buttons = new QHBoxLayout; // owned by the column
        // Runs twice, giving "Apply" and then "Dismiss". Each handler keeps its own value of the
        // flag, which resolveProposal receives as true or false.
        for (const bool apply : {true, false}) {
            QPushButton* button = editorButton(apply ? QStringLiteral("Apply") : QStringLiteral("Dismiss"), row);
            button->setAccessibleDescription(proposal.reason);
            button->setProperty(rowSectionProperty, QStringLiteral("proposals"));
            connect(button, &QPushButton::clicked, this, [sources, proposal, apply] {
                if (sources.owner)
                    sources.features.edits().resolveProposal(proposal, apply);
            });
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        m_proposalRows->addWidget(row);
    }
    m_noProposal->setVisible(pending.empty());
}

QStringList MeetingTypeEditor::ruleRows() const { return editorRowTexts(*m_ruleRows); }
QStringList MeetingTypeEditor::relationshipRows() const { return editorRowTexts(*m_relationshipRows); }
QStringList MeetingTypeEditor::revisionRows() const { return editorRowTexts(*m_revisionRows); }
QStringList MeetingTypeEditor::proposalRows() const { return editorRowTexts(*m_proposalRows); }

// Finds row buttons by section and label together, for example section "proposals" with label
// "Apply". Buttons outside the rows do not carry the property, so their empty section matches no
// named one.
std::vector<QPushButton*> MeetingTypeEditor::rowButtons(const QString& section, const QString& label) const
{
    std::vector<QPushButton*> found;
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->property(rowSectionProperty).toString() == section && button->text() == label)
            found.push_back(button);
    return found;
}

// ---- The actions -----------------------------------------------------------------------------------

void MeetingTypeEditor::saveCopy(std::optional<AdaptiveWorkspace> workspace)
{
    // An empty optional means there is nothing to store and is skipped. No callback is passed: the
    // rows follow the stored workspace through adaptiveWorkspaceChanged.
    if (workspace)
        m_sources.features.edits().saveWorkspace(std::move(*workspace));
}

// Changes the draft only. The workspace is not written here; that is left to save.
void MeetingTypeEditor::newCustomRecipe()
{
    m_draft.newCustomRecipe();
    showDraft();
}

// Like a new recipe, a reset stays in the draft, so the dialog can still be cancelled without
// storing it.
void MeetingTypeEditor::resetToDefault()
{
    m_draft.resetToDefault();
    showDraft();
}

// Asks the draft for the workspace to store, and closes the editor only once storage reports
// success. On failure the dialog stays open with the draft as it was, plus a message.
void MeetingTypeEditor::save()
{
    auto workspace = m_draft.saved(m_sources.lifecycle.adaptiveWorkspace(), m_sources.preparation.prepEvent(), m_sources.clock.now());
    // Shown before the result is tested, so that whatever the draft changed while refusing or
    // accepting the save is on screen in both cases.
    showDraft();
    if (!workspace)
        return;
    // The callback may run after the dialog has been deleted. The failure branch needs the dialog
    // and tests self; the success branch needs only the copied sources and so still clears the
    // editor flag when the dialog is gone.
    const QPointer<MeetingTypeEditor> self(this);
    const AdaptiveViewSources& sources = m_sources;
    m_sources.features.edits().saveWorkspace(std::move(*workspace), [self, sources](bool saved) {
        if (saved) {
            if (sources.owner)
                sources.lifecycle.setEditor(false);
            return;
        }
        if (!self)
            return;
        self->m_draft.editorMessage = RecipeEditorDraft::saveFailedMessage;
        self->showDraft();
    });
}

// The time and the zone come from the sources and not straight from the system, so a preview can
// be run for a chosen moment. The result is shown from the draft.
void MeetingTypeEditor::runPreview()
{
    m_draft.runPreview(m_sources.lifecycle.adaptiveWorkspace(), m_sources.preparation.prepEvent(), m_sources.clock.now(),
        m_sources.zone());
    showDraft();
}

// The draft turns its rule input into a workspace to store plus the text submitted, or into
// nothing. It is shown again before storing, and ruleSaved receives the outcome later.
void MeetingTypeEditor::addRule()
{
    auto submission = m_draft.addRule(m_sources.lifecycle.adaptiveWorkspace());
    showDraft();
    submit(std::move(submission), &RecipeEditorDraft::ruleSaved);
}

// Takes the same route as addRule, with relationshipSaved as the handler for the outcome. The time
// is passed along with the workspace.
void MeetingTypeEditor::confirmRelationship()
{
    submit(m_draft.confirmRelationship(m_sources.lifecycle.adaptiveWorkspace(), m_sources.clock.now()),
        &RecipeEditorDraft::relationshipSaved);
}

// Stores a submission and then passes the result to the given draft method, named by a member
// pointer so that rules and relationships share this code. An empty submission stores nothing and
// calls nothing.
void MeetingTypeEditor::submit(std::optional<RecipeEditorDraft::Submission> submission, SavedInput saved)
{
    if (!submission)
        return;
    // The input is cleared on success only while it still holds what was submitted.
    const QPointer<MeetingTypeEditor> self(this);
    // Only the workspace is moved out here. The submitted input is a separate member and is copied
    // into the callback, so it is intact whichever argument is evaluated first. If the user
    // submits "abc" and has typed "abcd" before storage answers, the callback still compares
    // against "abc".
    m_sources.features.edits().saveWorkspace(std::move(submission->workspace),
        [self, saved, submitted = submission->submitted](bool stored) {
            if (!self)
                return;
            (self->m_draft.*saved)(stored, submitted);
            self->showDraft();
        });
}

// The helper works on the stored workspace and not on the draft, so edits in progress play no
// part. If it returns nothing, saveCopy stores nothing.
void MeetingTypeEditor::reviewFeedbackNow()
{
    saveCopy(RecipeEditorDraft::reviewedFeedback(m_sources.lifecycle.adaptiveWorkspace(), m_sources.clock.now()));
}

// Starts a draft of the instructions. startDrafting returns the recipe to build on, or nothing
// when no run should begin.
void MeetingTypeEditor::buildInstructionsFromPurpose()
{
    auto base = m_draft.startDrafting();
    if (!base)
        return;
    // Shown before the task starts, so the button already reads "Building…" and is off while the
    // task waits.
    showDraft();
    // A QCoro task starts running as soon as it is called. Without the on-device step the whole
    // draft is finished before emplace stores the task; with it, the member holds the task while
    // it waits.
    m_drafting.emplace(draftFromPurpose(std::move(*base)));
}

// The recipe is taken by value because the coroutine can outlive the caller's frame, where a
// reference would be left dangling.
QCoro::Task<> MeetingTypeEditor::draftFromPurpose(MeetingRecipe base)
{
    const QPointer<MeetingTypeEditor> self(this);
    std::optional<MeetingRecipe> onDevice;
    // This reference is read only before the wait. The lifecycle may hold another workspace by the
    // time the coroutine resumes, so it must not be used after co_await.
    const auto& workspace = m_sources.lifecycle.adaptiveWorkspace();
    if (workspace && workspace->onDeviceEnabled && !m_sources.demo) {
        auto drafting = m_sources.features.intelligence().draftRecipe(m_draft.intent, base);
        auto drafted = co_await std::move(drafting);
        // The editor may have been deleted during the wait. Members must not be touched after
        // co_await until this test has passed.
        if (!self)
            co_return;
        if (drafted)
            onDevice = std::move(*drafted);
    }
    // Reached in every case where the editor still exists: on-device drafting off, demo mode, a
    // failed attempt or a success. In the first three onDevice is empty and the draft is finished
    // from the base recipe.
    m_draft.finishDrafting(base, onDevice);
    showDraft();
}

// Reads a recipe file into the draft. Nothing is stored until the user saves, so an unwanted
// import can be dropped by cancelling.
void MeetingTypeEditor::importRecipe()
{
    const auto path = m_prompts.openPath ? m_prompts.openPath(this) : std::nullopt;
    if (!path)
        return;
    const auto bytes = RecipeFileAccess::readRecipeFile(*path);
    // A file that cannot be read and one that cannot be parsed both end as nullopt, so they share
    // one message. The draft's recipe is left alone in that case.
    const auto recipe = bytes ? RecipeFile::imported(*bytes) : std::nullopt;
    if (recipe)
        m_draft.adoptImported(*recipe);
    else
        m_draft.editorMessage = RecipeEditorDraft::importFailedMessage;
    showDraft();
}

// Exports the recipe as edited, including changes not yet saved. The steps run in order: build the
// recipe, confirm, ask for a path, encode, write. Stopping at either prompt leaves no file and no
// message.
void MeetingTypeEditor::exportRecipe()
{
    const auto recipe = m_draft.editedRecipe();
    if (!recipe) {
        m_draft.editorMessage = RecipeEditorDraft::exportFailedMessage;
        showDraft();
        return;
    }
    // An unset confirmation counts as a refusal, so no file is written without an explicit yes.
    if (!m_prompts.confirmExport
        || !m_prompts.confirmExport(this, QStringLiteral("Export this recipe?"), RecipeFile::exportConfirmation(*recipe)))
        return;
    const auto path = m_prompts.savePath ? m_prompts.savePath(this, RecipeFile::suggestedName) : std::nullopt;
    if (!path)
        return;
    // Encoding comes first, and an empty result skips the write, so a recipe that cannot be
    // encoded does not touch the chosen file. Either failure shows the same message.
    const auto bytes = RecipeFile::encode(*recipe);
    if (!bytes || !RecipeFileAccess::writeRecipeFile(*path, *bytes)) {
        m_draft.editorMessage = RecipeEditorDraft::exportFailedMessage;
        showDraft();
    }
}

} // namespace tarnwick
