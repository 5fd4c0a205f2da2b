/*
 * Drives the brief settings pages as a user would: shows a BriefSettingsView for one SettingsPage,
 * clicks buttons found by their wording, and reads back labels, feature state or the requested
 * page change. Scans and connection checks finish through the Qt event loop, so the tests wait
 * with briefSettle or briefEventually before reading results. Injected scans and probes must be
 * filled in before the BriefSettingsModel is built, because its constructor passes them on to the
 * feature. Views built on the same fixture share one feature, so a check started on one page can
 * show on the others.
 */
#include "SettingsViews/BriefSettingsView.h"
#include "SettingsViews/WelcomeAssistantView.h"

#include "SettingsViews/BriefDestinationRow.h"
#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/SettingsStyle.h"
#include "TarnwickUnified/BriefViews/CodedFailure.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QCoro/QCoroTimer>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The page's items from top to bottom as a reader meets them, hidden ones
// left out: "[Group title]", "(button)", "text", "> row".
QStringList briefPageItems(const BriefSettingsView& view)
{
    QStringList items;
    // Follows the page's layout rather than findChildren(), because the order of the items is part
    // of what is compared.
    QLayout* column = view.layout();
    for (int i = 0; i < column->count(); ++i) {
        QWidget* widget = column->itemAt(i)->widget();
        // widget() is null for spacers and nested layouts. isHidden() concerns this widget's own
        // state, not whether its parents are on screen.
        if (!widget || widget->isHidden())
            continue;
        // A widget of a kind not handled below adds no entry.
        if (auto* group = qobject_cast<SettingsGroup*>(widget)) {
            QString entry = QStringLiteral("[%1]").arg(group->box().accessibleName());
            // Direct children only, so a row nested deeper is not credited to this group. A group
            // without a title that holds such a row reads "[] > Advanced settings".
            if (auto* row = group->box().findChild<BriefDestinationRow*>(QString(), Qt::FindDirectChildrenOnly))
                entry += QStringLiteral(" > ") + row->accessibleName();
            items << entry;
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            items << QStringLiteral("(%1)").arg(button->text());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            items << label->text();
        } else if (auto* section = qobject_cast<BriefSettingsSection*>(widget); section && section->layout()) {
            // A morning page brings its own groups and buttons.
            for (int j = 0; j < section->layout()->count(); ++j) {
                // One level down, groups and buttons are listed; labels inside the section leave
                // no entry.
                QWidget* part = section->layout()->itemAt(j)->widget();
                if (!part || part->isHidden())
                    continue;
                if (auto* group = qobject_cast<SettingsGroup*>(part))
                    items << QStringLiteral("[%1]").arg(group->box().accessibleName());
                else if (auto* button = qobject_cast<QPushButton*>(part))
                    items << QStringLiteral("(%1)").arg(button->text());
            }
        }
    }
    return items;
}

// Finds hidden and disabled buttons too, and returns null when nothing matches, so callers assert
// the result before they click.
QPushButton* briefButtonNamed(QWidget& root, const QString& text)
{
    for (QPushButton* button : root.findChildren<QPushButton*>())
        if (button->text() == text || button->accessibleName() == text)
            return button;
    return nullptr;
}

