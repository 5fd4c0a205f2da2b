// The meeting recipe editor redrawn after a workspace is published, against
// the same rows made from plain strings.
//
// The workspace holds 20 custom recipes of 10 saved revisions each, 100
// rules and 50 confirmed relationships. The editor is open on one of the
// custom recipes, so its sidebar lists every recipe and its sections show
// 100 rule rows, 50 relationship rows and 10 revision rows. Each iteration
// publishes one of two copies of the workspace that differ in one rule's
// name, so the editor's lists are redrawn every time, and then runs the
// posted events (the rows shown, laid out and the old ones deleted). The
// same iteration then makes the same rows, in the same widgets, from strings
// prepared beforehand into a window of the editor's size, so both figures
// come from the same run. Goal: the redraw within twice the plain rows.
//
// The editor's row sections are closed at first; the main figure opens them
// as a user reading the rows would, and `groupsOpen:0` gives the closed case
// for reference. A second benchmark times the plain rows alone.
//
// goal: BM_EditorRebuildAfterPublication/groupsOpen:1[rebuild_ms] within 2x of BM_EditorRebuildAfterPublication/groupsOpen:1[plain_ms]

#include "AdaptiveViews/DisclosureButton.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/MeetingTypeEditor.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/SettingsStore.h"
#include "OffscreenApplication.h"
#include "PreparationContract/RecipeEditorDraft.h"
#include "Support/JsonUuid.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int customRecipes = 20;
constexpr int revisionsPerRecipe = 10;
constexpr int ruleCount = 100;
constexpr int relationshipCount = 50;
const QUuid workspaceID(QStringLiteral("{22222222-3333-4444-8555-666666666666}"));
const Instant now = Instant::fromUnixSeconds(1741597200); // 2025-03-10 09:00 UTC

// The two workspaces published in turn, and the custom recipe the editor shows.
struct Workspaces {
    AdaptiveWorkspace first;
    AdaptiveWorkspace second;
    QString selected;
};

std::optional<Workspaces> workspaces()
{
    const auto& library = AdaptiveRecipeLibrary::load();
    if (!library || library->empty())
        return std::nullopt;
    AdaptiveWorkspace workspace = AdaptiveWorkspace::fallback(workspaceID, QStringLiteral("work:acct-1"));
    std::vector<QString> customIDs;
    for (int index = 0; index < customRecipes; ++index) {
        MeetingRecipe recipe = (*library)[std::size_t(index) % library->size()];
        recipe.id = uuidText(QUuid::createUuid());
        customIDs.push_back(recipe.id);
        for (int revision = 0; revision < revisionsPerRecipe; ++revision) {
            recipe = recipe.fork(QStringLiteral("Tightened the questions, pass %1").arg(revision + 1), QStringLiteral("user"));
            recipe.name = QStringLiteral("Custom meeting %1 · draft %2").arg(index + 1).arg(revision + 1);
            if (!workspace.saveRecipe(recipe, now + 60.0 * (index * revisionsPerRecipe + revision)))
                return std::nullopt;
        }
    }
    for (int index = 0; index < ruleCount; ++index) {
        MeetingRule rule = MeetingRule::make(QStringLiteral("Project sync %1").arg(index + 1), index % 40,
            {RecipeCondition{.field = QStringLiteral("title"), .operation = QStringLiteral("contains_phrase"),
                .values = {QStringLiteral("sync %1").arg(index + 1)}}},
            customIDs[std::size_t(index) % customIDs.size()]);
        if (!rule.validate())
            return std::nullopt;
        workspace.rules.push_back(std::move(rule));
    }
    constexpr std::array roles{PrepRelationship::direct_report, PrepRelationship::my_manager, PrepRelationship::peer,
        PrepRelationship::stakeholder, PrepRelationship::candidate, PrepRelationship::other};
    for (int index = 0; index < relationshipCount; ++index)
        workspace.relationships.push_back(ConfirmedRelationship::make(workspace.id,
            QStringLiteral("Person.%1@Example.com").arg(index + 1), roles[std::size_t(index) % roles.size()],
            now - 86400.0 * (index + 1), std::nullopt));

    Workspaces made{.first = workspace, .second = workspace, .selected = customIDs.front()};
    made.second.rules.front().name = QStringLiteral("Project sync 1 (renamed)");
    return made;
}

class EmptySource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return CalendarReadResult{}; }
};

