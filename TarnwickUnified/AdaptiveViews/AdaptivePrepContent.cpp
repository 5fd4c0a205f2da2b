/*
 * Fills a panel with the prepared checklist of the loaded adaptive workspace and the controls that
 * act on it. The constructor builds the controls once; `refresh` is then the single path from
 * model to screen, run when a connected source reports a change. It takes a `Shown` snapshot, has
 * `rebuildBody` replace the checklist when the snapshot differs from the last one, then updates
 * the controls and syncs the two sheets. User actions change no widget state that mirrors the
 * model: they call the lifecycle, the brief entries or the feature edits, and the result comes
 * back through `refresh`.
 */
#include "AdaptiveViews/AdaptivePrepContent.h"

#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/BriefEntries.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PresentationClock.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "Briefs/AgentLifecycle.h"
#include "Support/Enum.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr int adaptiveSpacing = 12;

// Hands back two things: the row widget, which the caller must place in a layout, and through
// `layout` the row's inner layout, which may be filled only after the call. Zero margins keep the
// row flush with the labels above and below it.
QWidget* adaptiveRow(QWidget* parent, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    auto* inner = new QHBoxLayout(row);
    inner->setContentsMargins(0, 0, 0, 0);
    *layout = inner;
    return row;
}

QPushButton* adaptiveSmallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    // In a QDialog a push button is auto-default unless told otherwise, so Return pressed
    // elsewhere in the dialog could click it.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFont(TimelineTypeface::systemFont(TextStyle::caption));
    return button;
}

// A menu on a tool button that Tab reaches and Space or Return opens (the
// panel filters Return for it).
QToolButton* adaptiveMenuButton(const QString& title, QWidget* parent, QObject* returnFilter)
{
    auto* button = new QToolButton(parent);
    // The filter object must be one whose `eventFilter` opens the menu, here the panel; with
    // another object Return would do nothing on this button.
    button->installEventFilter(returnFilter);
    button->setText(title);
    button->setAccessibleName(title);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A tool button takes focus by Tab alone by default; this adds focus by click, as the push
    // buttons have.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The date is written in the application's default locale but in the given zone, so one instant
// can show a different day when the zone changes. `Shown` carries the zone id for that reason.
QString adaptiveDateText(Instant instant, const QTimeZone& zone)
{
    return QLocale().toString(instant.toDateTime().toTimeZone(zone), QLocale::ShortFormat);
}

} // namespace

