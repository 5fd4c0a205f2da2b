/*
 * Drives the real settings section over a BriefSettingsModel fixture and checks both what it shows
 * and what it stores. A test usually sets the configuration, readiness or paths on the fixture,
 * builds the section on its feature, and then clicks, types or steps its widgets. The helpers look
 * widgets up by the text, accessible name or tool tip a user meets, so a changed wording fails a
 * test just as a changed rule does. Results are read back from the labels or from the feature's
 * configuration. When a test changes the feature behind the section's back, it calls refresh()
 * before it looks at the widgets again.
 */
#include "SettingsViews/AssistantAvailabilitySection.h"

#include "BriefViews/BriefDiagnosticParts.h"
#include "SettingsViews/AgentPrepSettings.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/PlainText.h"
#include "TarnwickUnified/AppModel/AppModelFixture.h"
#include "TarnwickUnified/BriefViews/CodedFailure.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The work context block as the assistant page makes it.
AssistantAvailabilitySection::MakeAgentPrep agentPrep(BriefSettingsModel& fixture)
{
    // The lambda holds the fixture by reference, so the fixture has to outlive the section that is
    // given this factory. The tests declare the fixture first for that reason: locals are
    // destroyed in reverse order.
    return [&fixture](QWidget* parent) { return new AgentPrepSettings(AgentPrepSettings::Model::of(*fixture.model), fixture.services(), parent); };
}


// Finds the switch by its title, which works as long as no two writers share one. A missing row
// throws instead of returning null, so the test fails with the writer's name and callers can use
// the reference unchecked.
SettingsSwitch& writerSwitch(QWidget& section, BriefWriter writer)
{
    for (SettingsSwitch* found : section.findChildren<SettingsSwitch*>())
        if (found->text() == enumTitle(writer))
            return *found;
    throw std::runtime_error("no row for " + enumTitle(writer).toStdString());
}

// The status line sits right under the writer's switch.
QLabel& writerStatus(QWidget& section, BriefWriter writer)
{
    // The row is the switch's direct parent, and findChildren() lists children in the order they
    // were added. The status label therefore has to be the first label put into the row; a label
    // added ahead of it would be read as the status.
    QWidget* row = writerSwitch(section, writer).parentWidget();
    return *row->findChildren<QLabel*>().front();
}

// Matches on the accessible name and the tool tip together, so finding the button also proves that
// the two agree. A button where just one of them is right counts as missing and throws.
QToolButton& moveButton(QWidget& section, BriefWriter writer, const char* way)
{
    const QString name = QStringLiteral("Move %1 %2 in fallback order").arg(enumTitle(writer), QLatin1String(way));
    for (QToolButton* found : section.findChildren<QToolButton*>())
        if (found->accessibleName() == name && found->toolTip() == name)
            return *found;
    throw std::runtime_error("no button " + name.toStdString());
}

// The writers as the rows stand in their column, top to bottom.
std::vector<BriefWriter> shownOrder(QWidget& section)
{
    // The row of BriefWriter::none serves as the way up to the column: switch, row, host. An order
    // without that writer makes writerSwitch() throw here, so tests that call this keep it in
    // their order.
    QWidget* host = writerSwitch(section, BriefWriter::none).parentWidget()->parentWidget();
    std::vector<BriefWriter> order;
    // Walks the layout and not the child list, because a row that is moved changes its place in
    // the layout while the child list need not follow.
    for (int i = 0; i < host->layout()->count(); ++i) {
        QWidget* row = host->layout()->itemAt(i)->widget();
        // Layout items without a widget and hidden rows are skipped. A visible row must hold a
        // switch, as its text is read without a null check. Visibility is asked relative to the
        // section, so this also works on a section that was not shown.
        for (const BriefWriter writer : allCases<BriefWriter>())
            if (row && row->isVisibleTo(&section) && row->findChild<SettingsSwitch*>()->text() == enumTitle(writer))
                order.push_back(writer);
    }
    return order;
}

// Gives null when no visible label has exactly this path, which lets a test ask for presence as
// well as for absence. Hidden labels do not count, even if they still hold the old text.
QLabel* resolvedLine(QWidget& section, const QString& path)
{
    for (QLabel* found : section.findChildren<QLabel*>())
        if (found->text() == QStringLiteral("Resolved: ") + path && found->isVisibleTo(&section))
            return found;
    return nullptr;
}