// An unstarted model in UTC, its folders in a temporary home and its adaptive
// history in memory, publishing the first workspace.
struct EditorRoom {
    QTemporaryDir home;
    std::unique_ptr<AppModel> model;
    std::optional<Workspaces> published = workspaces();

    EditorRoom()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
        model = std::make_unique<AppModel>(std::make_unique<EmptySource>(),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(Settings{}),
                .features = {.adaptiveStore =
                                 [] { return std::make_unique<PrepHistoryStore>(std::nullopt, std::make_shared<EphemeralAdaptiveKeys>()); }},
                .checkRun = false});
        model->systemTimeZoneChanged(QTimeZone::utc());
        if (published)
            model->adaptiveLifecycle().setAdaptiveWorkspace(published->first);
    }
};

// The posted events: rows shown and laid out, then the old rows deleted,
// which a bare processEvents() outside an event loop never does.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// ---- The plain rows --------------------------------------------------------------------------------

// The editor's texts of one workspace, made beforehand.
struct PlainTexts {
    std::vector<std::pair<QString, QString>> recipes; // name, id
    QStringList rules;
    QStringList relationships;
    QStringList revisions;
};

PlainTexts plainTexts(const AdaptiveWorkspace& published, const QString& selected)
{
    const std::optional<AdaptiveWorkspace> workspace(published);
    PlainTexts texts;
    for (const MeetingRecipe& recipe : RecipeEditorDraft::availableRecipes(workspace))
        texts.recipes.emplace_back(recipe.name, recipe.id);
    for (const MeetingRule& rule : published.rules)
        texts.rules.push_back(RecipeEditorDraft::ruleRow(rule));
    for (const ConfirmedRelationship& relationship : published.relationships)
        texts.relationships.push_back(RecipeEditorDraft::relationshipRow(relationship));
    for (const MeetingRecipe& revision : RecipeEditorDraft::revisions(workspace, selected))
        texts.revisions.push_back(RecipeEditorDraft::revisionCaption(revision));
    return texts;
}

// A window of the editor's size with its sidebar list and a scrolled column
// of three row sections, filled the way the editor fills its own: a row is a
// widget with a wrapping caption and a button, and old rows are hidden and
// deleted later.
class PlainRows {
public:
    PlainRows()
    {
        m_window.setFixedSize(840, 700);
        auto* row = new QHBoxLayout(&m_window); // owned by the window
        row->setContentsMargins(0, 0, 0, 0);
        m_list = new QListWidget(&m_window);
        m_list->setFixedWidth(195);
        row->addWidget(m_list);
        auto* scroll = new QScrollArea(&m_window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body); // owned by the body
        for (QVBoxLayout*& section : m_sections) {
            section = new QVBoxLayout; // owned by the column
            section->setSpacing(4);
            column->addLayout(section);
        }
        column->addStretch(1);
        scroll->setWidget(body); // owned by the scroll area
        row->addWidget(scroll, 1);
        m_window.show();
    }

    void fill(const PlainTexts& texts, const QString& selected)
    {
        {
            const QSignalBlocker quiet(m_list);
            m_list->clear();
            for (const auto& [name, id] : texts.recipes) {
                auto* item = new QListWidgetItem(name, m_list); // owned by the list
                item->setData(Qt::UserRole, id);
                if (id == selected)
                    m_list->setCurrentItem(item);
            }
        }
        fillSection(*m_sections[0], QStringLiteral("rules"), texts.rules, QStringLiteral("Remove"));
        fillSection(*m_sections[1], QStringLiteral("relationships"), texts.relationships, QStringLiteral("Remove"));
        fillSection(*m_sections[2], QStringLiteral("revisions"), texts.revisions, QStringLiteral("Restore"));
    }