// The column is filled in a fixed order: the preparing label at index 0, the controls, then the
// status label. `rebuildBody` relies on it when it inserts the body at index 1. The call to
// `refresh` must stay last, since it uses the labels, the controls and both sheet bindings.
AdaptivePrepContent::AdaptivePrepContent(const AdaptiveViewSources& sources, bool managesSheets, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
    , m_managesSheets(managesSheets)
{
    setObjectName(QStringLiteral("adaptivePrepContent"));
    setFont(TimelineTypeface::systemFont(TextStyle::callout));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(adaptiveSpacing);
    const QFont callout = TimelineTypeface::systemFont(TextStyle::callout);
    m_preparing = makePlainBriefLabel(preparingText, callout, BriefChromeColors::secondary(palette()), this);
    m_column->addWidget(m_preparing);
    buildControls();
    m_status = makePlainBriefLabel(QString(), TimelineTypeface::systemFont(TextStyle::caption),
        BriefChromeColors::secondary(palette()), this, true);
    m_status->setObjectName(QStringLiteral("adaptiveStatus"));
    m_column->addWidget(m_status);

    // Each sheet follows its flag only where this panel manages sheets; a
    // dismissal writes the flag back either way.
    const bool managed = m_managesSheets;
    m_inspectorSheet = AdaptiveSheetBinding::instructions(*this, sources, [managed] { return managed; });
    m_historySheet = AdaptiveSheetBinding::history(*this, sources, [managed] { return managed; });
    AdaptiveLifecycle& adaptive = sources.lifecycle;
    connect(&adaptive, &AdaptiveLifecycle::changes, this, &AdaptivePrepContent::refresh);
    sources.changes.follow(*this, [this] { refresh(); });
    connect(&sources.preparation, &PreparationFeatureState::changes, this, &AdaptivePrepContent::refresh);
    // The note button's title depends on the current time, so a clock revision must refresh the
    // panel even when no model data has changed.
    connect(&sources.presentationClock, &PresentationClock::revisionChanged, this, &AdaptivePrepContent::refresh);
    refresh();
}

// Members are destroyed before the QWidget base, so the body held by `m_body` is deleted and
// leaves the child list before the base deletes its remaining children.
AdaptivePrepContent::~AdaptivePrepContent() = default;

QString AdaptivePrepContent::retentionText(int days)
{
    return QStringLiteral("Unpinned notes expire after %1 days. They remain local by default.").arg(days);
}

// Replaces each underscore of the raw value with a space, so a raw value `a_b` would read "a b". A
// new signal needs no title of its own, but its raw value becomes visible to the user.
QString AdaptivePrepContent::signalTitle(FeedbackSignal signal)
{
    return rawText(signal).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Compares the revision the preparation was planned with against the revision now active under the
// same recipe id. A recipe that is no longer active leaves `active` empty, which differs from the
// planned revision and so counts as stale. With no workspace there is nothing to compare, and the
// answer is false.
bool AdaptivePrepContent::staleRecipe(const PrepArtifactV2& artifact, const std::optional<AdaptiveWorkspace>& workspace)
{
    if (!workspace)
        return false;
    const MeetingRecipe& planned = artifact.plan.recipe;
    std::optional<QUuid> active;
    // Active recipes that cannot be listed count as a missing one.
    if (auto recipes = workspace->activeRecipes()) {
        const auto found = std::ranges::find(*recipes, planned.id, &MeetingRecipe::id);
        if (found != recipes->end())
            active = found->revisionID;
    }
    return active != planned.revisionID;
}

// Gives the choices of the change menu in the workspace's recipe order. Two active recipes give
// two entries for a single meeting and four for a meeting in a series, each recipe's meeting entry
// directly before its series entry. No workspace, or recipes that cannot be listed, gives an empty
// list.
std::vector<AdaptivePrepContent::RecipeEntry> AdaptivePrepContent::recipeEntries(
    const std::optional<AdaptiveWorkspace>& workspace, bool series)
{
    std::vector<RecipeEntry> entries;
    if (!workspace)
        return entries;
    auto recipes = workspace->activeRecipes();
    if (!recipes)
        return entries;
    for (const MeetingRecipe& recipe : *recipes) {
        entries.push_back({recipe.name + QStringLiteral(" · this meeting"), recipe.id, false});
        if (series)
            entries.push_back({recipe.name + QStringLiteral(" · this series"), recipe.id, true});
    }
    return entries;
}

// These widgets live outside the body, so a draft note, its checkboxes and the focus in the editor
// survive when `rebuildBody` replaces the checklist. What varies with the model is set later by
// `refreshControls`.
void AdaptivePrepContent::buildControls()
{
    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(adaptiveSpacing);
    // The handlers below capture this by copy, not by reference, because they run long after this
    // method has returned. They test `owner` at the moment of the click, before they reach for the
    // model.
    const AdaptiveViewSources& sources = m_sources;

    // The actions row.
    QHBoxLayout* actions = nullptr;
    controls->addWidget(adaptiveRow(m_controls, &actions));
    m_instructions = adaptiveSmallButton(instructionsTitle, m_controls);
    m_history = adaptiveSmallButton(historyTitle, m_controls);
    m_local = adaptiveSmallButton(localPreparationTitle, m_controls);
    for (QAbstractButton* button : {m_instructions, m_history, m_local})
        actions->addWidget(button);
    actions->addStretch(1);
    connect(m_instructions, &QAbstractButton::clicked, this, [sources] {
        if (sources.owner)
            sources.lifecycle.setInspector(true);
    });
    connect(m_history, &QAbstractButton::clicked, this, [sources] {
        if (sources.owner)
            sources.lifecycle.setHistoryVisible(true);
    });
    connect(m_local, &QAbstractButton::clicked, this, [sources] {
        if (!sources.owner || !sources.preparation.prepEvent())
            return;
        // Copied before the call, so that `prepare` works on its own event even if the preparation
        // state replaces the one it holds meanwhile.
        const Event event = *sources.preparation.prepEvent();
        sources.briefEntries.prepare(event, false, false, true);
    });

    // Usefulness feedback.
    QHBoxLayout* feedback = nullptr;
    controls->addWidget(adaptiveRow(m_controls, &feedback));
    feedback->addWidget(makePlainBriefLabel(usefulQuestion, TimelineTypeface::systemFont(TextStyle::caption),
        std::nullopt, m_controls));
    m_yes = adaptiveSmallButton(yesTitle, m_controls);
    feedback->addWidget(m_yes);
    connect(m_yes, &QAbstractButton::clicked, this, [sources] {
        if (sources.owner)
            sources.features.edits().recordFeedback(FeedbackSignal::useful);
    });
    m_needsChanges = adaptiveMenuButton(needsChangesTitle, m_controls, this);
    m_needsChanges->setFont(TimelineTypeface::systemFont(TextStyle::caption));
    // Parented to the button because `setMenu` does not take ownership; the menu is deleted
    // together with the button.
    auto* changes = new QMenu(m_needsChanges);
    changes->setAccessibleName(needsChangesTitle);
    for (const FeedbackSignal signal : changeSignals) {
        changes->addAction(signalTitle(signal), this, [sources, signal] {
            if (sources.owner)
                sources.features.edits().recordFeedback(signal);
        });
    }
    m_needsChanges->setMenu(changes);
    feedback->addWidget(m_needsChanges);
    feedback->addStretch(1);

    // The note button and its editor.
    m_noteButton = new QPushButton(noteTitle, m_controls);
    m_noteButton->setFocusPolicy(Qt::StrongFocus);
    static_cast<QPushButton*>(m_noteButton)->setAutoDefault(false);
    connect(m_noteButton, &QAbstractButton::clicked, this, [this] { setNoteOpen(!m_noteOpen); });
    QHBoxLayout* noteRow = nullptr;
    controls->addWidget(adaptiveRow(m_controls, &noteRow));
    noteRow->addWidget(m_noteButton);
    noteRow->addStretch(1);

    m_editor = new QWidget(m_controls);
    auto* editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(adaptiveSpacing);
    m_note = new QPlainTextEdit(m_editor);
    m_note->setAccessibleName(noteEditorName);
    m_note->setFixedHeight(90);
    // Tab leaves the editor rather than typing a tab into the note.
    m_note->setTabChangesFocus(true);
    editor->addWidget(m_note);
    // Each call appends to the editor's layout, so the order of the calls below sets both the
    // order on screen and the default Tab order.
    const auto toggle = [this, editor](const QString& title) {
        auto* box = new QCheckBox(title, m_editor);
        box->setAccessibleName(title);
        box->setFocusPolicy(Qt::StrongFocus);
        editor->addWidget(box);
        return box;
    };
    m_followUp = toggle(followUpTitle);
    m_series = toggle(seriesTitle);
    m_pin = toggle(pinTitle);
    m_share = toggle(shareTitle);
    m_retention = makePlainBriefLabel(QString(), TimelineTypeface::systemFont(TextStyle::caption),
        BriefChromeColors::secondary(palette()), m_editor);
    editor->addWidget(m_retention);
    m_save = new QPushButton(saveNoteTitle, m_editor);
    m_save->setAccessibleName(saveNoteTitle);
    m_save->setAutoDefault(false);
    m_save->setFocusPolicy(Qt::StrongFocus);
    QHBoxLayout* saveRow = nullptr;
    editor->addWidget(adaptiveRow(m_editor, &saveRow));
    saveRow->addWidget(m_save);
    saveRow->addStretch(1);
    // Text made only of spaces or line breaks counts as empty. `saveNote` applies the same test,
    // and the two should stay alike.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        m_save->setEnabled(!m_note->toPlainText().trimmed().isEmpty());
    });
    connect(m_save, &QAbstractButton::clicked, this, &AdaptivePrepContent::saveNote);
    // An empty editor sends no `textChanged` at the start, so the first state has to be set by
    // hand.
    m_save->setEnabled(false);
    m_editor->setVisible(false);
    controls->addWidget(m_editor);
    m_column->addWidget(m_controls);
}