// Sends one key press per character, so the field sees as many separate edits as a person typing
// would cause. Setting the text at once would be a single change and could not show how often the
// section stores.
void typeInto(QLineEdit& field, const QString& text)
{
    for (const QChar letter : text) {
        // The key code is 0 because a line edit inserts the text the event carries. sendEvent()
        // delivers at once and does not take ownership, so the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(&field, &press);
    }
}

// Leaves the other fields of the record at their defaults; the test of the resolved line fills in
// the executable itself. Without a third argument the record has no retry time.
BriefReadiness readinessRecord(bool ready, QString reason, std::optional<Instant> degradedUntil = std::nullopt)
{
    BriefReadiness record;
    record.ready = ready;
    record.reason = std::move(reason);
    record.degradedUntil = degradedUntil;
    return record;
}

// Counts the paint events of the widgets `counted` picks, each with what it
// holds.
class WriterPaintCounter final : public QObject {
public:
    explicit WriterPaintCounter(std::function<bool(const QWidget&)> counted) : m_counted(std::move(counted))
    {
        // A filter on the application sees the events of every widget in this thread before they
        // are delivered, so the counter needs no hold on single widgets, and rows made later are
        // seen too.
        qApp->installEventFilter(this);
    }
    ~WriterPaintCounter() override { qApp->removeEventFilter(this); }

    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Climbs from the painted widget through its parents, so that a paint of an inner
            // part, such as the line edit inside a spin box, counts for the widget around it. The
            // break keeps one event from being counted twice.
            for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
                if (m_counted(*widget)) {
                    ++paints;
                    break;
                }
            }
        }
        // Returning false passes the event on: the widget still draws, and a second counter
        // installed at the same time sees the same event.
        return false;
    }

private:
    std::function<bool(const QWidget&)> m_counted;
};

const std::vector<BriefWriter> allWriters{BriefWriter::claude, BriefWriter::codex, BriefWriter::apple, BriefWriter::none};

} // namespace

// Each row sets up several conditions at once and expects the earliest rule to win: disabled, then
// checking, then sharing off, then retry later, and last the result of the check. The first row,
// for example, is disabled, being checked and ready, and must read "Disabled".
TEST(AssistantAvailabilitySection, StatusLinesTakeTheFirstRuleThatHoldsWithTheReasonAsHelp)
{
    // The retry times are offsets from this instant, in seconds. The rows hold as long as the
    // feature's own time is later than one second before it and earlier than 600 seconds after it.
    const Instant now = TimelineModel::start;
    struct Case {
        const char* name;
        BriefWriter writer;
        bool disabled;
        bool allowCLI;
        bool checking;
        std::optional<BriefReadiness> record;
        const char* status;
        const char* help;
    };
    const Case cases[] = {
        {"disabled before all", BriefWriter::claude, true, true, true, readinessRecord(true, "Claude 2.1"), "Disabled",
            "Claude 2.1"},
        {"checking", BriefWriter::codex, false, false, true, std::nullopt, "Checking…", "Checking…"},
        {"sharing off", BriefWriter::claude, false, false, false, readinessRecord(true, "Claude 2.1"), "Sharing off",
            "Claude 2.1"},
        {"sharing off concerns only the command-line writers", BriefWriter::apple, false, false, false,
            readinessRecord(false, "No on-device model here"), "Unavailable", "No on-device model here"},
        {"retry later even when ready", BriefWriter::codex, false, true, false,
            readinessRecord(true, "Rate limited", now + 600), "Retry later", "Rate limited"},
        {"ready once the retry time has passed", BriefWriter::codex, false, true, false,
            readinessRecord(true, "Codex 1.0", now - 1), "Ready", "Codex 1.0"},
        {"unavailable", BriefWriter::claude, false, true, false, readinessRecord(false, "Not signed in"), "Unavailable",
            "Not signed in"},
        {"not checked: the status is its own help", BriefWriter::none, false, true, false, std::nullopt, "Not checked",
            "Not checked"},
        {"a failure's codes stay in the help", BriefWriter::claude, false, true, false,
            readinessRecord(false, codedFailure), "Unavailable",
            "[CLI_EXIT \u00b7 process] Claude stopped before it finished.\nDiagnostics: exit=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefSettingsModel fixture;
        fixture.changeConfiguration([&](BriefConfiguration& config) {
            config.order = allWriters;
            config.disabled.clear();
            if (c.disabled)
                config.disabled.insert(c.writer);
            config.allowCLI = c.allowCLI;
        });
        if (c.record)
            fixture.feature().setReadiness({{c.writer, *c.record}});
        if (c.checking)
            fixture.feature().assistantState().setChecking({c.writer});
        // Built after the whole state is in place and not refreshed, so the constructor itself has
        // to read configuration, readiness and checking.
        AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());

        QLabel& status = writerStatus(section, c.writer);
        EXPECT_EQ(status.text(), QString::fromUtf8(c.status));
        EXPECT_EQ(status.toolTip(), PlainText::toolTip(QString::fromUtf8(c.help)));
        // A screen reader hears the status and the reason's sentence, never its codes.
        const QString spoken = spokenText(status);
        EXPECT_FALSE(carriesCodes(spoken)) << spoken.toStdString();
        EXPECT_TRUE(spoken.endsWith(readableSentence(QString::fromUtf8(c.help)))) << spoken.toStdString();
        EXPECT_EQ(writerSwitch(section, c.writer).isChecked(), !c.disabled);
    }
}