    int rows() const { return m_sections[0]->count() + m_sections[1]->count() + m_sections[2]->count(); }
    int listed() const { return m_list->count(); }
    int widgets() const { return int(m_window.findChildren<QWidget*>().size()); }

private:
    void fillSection(QVBoxLayout& rows, const QString& section, const QStringList& texts, const QString& buttonLabel)
    {
        while (QLayoutItem* item = rows.takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        QWidget* parent = rows.parentWidget();
        for (const QString& text : texts) {
            auto* row = new QWidget(parent);
            auto* line = new QHBoxLayout(row); // owned by the row
            line->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(row);
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setWordWrap(true);
            label->setFont(TimelineTypeface::systemFont(TextStyle::caption));
            line->addWidget(label, 1);
            auto* button = new QPushButton(buttonLabel, row);
            button->setAccessibleName(buttonLabel);
            button->setFocusPolicy(Qt::StrongFocus);
            button->setAutoDefault(false);
            button->setAccessibleDescription(text);
            button->setProperty("recipeEditorSection", section);
            line->addWidget(button);
            QObject::connect(button, &QPushButton::clicked, row, [text] { benchmark::DoNotOptimize(text); });
            rows.addWidget(row);
        }
    }

    QWidget m_window;
    QListWidget* m_list = nullptr;
    std::array<QVBoxLayout*, 3> m_sections{};
};

// ---- The benchmarks --------------------------------------------------------------------------------

void BM_EditorRebuildAfterPublication(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const bool groupsOpen = state.range(0) != 0;
    EditorRoom room;
    if (!room.published) {
        state.SkipWithError("the workspace could not be made");
        return;
    }
    const Workspaces& published = *room.published;
    const std::array<PlainTexts, 2> texts{
        plainTexts(published.first, published.selected), plainTexts(published.second, published.selected)};

    MeetingTypeEditor editor(AdaptiveSheetBinding::sources(*room.model));
    editor.select(published.selected);
    for (DisclosureGroup* group : {&editor.rulesGroup(), &editor.relationshipsGroup(), &editor.revisionsGroup()})
        group->setExpanded(groupsOpen);
    editor.show();
    PlainRows plain;
    plain.fill(texts[0], published.selected);
    settle();

    const auto shows = [&](const PlainTexts& expected) {
        return editor.recipeList().count() == int(expected.recipes.size()) && editor.ruleRows() == expected.rules
            && editor.relationshipRows() == expected.relationships && editor.revisionRows() == expected.revisions;
    };
    if (!shows(texts[0]) || texts[0].rules.size() != ruleCount || texts[0].relationships.size() != relationshipCount
        || texts[0].revisions.size() != revisionsPerRecipe) {
        state.SkipWithError("the editor does not show the workspace's rows");
        return;
    }
    const int editorWidgets = int(editor.findChildren<QWidget*>().size());
    const int plainWidgets = plain.widgets();

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double rebuilding = 0, plainRows = 0;
    bool alternate = false;
    for (auto _ : state) {
        alternate = !alternate;
        const auto t0 = Clock::now();
        room.model->adaptiveLifecycle().setAdaptiveWorkspace(alternate ? published.second : published.first);
        settle();
        const auto t1 = Clock::now();
        plain.fill(texts[alternate ? 1 : 0], published.selected);
        settle();
        const auto t2 = Clock::now();
        rebuilding += seconds(t0, t1);
        plainRows += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    // Every redraw showed the new rows and left no old ones behind.
    if (!shows(texts[alternate ? 1 : 0]) || int(editor.findChildren<QWidget*>().size()) != editorWidgets
        || plain.widgets() != plainWidgets)
        state.SkipWithError("a redraw showed other rows or kept old ones");
    const double n = double(state.iterations());
    state.counters["rebuild_ms"] = 1e3 * rebuilding / n;
    state.counters["plain_ms"] = 1e3 * plainRows / n;
    state.counters["ratio"] = rebuilding / plainRows;
    state.counters["rows"] = double(plain.rows());
    state.counters["listed"] = double(plain.listed());
}
BENCHMARK(BM_EditorRebuildAfterPublication)->ArgName("groupsOpen")->Arg(1)->Arg(0)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

// The plain rows alone, for reference.
void BM_PlainRowsBaseline(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const auto published = workspaces();
    if (!published) {
        state.SkipWithError("the workspace could not be made");
        return;
    }
    const std::array<PlainTexts, 2> texts{
        plainTexts(published->first, published->selected), plainTexts(published->second, published->selected)};
    PlainRows plain;
    plain.fill(texts[0], published->selected);
    settle();
    bool alternate = false;
    for (auto _ : state) {
        alternate = !alternate;
        plain.fill(texts[alternate ? 1 : 0], published->selected);
        settle();
    }
    state.counters["rows"] = double(plain.rows());
    state.counters["listed"] = double(plain.listed());
}
BENCHMARK(BM_PlainRowsBaseline)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