// Lets the event loop run until `holds` or five seconds have passed.
bool briefEventually(const std::function<bool()>& holds)
{
    const QDeadlineTimer deadline(5000);
    // The 20 ms limit bounds one turn, so a steady stream of events cannot keep the loop from
    // looking at the deadline.
    while (!holds() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop ends either on success or on the deadline; asking again tells which.
    return holds();
}

// Three passes, because handling one event may post another that a single pass could leave
// waiting. It does not wait for timers or longer work; briefEventually is for those.
void briefSettle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(BriefSettingsView, EachPageShowsItsSectionsBetweenTheOffNoticeAndTheMessage)
{
    struct Case {
        SettingsPage page;
        QStringList items; // with the assistant on and no message
    };
    // "[]" is a group whose box has no accessible name; the heading before it is a label of its
    // own.
    const Case cases[] = {
        {SettingsPage::assistant,
            {"Automatic preparation", "[]", "Assistant & sharing", "[]", "[] > Advanced settings"}},
        {SettingsPage::meetingPrep, {"[Preparation]", "[Saved context]"}},
        {SettingsPage::automation, {"[Automatic preparation]"}},
        {SettingsPage::assistantAdvanced,
            {"(Back to AI Assistant)", "(Check availability)", "[Assistant availability]",
                "[Sources, storage and diagnostics]", "[Models and customization]"}},
        {SettingsPage::morningBrief, {"[Your day, prepared]", "[Make it yours]", "(Saved briefs…)"}},
        {SettingsPage::briefCustomization, {"(Back to Morning brief)", "[Brief instructions]"}},
        {SettingsPage::briefHistory, {"(Back to Morning brief)", "[Saved morning briefs]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawText(c.page).toStdString());
        BriefSettingsModel fixture;
        BriefSettingsView view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), c.page, [](SettingsPage) {}, fixture.services());
        view.show();
        EXPECT_EQ(briefPageItems(view), c.items);

        // Off in General: the notice leads every page; the message closes it.
        fixture.changeSettings([](Settings& s) { s.assistantEnabled = false; });
        fixture.feature().setMessage(QStringLiteral("Briefs copied."));
        // No refresh() is called here, so the view has to follow the changed settings and the new
        // message by itself.
        briefSettle();
        QStringList expected{"[AI Assistant is off]"};
        // The sections between notice and message stay as they were. For meetingPrep the list
        // grows from "[Preparation]", "[Saved context]" to "[AI Assistant is off]",
        // "[Preparation]", "[Saved context]", "Briefs copied."
        expected << c.items << "Briefs copied.";
        // Without the assistant there is no morning brief to make one's own.
        expected.removeAll(QStringLiteral("[Make it yours]"));
        EXPECT_EQ(briefPageItems(view), expected);
    }
}

// A failure's message on the pages: the assistant's on each, the morning
// brief's on its own pages. Each shows the sentence and is spoken without
// the codes, which stay in the tooltip.
TEST(BriefSettingsView, AFailuresCodesAreNeitherShownNorSpokenOnThePages)
{
    struct Case {
        SettingsPage page;
        int sentences; // the assistant's message, and the morning brief's where its page shows it
    };
    for (const Case c : {Case{SettingsPage::assistant, 1}, Case{SettingsPage::morningBrief, 2},
             Case{SettingsPage::briefCustomization, 2}, Case{SettingsPage::briefHistory, 2}}) {
        SCOPED_TRACE(rawText(c.page).toStdString());
        BriefSettingsModel fixture;
        BriefSettingsView view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), c.page, [](SettingsPage) {}, fixture.services());
        view.show();
        // The same failure goes to both features, so the number of matching sentences tells how
        // many of the two messages the page shows.
        fixture.feature().setMessage(codedFailure);
        fixture.morning().setMessage(codedFailure);
        view.refresh();
        briefSettle();
        int sentences = 0;
        for (QLabel* label : view.findChildren<QLabel*>()) {
            // Hidden labels are neither read nor spoken, and counting them would distort the
            // number of sentences.
            if (!label->isVisibleTo(&view))
                continue;
            // Shown and spoken text are checked separately, since a label can have one right and
            // the other wrong.
            EXPECT_FALSE(carriesCodes(label->text())) << label->text().toStdString();
            EXPECT_FALSE(carriesCodes(spokenText(*label))) << spokenText(*label).toStdString();
            if (label->text() == codedFailureSentence) {
                ++sentences;
                EXPECT_TRUE(label->toolTip().contains(QLatin1String("CLI_EXIT")));
            }
        }
        // Without this count, a page that showed no message at all would pass, because the checks
        // in the loop would find nothing to fail on.
        EXPECT_EQ(sentences, c.sentences);
    }
}