// Starts with codex off and sharing off, then flips two switches, which turns the disabled set
// from {codex} into {claude}. Codex then reads "Sharing off" and not "Disabled", because being
// enabled merely lets the next rule in line apply.
TEST(AssistantAvailabilitySection, SwitchingAWriterOffKeepsItsRowAndSharingAsTheyAre)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.order = allWriters;
        c.disabled = {BriefWriter::codex};
        c.allowCLI = false;
    });
    AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());

    writerSwitch(section, BriefWriter::claude).click();
    writerSwitch(section, BriefWriter::codex).click();
    section.refresh();

    const BriefConfiguration& stored = fixture.feature().configuration();
    EXPECT_EQ(stored.disabled, std::set<BriefWriter>{BriefWriter::claude});
    EXPECT_FALSE(stored.allowCLI) << "enabling a writer does not allow sharing";
    EXPECT_EQ(shownOrder(section), allWriters);
    EXPECT_EQ(writerStatus(section, BriefWriter::claude).text(), QStringLiteral("Disabled"));
    EXPECT_EQ(writerStatus(section, BriefWriter::codex).text(), QStringLiteral("Sharing off"));
}

TEST(AssistantAvailabilitySection, AMoveStoresThePriorityOffThenTheSwappedOrderAndMovesTheRowInPlace)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.order = allWriters;
        c.automaticAssistantPriority = true;
    });
    AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
    // The address is kept to compare after the move. A section that rebuilt its rows would show
    // the right order too, but it would lose state such as the keyboard focus on the row.
    SettingsSwitch* codexRow = &writerSwitch(section, BriefWriter::codex);
    std::vector<BriefConfiguration> stores;
    // Copies the whole configuration at every signal, so the state between the two stores can be
    // checked. Reading the feature afterwards would show just the final one.
    QObject::connect(&fixture.feature(), &BriefFeature::configurationChanged, &section,
        [&] { stores.push_back(fixture.feature().configuration()); });

    moveButton(section, BriefWriter::codex, "earlier").click();

    // Fatal on purpose: the lines below index both entries.
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_FALSE(stores[0].automaticAssistantPriority);
    EXPECT_EQ(stores[0].order, allWriters) << "the priority goes first, on its own";
    const std::vector<BriefWriter> moved{BriefWriter::codex, BriefWriter::claude, BriefWriter::apple, BriefWriter::none};
    EXPECT_EQ(stores[1].order, moved);
    EXPECT_FALSE(stores[1].automaticAssistantPriority);
    EXPECT_EQ(stores[1].disabled, stores[0].disabled) << "the moved writer keeps its state";
    EXPECT_EQ(shownOrder(section), moved);
    EXPECT_EQ(&writerSwitch(section, BriefWriter::codex), codexRow) << "rows are moved, not made again";
}

// In the full order claude is first and none is last, so one button is disabled on each of those
// two rows and both work on the rows between. With a single writer, first and last are the same
// row and both of its buttons are disabled.
TEST(AssistantAvailabilitySection, MovesAreDisabledAtTheEndsOfTheOrder)
{
    struct Case {
        std::vector<BriefWriter> order;
        BriefWriter first;
        BriefWriter last;
    };
    const Case cases[] = {
        {allWriters, BriefWriter::claude, BriefWriter::none},
        {{BriefWriter::apple}, BriefWriter::apple, BriefWriter::apple},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.size());
        BriefSettingsModel fixture;
        fixture.changeConfiguration([&](BriefConfiguration& config) { config.order = c.order; });
        AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
        for (const BriefWriter writer : c.order) {
            SCOPED_TRACE(rawText(writer).toStdString());
            EXPECT_EQ(moveButton(section, writer, "earlier").isEnabled(), writer != c.first);
            EXPECT_EQ(moveButton(section, writer, "later").isEnabled(), writer != c.last);
        }
    }
    // A new order from elsewhere is followed: rows are added and dropped.
    BriefSettingsModel fixture;
    AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
    // Two of the writers leave and the remaining two swap places, so one refresh has to drop rows
    // and reorder the rest. Claude ends up last, which must also switch off its "later" button.
    fixture.changeConfiguration([](BriefConfiguration& c) { c.order = {BriefWriter::none, BriefWriter::claude}; });
    section.refresh();
    EXPECT_EQ(shownOrder(section), (std::vector<BriefWriter>{BriefWriter::none, BriefWriter::claude}));
    EXPECT_FALSE(moveButton(section, BriefWriter::claude, "later").isEnabled());
}