// Closing only hides the editor: the draft stays and is there again on reopening. The text is
// cleared only after a successful save, in `saveNote`.
void AdaptivePrepContent::setNoteOpen(bool open)
{
    m_noteOpen = open;
    m_editor->setVisible(open);
    if (!open)
        return;
    m_note->setFocus(Qt::OtherFocusReason);
    // In a scrolling host the editor opens below the fold: bring it into
    // view once it has been laid out.
    QTimer::singleShot(0, this, [self = QPointer<AdaptivePrepContent>(this)] {
        // The user may have closed the editor again before the timer fires; the host is then left
        // where it is.
        if (!self || !self->m_noteOpen)
            return;
        // Takes the nearest enclosing scroll area and stops there. In a host without one the loop
        // runs out and nothing moves.
        for (QWidget* ancestor = self->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
                scroll->ensureWidgetVisible(self->m_editor, 0, 0);
                return;
            }
        }
    });
}

// Sends the text as typed, untrimmed, and leaves the editor open until the result arrives. The
// callback may run after the panel is gone, hence the guarded pointer. A failed save keeps the
// draft. If "Ask about budget" was submitted and a word was added meanwhile, the texts differ, so
// the whole edited text stays in the open editor.
void AdaptivePrepContent::saveNote()
{
    const QString submitted = m_note->toPlainText();
    if (submitted.trimmed().isEmpty())
        return;
    const QPointer<AdaptivePrepContent> self(this);
    m_sources.features.edits().saveNote(submitted, m_followUp->isChecked(), m_series->isChecked(), m_pin->isChecked(),
        m_share->isChecked(), [self, submitted](bool saved) {
            // Text edited during the save is the user's next note: it stays.
            if (!self || !saved || self->m_note->toPlainText() != submitted)
                return;
            // Clearing sends `textChanged`, which also disables the save button for the next note.
            self->m_note->clear();
            self->setNoteOpen(false);
        });
}