TEST(BriefSettingsView, NavigationControlsMoveTheWindowAndChangeNothingElse)
{
    struct Case {
        SettingsPage page;
        QString control;
        SettingsPage to;
    };
    const Case cases[] = {
        {SettingsPage::automation, "Open General", SettingsPage::app},
        {SettingsPage::briefHistory, "Back to Morning brief", SettingsPage::morningBrief},
        {SettingsPage::assistantAdvanced, "Back to AI Assistant", SettingsPage::assistant},
        {SettingsPage::assistant, "Advanced settings", SettingsPage::assistantAdvanced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.toStdString());
        Settings settings;
        // Off from the start, so the last expectation can show that going to General does not
        // itself switch the assistant on.
        settings.assistantEnabled = false;
        BriefSettingsModel fixture(settings);
        // Taken before the view exists, so a change made by building or showing the page would be
        // caught as well as one made by the click.
        const BriefConfiguration before = fixture.feature().configuration();
        // Declared before the view, whose callback writes into it by reference, so it is destroyed
        // after the view.
        std::vector<SettingsPage> moves;
        BriefSettingsView view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), c.page,
            [&moves](SettingsPage to) { moves.push_back(to); }, fixture.services());
        view.show();
        QPushButton* control = briefButtonNamed(view, c.control);
        ASSERT_NE(control, nullptr);
        control->click();
        // Comparing the whole list also rejects a second move, even one to the same page.
        EXPECT_EQ(moves, std::vector<SettingsPage>{c.to});
        EXPECT_EQ(fixture.feature().configuration(), before);
        EXPECT_FALSE(fixture.settings().assistantEnabled);
    }
}

TEST(BriefSettingsView, TheConnectionCheckAsksEveryAssistantAndWaitsWhileTheWorkSlotIsTaken)
{
    BriefFeature::Injections injections;
    // Answers at once with a version in place of a real probe: the test is about when a check may
    // run, not what it finds.
    injections.connectionProbe = [](BriefCLI) -> QCoro::Task<Result<QString, BriefRunFailure>> {
        co_return QStringLiteral("1.0.0");
    };
    BriefSettingsModel fixture(Settings{}, injections);
    BriefSettingsView view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::assistantAdvanced, [](SettingsPage) {},
        fixture.services());
    view.show();
    QPushButton* check = briefButtonNamed(view, QStringLiteral("Check availability"));
    ASSERT_NE(check, nullptr);

    // A preparation holds the slot: the check waits for it.
    auto release = std::make_shared<bool>(false);
    // Occupies the work slot with a task that looks at the flag every 5 ms. Its sleeps hand
    // control back to the event loop, so the page can react in the meantime.
    fixture.feature().setTask(FeatureTask::start([release](std::stop_token) -> QCoro::Task<> {
        while (!*release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }));
    briefSettle();
    EXPECT_FALSE(check->isEnabled());
    // Called directly because a click on the disabled button would do nothing: the check itself
    // has to respect the taken slot, not just its button.
    BriefSettingsView::checkAssistantConnection(fixture.model->agentLifecycle(), fixture.feature());
    briefSettle();
    EXPECT_TRUE(fixture.feature().readiness().empty()) << "nothing is checked while the slot is taken";

    *release = true;
    // Empties the slot. The button must be enabled again before the click, or the click would be
    // ignored and the wait below would run its full five seconds.
    fixture.feature().setTask(std::nullopt);
    briefSettle();
    ASSERT_TRUE(check->isEnabled());
    check->click();
    // Three entries are expected although the fixture's scan reports nothing installed.
    EXPECT_TRUE(briefEventually([&] { return fixture.feature().readiness().size() == 3; }));
    // Awaited separately, since the last result can be in before the check has given the slot
    // back.
    EXPECT_TRUE(briefEventually([&] { return check->isEnabled(); }));
}