TEST(AssistantAvailabilitySection, ResolvedLineComesFromTheDiscoveryThenTheLastCheckElseIsLeftOut)
{
    struct Case {
        const char* name;
        std::optional<QString> discovered;
        std::optional<QString> checked;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {"discovered wins over the check", QStringLiteral("/usr/bin/claude"), QStringLiteral("/opt/claude"),
            QStringLiteral("/usr/bin/claude")},
        {"the check's executable", std::nullopt, QStringLiteral("/opt/claude"), QStringLiteral("/opt/claude")},
        {"a check without an executable", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefSettingsModel fixture;
        // Codex has a discovered path in every case, so its line must stay whatever happens to
        // claude's. This catches a section that hides or overwrites the lines together.
        fixture.feature().setResolvedPath(BriefWriter::codex, QStringLiteral("/usr/bin/codex"));
        if (c.discovered)
            fixture.feature().setResolvedPath(BriefWriter::claude, *c.discovered);
        BriefReadiness record = readinessRecord(true, "ok");
        record.executable = c.checked;
        fixture.feature().setReadiness({{BriefWriter::claude, record}});
        AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());

        // Counts the visible resolved lines other than codex's, whatever path they show. Looking
        // up the expected path alone would miss a second line with the losing path, such as
        // "/opt/claude" beside "/usr/bin/claude".
        int claudeLines = 0;
        for (QLabel* label : section.findChildren<QLabel*>())
            claudeLines += label->isVisibleTo(&section) && label->text().startsWith(QStringLiteral("Resolved: "))
                && label->text() != QStringLiteral("Resolved: /usr/bin/codex");
        EXPECT_EQ(claudeLines, c.shown ? 1 : 0);
        if (c.shown) {
            QLabel* line = resolvedLine(section, *c.shown);
            ASSERT_NE(line, nullptr);
            EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
        EXPECT_NE(resolvedLine(section, QStringLiteral("/usr/bin/codex")), nullptr) << "the other writer's line stays";
    }
}

TEST(AssistantAvailabilitySection, PathFieldsStoreEachEditAsTyped)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) { c.claudePath = QStringLiteral("/old"); });
    AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
    QLineEdit* claude = nullptr;
    for (QLineEdit* field : section.findChildren<QLineEdit*>())
        if (field->accessibleName() == QStringLiteral("Claude executable (empty discovers login-shell PATH)"))
            claude = field;
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->text(), QStringLiteral("/old"));
    int stores = 0;
    // Connected after the first path is in place, so the count covers just the edits made below.
    QObject::connect(&fixture.feature(), &BriefFeature::configurationChanged, &section, [&] { ++stores; });

    // With everything selected, one backspace empties the field in a single edit and so causes a
    // single store.
    claude->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(claude, &erase);
    EXPECT_EQ(fixture.feature().configuration().claudePath, QString()) << "empty: found on the search path";
    typeInto(*claude, QStringLiteral(" /b "));

    EXPECT_EQ(fixture.feature().configuration().claudePath, QStringLiteral(" /b ")) << "kept untrimmed";
    // One for the backspace and four for the characters of " /b ", where both spaces count.
    // Trimming or waiting for the end of the edit would give another number.
    EXPECT_EQ(stores, 5) << "one store per keystroke";
    EXPECT_EQ(fixture.feature().configuration().codexPath, QString());
}