// Rebuilds the body only when the snapshot changed, so a clock revision alone does not throw away
// selected text or an expanded section. On the first run `m_shown` is empty and differs from any
// snapshot, so the body is always built once.
void AdaptivePrepContent::refresh()
{
    const AdaptiveLifecycle& adaptive = m_sources.lifecycle;
    // Everything `rebuildBody` draws that can change must be in this snapshot, or a change to it
    // would not reach the screen. The zone is here because the saved notes' dates are written in
    // it.
    Shown shown{.artifact = adaptive.adaptiveArtifact(),
        .staleRecipe = adaptive.adaptiveArtifact() && staleRecipe(*adaptive.adaptiveArtifact(), adaptive.adaptiveWorkspace()),
        .message = adaptive.message(),
        .zone = QString::fromUtf8(m_sources.zone().id())};
    if (shown != m_shown) {
        rebuildBody(shown);
        // Stored after the rebuild, since the move empties `shown`, and before `refreshControls`,
        // which reads the artifact from `m_shown`.
        m_shown = std::move(shown);
    }
    // Runs on each refresh, because the event, the time and the selected profile are not part of
    // the snapshot.
    refreshControls();
    m_inspectorSheet->sync();
    m_historySheet->sync();
}

// Draws one of three states. Without an artifact it shows the preparing label and hides the
// controls. With an artifact that has a `briefV1` it shows just the recipe header, the selection's
// explanation and any stale notice. Otherwise the full checklist follows. The status message is
// independent of all three and hides only when empty.
void AdaptivePrepContent::rebuildBody(const Shown& shown)
{
    // Deletes the old body with its children. The change button and the limitations toggle are
    // among them, so their pointers are cleared at once.
    m_body.reset();
    m_change = nullptr;
    m_limitationsToggle = nullptr;
    const bool prepared = shown.artifact.has_value();
    m_preparing->setVisible(!prepared);
    m_controls->setVisible(prepared);
    m_status->setText(shown.message);
    m_status->setVisible(!shown.message.isEmpty());
    if (!prepared)
        return;

    const PrepArtifactV2& artifact = *shown.artifact;
    const CompiledPrepPlan& plan = artifact.plan;
    const QPalette colours = palette();
    const QColor secondary = BriefChromeColors::secondary(colours);
    const QColor orange = BriefChromeColors::orange(colours);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);
    const QFont headline = TimelineTypeface::systemFont(TextStyle::headline);
    const QFont callout = TimelineTypeface::systemFont(TextStyle::callout);

    m_body = std::make_unique<QWidget>(this);
    m_body->setObjectName(QStringLiteral("adaptiveChecklist"));
    auto* body = new QVBoxLayout(m_body.get());
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(adaptiveSpacing);
    QWidget* host = m_body.get();
    // Appends to the body, so the order of the calls below is the order on screen.
    const auto text = [&](const QString& value, const QFont& font, std::optional<QColor> colour, bool selectable) {
        QLabel* label = makePlainBriefLabel(value, font, colour, host, selectable);
        body->addWidget(label);
        return label;
    };

    // The recipe and its menu at the leading edge.
    QHBoxLayout* header = nullptr;
    body->addWidget(adaptiveRow(host, &header));
    // The name comes from the plan, so it stays the name the preparation was made with even if the
    // recipe has been renamed since.
    header->addWidget(makePlainBriefLabel(plan.recipe.name, headline, std::nullopt, host));
    m_change = adaptiveMenuButton(changeTitle, host, this);
    m_change->setAutoRaise(true);
    // The menu has no parent and `setMenu` does not take it over, so `m_changeMenu` owns it. The
    // assignment deletes the previous menu, whose button went with the old body.
    m_changeMenu = std::make_unique<QMenu>();
    m_changeMenu->setAccessibleName(changeTitle);
    // Filled at each opening, so the entries follow the workspace's active recipes without a
    // rebuild of the body.
    connect(m_changeMenu.get(), &QMenu::aboutToShow, this, &AdaptivePrepContent::fillChangeMenu);
    m_change->setMenu(m_changeMenu.get());
    header->addWidget(m_change);
    header->addStretch(1);

    text(plan.selection.explanation, caption, plan.selection.conflict ? orange : secondary, true);
    if (shown.staleRecipe)
        text(staleRecipeText, caption, orange, false);

    // The local checklist, unless an assistant's brief stands in for it.
    if (!artifact.briefV1) {
        // Any mode other than `local_assisted` gets the plain checklist text.
        text(artifact.mode == QStringLiteral("local_assisted") ? localAssistedText : localChecklistText, caption,
            secondary, false);
        text(artifact.summary, callout, std::nullopt, true);
        if (!plan.context.items.empty()) {
            text(savedNotesHeading, headline, std::nullopt, false);
            const QTimeZone zone = m_sources.zone();
            for (const LocalHistoryItem& item : plan.context.items) {
                auto* row = new QWidget(host);
                // Names the row by its record id, so that one note's row can be looked up among
                // the body's children.
                row->setObjectName(item.id.toString(QUuid::WithoutBraces));
                auto* lines = new QVBoxLayout(row);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(3);
                lines->addWidget(makePlainBriefLabel(item.text, callout, std::nullopt, row, true));
                QString line = adaptiveDateText(item.evidenceDate, zone) + QStringLiteral(" · ") + item.provenance;
                // Only a follow-up has a state worth showing: its line reads "<date> ·
                // <provenance> · status: <state>", while other kinds end after the provenance.
                if (item.kind == HistoryKind::followup)
                    line += QStringLiteral(" · status: ") + rawText(item.state);
                lines->addWidget(makePlainBriefLabel(line, caption, secondary, row));
                body->addWidget(row);
            }
        }
        text(focusHeading, headline, std::nullopt, false);
        text(artifact.topics.join(QStringLiteral(" · ")), callout, secondary, false);
        text(questionsHeading, headline, std::nullopt, false);
        for (const QString& question : artifact.questions)
            text(QStringLiteral("• ") + question, callout, std::nullopt, true);
        // Only the last instruction is shown as the goal. If it is empty the section is left out,
        // even when earlier instructions have text.
        if (!plan.instructions.isEmpty() && !plan.instructions.last().isEmpty()) {
            text(goalHeading, headline, std::nullopt, false);
            text(plan.instructions.last(), callout, std::nullopt, true);
        }
        m_limitationsToggle = new QToolButton(host);
        m_limitationsToggle->setText(limitationsTitle);
        m_limitationsToggle->setAccessibleName(limitationsTitle);
        m_limitationsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_limitationsToggle->setAutoRaise(true);
        m_limitationsToggle->setCheckable(true);
        m_limitationsToggle->setFocusPolicy(Qt::StrongFocus);
        body->addWidget(m_limitationsToggle);
        auto* limitations = new QWidget(host);
        auto* limitationLines = new QVBoxLayout(limitations);
        limitationLines->setContentsMargins(0, 0, 0, 0);
        limitationLines->setSpacing(adaptiveSpacing);
        for (const QString& limitation : artifact.limitations)
            limitationLines->addWidget(makePlainBriefLabel(limitation, caption, secondary, limitations));
        body->addWidget(limitations);
        // The open state is kept in a member, not in the toggle, because the toggle is deleted at
        // each rebuild and the user's choice has to outlast it.
        const auto expand = [this, limitations](bool open) {
            m_limitationsOpen = open;
            m_limitationsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            limitations->setVisible(open);
        };
        m_limitationsToggle->setChecked(m_limitationsOpen);
        // Called directly because `toggled` is not connected yet and would not fire anyway for an
        // unchanged, closed state; the arrow and the visibility would then be left unset.
        expand(m_limitationsOpen);
        connect(m_limitationsToggle, &QToolButton::toggled, this, expand);
    }
    // Index 1 lies between the preparing label and the controls. Deleting the old body also took
    // it out of the layout, so the index holds for each rebuild.
    m_column->insertWidget(1, m_body.get());
}