TEST(BriefSettingsView, ACheckWithNoAssistantInstalledShowsItsResultAndHowToInstallOne)
{
    // Both assistants configured where nothing is installed.
    BriefSettingsModel fixture;
    BriefConfiguration configuration = fixture.feature().configuration();
    configuration.disabled.clear();
    configuration.allowCLI = true;
    // Neither path names an existing file, so the configuration points both writers at programs
    // that cannot be started.
    configuration.claudePath = QStringLiteral("/nonexistent/pellmoor-test/claude");
    configuration.codexPath = QStringLiteral("/nonexistent/pellmoor-test/codex");
    fixture.feature().setConfiguration(configuration);
    BriefSettingsView view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::assistantAdvanced, [](SettingsPage) {},
        fixture.services());
    view.show();
    // Looked up by object name, because its text changes with the check.
    auto* result = view.findChild<QLabel*>(QStringLiteral("assistantCheckResult"));
    ASSERT_NE(result, nullptr);
    briefSettle();
    EXPECT_FALSE(result->isVisible()) << "nothing checked yet";

    QPushButton* check = briefButtonNamed(view, QStringLiteral("Check availability"));
    ASSERT_NE(check, nullptr);
    check->click();
    // The result starts with the time of the check, so just the fixed words are matched. The rest
    // of the test reads this text and cannot go on without it.
    ASSERT_TRUE(briefEventually([&] { return result->text().startsWith(QStringLiteral("Checked at ")); })) << result->text().toStdString();
    EXPECT_TRUE(result->isVisible());
    // One result has to carry the install commands for both assistants.
    for (const char* command : {"npm install -g @anthropic-ai/claude-code", "npm install -g @openai/codex"})
        EXPECT_TRUE(result->text().contains(QLatin1String(command))) << result->text().toStdString();

    // Each writer's own row says it too, as text rather than a tooltip.
    const auto shownTexts = [&view] {
        QStringList texts;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisible())
                texts.append(label->text());
        return texts;
    };
    const QStringList texts = shownTexts();
    // contains() on a string list compares whole entries, so a label must read exactly this
    // sentence, curved quotes included; the result above was searched for a part of its text.
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Not installed. Install it with \u201cnpm install -g @openai/codex\u201d, then Check availability.")));
}

namespace {

// A failed ASSERT leaves this helper but not the calling test. The file is closed before it
// becomes executable, so its contents are written out by the time anything can run it.
void writeLookupProgram(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Every label shown in `root`, joined.
QString shownText(QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && !label->text().isEmpty())
            texts.append(label->text());
    // Button texts come after the labels, so the order is not that of the page; callers look for
    // phrases. The separator keeps a phrase from matching across two widgets.
    for (const QPushButton* button : root.findChildren<QPushButton*>())
        if (button->isVisibleTo(&root) && !button->text().isEmpty())
            texts.append(button->text());
    return texts.join(QStringLiteral(" | "));
}

} // namespace