// One step is ten seconds, so 180 becomes 170 or 190. At the ends the value is held: 300 plus a
// step stays 300, and 20 minus a step stays 20.
TEST(AssistantAvailabilitySection, TimeoutStepsByTenWithinItsRange)
{
    struct Case {
        std::int64_t stored;
        int step;
        std::int64_t after;
    };
    const Case cases[] = {
        {180, -1, 170},
        {180, 1, 190},
        {300, 1, 300},
        {20, -1, 20},
    };
    for (const Case& c : cases) {
        // Gives every case its own trace number, as two cases share the stored value: 180 with
        // step -1 prints 1799, and with step 1 it prints 1801.
        SCOPED_TRACE(c.stored * 10 + c.step);
        BriefSettingsModel fixture;
        fixture.changeConfiguration([&](BriefConfiguration& config) { config.timeout = c.stored; });
        AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
        // Takes the first spin box found in the section. The text check that follows makes sure it
        // is the time limit before it is stepped.
        QSpinBox& stepper = *section.findChild<QSpinBox*>();
        EXPECT_EQ(stepper.text(), QStringLiteral("CLI timeout: %1 seconds").arg(c.stored));

        stepper.stepBy(c.step);

        EXPECT_EQ(fixture.feature().configuration().timeout, c.after);
    }
}

// The page refreshes on every change of the feature: a refresh that leaves a
// switch or the time limit as it was draws neither again, and one that
// changes them does.
TEST(AssistantAvailabilitySection, ARefreshRedrawsOnlyTheSwitchesAndTimeLimitItChanges)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& config) {
        config.order = allWriters;
        config.disabled.clear();
        config.timeout = 120;
    });
    AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
    section.resize(700, 900);
    // Hidden widgets get no paint events, so the section has to be shown. Settling before the
    // first counter exists keeps the initial drawing out of the counts.
    section.show();
    settle();
    QSpinBox& timeout = *section.findChild<QSpinBox*>();

    struct Case {
        const char* name;
        std::function<void(BriefConfiguration&)> change;
        bool switches;
        bool timeLimit;
    };
    // The cases build on one another, since the configuration is not reset between them. In the
    // last one codex is still off, yet its switch must not draw again, because that refresh does
    // not change it.
    const Case cases[] = {
        {"nothing", [](BriefConfiguration&) {}, false, false},
        {"a writer off", [](BriefConfiguration& c) { c.disabled.insert(BriefWriter::codex); }, true, false},
        {"the time limit", [](BriefConfiguration& c) { c.timeout = 150; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New counters for each case start from zero, after the previous case has settled. The
        // checks ask whether there was any paint, not how many, as the number for one change is up
        // to Qt.
        WriterPaintCounter switchPaints([](const QWidget& w) { return qobject_cast<const SettingsSwitch*>(&w) != nullptr; });
        WriterPaintCounter timeoutPaints([&](const QWidget& w) { return &w == &timeout; });
        fixture.changeConfiguration(c.change);
        section.refresh();
        settle();
        EXPECT_EQ(switchPaints.paints > 0, c.switches);
        EXPECT_EQ(timeoutPaints.paints > 0, c.timeLimit);
    }
    EXPECT_FALSE(writerSwitch(section, BriefWriter::codex).isChecked());
    EXPECT_EQ(timeout.value(), 150);
}

// A reason line that hides leaves its row taller until the page above has laid
// itself out again: meanwhile the status line keeps its own height instead of
// taking the reason's place, so it is not drawn twice.
TEST(AssistantAvailabilitySection, TheStatusLineKeepsItsHeightWhileTheRowAboveSettles)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& config) {
        config.order = allWriters;
        config.disabled.clear();
        config.allowCLI = true;
    });
    // Not ready with a reason is the starting state, so that the change to ready below is what
    // makes the reason line hide.
    fixture.feature().setReadiness({{BriefWriter::claude, readinessRecord(false, "Signed out")}});
    AssistantAvailabilitySection section(agentPrep(fixture), fixture.feature());
    section.resize(700, 900);
    section.show();
    settle();
    QLabel& status = writerStatus(section, BriefWriter::claude);
    QWidget& row = *writerSwitch(section, BriefWriter::claude).parentWidget();
    // Measured once the layout has settled; this is the height the label must keep both during the
    // change and after it.
    const int height = status.height();

    fixture.feature().setReadiness({{BriefWriter::claude, readinessRecord(true, "Signed in")}});
    section.refresh();
    // Only the row's own layout has run; the rows' column has not yet shrunk it.
    QCoreApplication::sendPostedEvents(&row, QEvent::LayoutRequest);

    EXPECT_EQ(status.text(), QStringLiteral("Ready"));
    EXPECT_EQ(status.height(), height);
    settle();
    EXPECT_EQ(status.height(), height);
}