// Does nothing until a snapshot with an artifact is stored; the controls are hidden until then.
void AdaptivePrepContent::refreshControls()
{
    if (!m_shown || !m_shown->artifact)
        return;
    const std::optional<Event>& event = m_sources.preparation.prepEvent();
    // The comparison is strict: a meeting that ends at 10:00 has not ended at exactly 10:00, but
    // has a moment later. Without an event the button keeps the note title.
    const bool ended = event && event->end < m_sources.now();
    m_noteButton->setText(ended ? outcomeTitle : noteTitle);
    m_noteButton->setAccessibleName(m_noteButton->text());
    m_series->setVisible(event && event->seriesID);
    m_share->setEnabled(m_sources.agent.selectedProfile().has_value());
    const std::optional<AdaptiveWorkspace>& workspace = m_sources.lifecycle.adaptiveWorkspace();
    // Without a workspace the text falls back to 7 days.
    m_retention->setText(retentionText(workspace ? workspace->retentionDays : 7));
}

// Acts on the tool buttons that `adaptiveMenuButton` registered here and passes on all other
// events. Returning true consumes the key, so it does not travel up to a dialog, where Return
// would press the default button.
bool AdaptivePrepContent::eventFilter(QObject* watched, QEvent* event)
{
    // Space already opens a tool button's menu; Return and Enter do too.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QToolButton*>(watched);
        if (button && button->menu() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Returns only after the menu has closed, when a choice from it may already have been
            // carried out; `button` is not used after this.
            button->showMenu();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lets a caller read the entries without opening the menu. They are otherwise filled on
// `aboutToShow`, so this fills them first, which is why a const method needs the cast. Null until
// a body has been built for an artifact.
QMenu* AdaptivePrepContent::changeMenu() const
{
    if (!m_changeMenu)
        return nullptr;
    const_cast<AdaptivePrepContent*>(this)->fillChangeMenu();
    return m_changeMenu.get();
}

void AdaptivePrepContent::fillChangeMenu()
{
    // Removes the entries of the last filling, which would otherwise pile up with each opening.
    m_changeMenu->clear();
    const std::optional<Event>& event = m_sources.preparation.prepEvent();
    const bool series = event && event->seriesID;
    const AdaptiveViewSources& sources = m_sources;
    for (const RecipeEntry& entry : recipeEntries(m_sources.lifecycle.adaptiveWorkspace(), series)) {
        // `entry` is captured by value, since the list it comes from is gone by the time the user
        // picks an action.
        m_changeMenu->addAction(entry.title, this, [sources, entry] {
            if (sources.owner)
                sources.features.edits().assignRecipe(entry.recipeID, entry.series);
        });
    }
}

// Gives the preparing text, if shown, and the body's non-empty labels. Button titles, the controls
// and the status message are not included.
QStringList AdaptivePrepContent::shownTexts() const
{
    QStringList texts;
    const auto collect = [&texts](const QWidget* parent) {
        for (const QLabel* label : parent->findChildren<QLabel*>()) {
            // Visibility is asked relative to the panel, so the result is the same before the
            // panel itself is on screen, while the labels of a collapsed limitations section are
            // left out.
            if (label->isVisibleTo(parent->parentWidget()) && !label->text().isEmpty())
                texts << label->text();
        }
    };
    if (m_preparing->isVisibleTo(this))
        texts << m_preparing->text();
    if (m_body)
        collect(m_body.get());
    return texts;
}

} // namespace tarnwick