// Claude where only the login shell's search path finds it: the welcome, the
// AI Assistant page and the advanced page find it as the runs do, and after
// "Check availability" every one of them shows the check's result.
TEST(BriefSettingsView, AnAssistantOnlyTheLoginShellFindsReadsTheSameOnEveryPage)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // This folder stays without a program, and the npm-prefix folder is absent from the PATH given
    // to the lookup below. That leaves the login shell script as the route to claude.
    const QString home = root.filePath("home");
    const QString prefix = root.filePath("npm-prefix/bin");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(prefix));
    writeLookupProgram(prefix + QStringLiteral("/claude"), "#!/bin/sh\necho 2.0.0\n");
    const QString shell = root.filePath("login-shell");
    // Acts as a login shell that sets its own PATH. It runs its second argument, as the first is
    // the option: called with -c and "echo hi", it runs "echo hi" with the npm-prefix folder
    // searched first.
    writeLookupProgram(shell, "#!/bin/sh\nPATH=" + prefix.toUtf8() + ":/usr/bin:/bin\nexport PATH\nexec /bin/sh -c \"$2\"\n");
    const BriefCLIExecutableLookup lookup{.home = home, .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home}},
        .loginShell = shell, .machineFolders = {}};

    BriefFeature::Injections injections;
    injections.executableLookup = lookup;
    // Uses the same lookup as the runs, so discovery searches the same places. Setting a scan here
    // also keeps the fixture from installing its own, which would return its empty list.
    injections.installationScan = [lookup](std::stop_token stop) { return defaultInstallationScan(lookup, std::nullopt, stop); };
    // The probe keeps a reference to this list, so it is declared before the fixture that holds
    // the probe.
    std::vector<QString> probed;
    injections.connectionProbe = [&probed](BriefCLI writer) -> QCoro::Task<Result<QString, BriefRunFailure>> {
        probed.push_back(writer.path);
        co_return QStringLiteral("2.0.0");
    };
    // The login shell runs as the runs start it.
    AgentProcessGroups processes;
    // The process groups are declared first because they must outlive the model, and are passed in
    // because no agent command starts without them, which would rule out the login shell script.
    BriefSettingsModel fixture(Settings{}, injections, nullptr, std::nullopt, nullptr, &processes);
    fixture.changeConfiguration([](BriefConfiguration& configuration) {
        // With codex disabled, the order fixed and automatic priority off, the first path probed
        // below should be claude's.
        configuration.disabled = {BriefWriter::codex};
        configuration.allowCLI = true;
        configuration.automaticAssistantPriority = false;
        configuration.order = {BriefWriter::claude, BriefWriter::codex};
    });
    WelcomeAssistantView welcome(fixture.model->settingsPersistence(), fixture.feature(), fixture.services());
    BriefSettingsView assistant(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::assistant,
        [](SettingsPage) {}, fixture.services());
    BriefSettingsView advanced(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::assistantAdvanced,
        [](SettingsPage) {}, fixture.services());
    // The three pages are open together over one feature, so the check started on the advanced
    // page has to reach the other two.
    for (QWidget* page : std::initializer_list<QWidget*>{&welcome, &assistant, &advanced})
        page->show();
    // The scan has to run the login shell script first, so its finding is awaited rather than read
    // at once.
    ASSERT_TRUE(briefEventually([&] {
        return fixture.feature().assistantState().assistantDiscoverySummary().startsWith(QStringLiteral("Detected Claude"));
    })) << fixture.feature().assistantState().assistantDiscoverySummary().toStdString();

    QPushButton* check = briefButtonNamed(advanced, QStringLiteral("Check availability"));
    ASSERT_NE(check, nullptr);
    check->click();
    // An enabled button alone could be seen before the check had begun; a recorded path shows that
    // it did begin.
    ASSERT_TRUE(briefEventually([&] { return !probed.empty() && check->isEnabled(); }));
    EXPECT_EQ(probed.front(), prefix + QStringLiteral("/claude"));
    // A later scan, past the snapshot's life, keeps what the check found.
    const quint64 scans = fixture.feature().discovery().revision();
    // A time two lifetimes ahead makes the snapshot too old, so a new scan is due without any real
    // waiting.
    fixture.feature().discoverAssistants(Instant::now() + 2 * AssistantDiscovery::snapshotLifetime);
    // running() could also be false before the scan starts, so the revision must first pass the
    // number noted above.
    ASSERT_TRUE(briefEventually([&] {
        return fixture.feature().discovery().revision() > scans && !fixture.feature().discovery().running();
    }));
    briefSettle();
    const QString claude = prefix + QStringLiteral("/claude");
    // The pages word the same finding differently: two show the discovery summary, while the
    // advanced page gives the state and the resolved path.
    const struct {
        const char* name;
        QWidget* page;
        QStringList says;
    } pages[] = {
        {"welcome", &welcome, {"Detected Claude"}},
        {"AI Assistant", &assistant, {"Detected Claude"}},
        {"Advanced", &advanced, {"Claude: ready", "Resolved: " + claude}},
    };
    for (const auto& [name, page, says] : pages) {
        SCOPED_TRACE(name);
        const QString text = shownText(*page);
        for (const QString& said : says)
            EXPECT_TRUE(text.contains(said)) << said.toStdString() << " not in: " << text.toStdString();
        // Each of these phrases belongs to a page that missed the program or has not taken in the
        // check, and fails the test even when the right text stands beside it.
        for (const char* stale : {"No Claude or Codex CLI found", "not yet checked", "Install Claude", "npm install"})
            EXPECT_FALSE(text.contains(QLatin1String(stale))) << stale << " in: " << text.toStdString();
    }
}

TEST(BriefSettingsView, EveryVisitLooksForTheInstalledAssistants)
{
    BriefSettingsModel fixture;
    // Filled in after construction, which works because the fixture's scan reads this list when it
    // runs, not when it is set up.
    fixture.installed = {{.writer = BriefWriter::claude, .path = QStringLiteral("/opt/claude/bin/claude"), .sessions = 4}};
    BriefSettingsView view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::assistant, [](SettingsPage) {},
        fixture.services());
    // Read before show() and before any event is handled: building the view is enough to start the
    // search.
    EXPECT_EQ(fixture.feature().assistantState().assistantDiscoverySummary(), QStringLiteral("Checking installed assistants…"));
    view.show();
    // The scan's result comes in through the event loop; the prefix match leaves open what the
    // summary says after the name.
    EXPECT_TRUE(briefEventually([&] {
        return fixture.feature().assistantState().assistantDiscoverySummary().startsWith(QStringLiteral("Detected Claude"));
    }));
}
