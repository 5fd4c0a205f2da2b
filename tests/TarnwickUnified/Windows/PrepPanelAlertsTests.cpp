/*
 * Checks that the questions asked through the alerts object open dialogs without blocking the
 * program and report through a callback. A test shows a panel, asks, finds the dialog by its type,
 * acts on it by click or key, drains the events and then compares the recorded answers. The
 * answers go into a vector, so a missing or repeated callback fails like a wrong one. A QPointer
 * to the dialog shows whether it was deleted afterwards. The last test repeats the question on a
 * private X server, with a screen reader and a real pointer click.
 */
#include "Platform/NameOnlyFileIcons.h"
#include "Windows/PrepPanelAlerts.h"

#include "Windows/PrepPanel.h"
#include "Windows/SyncSetupDialog.h"
#include "TarnwickUnified/Windows/XServerUse.h"
#include "TestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace prep_panel_alerts_tests {

// Pumps events until done holds or ms milliseconds have gone by. done is called over and over and
// once more at the end, so it should be cheap and have no side effects. The last call means that a
// condition met during the final pass still counts as success.
template <class Condition>
bool waitForAlerts(Condition done, int ms = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Posted events and the dialogs' deferred deletes, all of them.
void settleAlertDialogs()
{
    // Three rounds, because handling one event can post another: closing a dialog may schedule its
    // deletion, and the deletion may leave further work behind.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // processEvents called from a test body, outside a running event loop, leaves
        // DeferredDelete events in the queue. They have to be sent by type here, or an object
        // given to deleteLater would stay alive and the deletion checks would fail. The null
        // receiver stands for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Delivers a key press directly to the widget, past the window system, the focus and the shortcut
// handling. The widget need not be active, and its handler has run by the time this returns. No
// release follows.
void pressKeyOn(QWidget& widget, int key, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &event);
}

// A line edit inserts the text an event carries, so key code 0 is enough and no code has to be
// looked up for a blank or a full stop.
void typeInto(QWidget& widget, const QString& text)
{
    for (const QChar c : text)
        pressKeyOn(widget, 0, QString(c));
}

// Looks through the top-level windows of the whole application, so it also finds a dialog without
// a parent. Hidden windows are passed over, and null comes back if nothing visible matches. A
// visible dialog left over from an earlier case would be found too, which is why the cases settle
// their events before the next one starts.
template <class Dialog>
QPointer<Dialog> openAlertDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A prep panel on screen, as the alerts find it.
struct ShownPanel {
    // Declared before alerts and therefore destroyed after it. Some cases reset it early to see
    // how an open question ends when its panel goes.
    std::unique_ptr<PrepPanel> panel = std::make_unique<PrepPanel>();
    // The lambda reads the pointer each time it is called, so after a reset it gives null and not
    // a stale address. It captures this, so a ShownPanel must stay where it was built.
    PrepPanelAlerts alerts{[this] { return panel.get(); }};

    ShownPanel()
    {
        panel->setFrame({300, 100, 420, 480});
        panel->show();
    }
};

// Rejects any dialog still open after a while, so that a dialog run in a
// nested event loop fails the test instead of hanging it.
struct ModalWatchdog {
    QTimer timer;
    ModalWatchdog()
    {
        timer.setSingleShot(true);
        // No context object is given, but the connection ends with its sender. A test that
        // finishes in time destroys the timer, and the rejection never runs.
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
        });
        // Twice the 5000 ms that waitForAlerts allows by default, so a single failed wait is
        // reported before the watchdog acts.
        timer.start(10000);
    }
};

// The tests below compare some of these titles as literals, so a change of wording here has to be
// made there as well.
const AgentPrepAlert replaceAlert{.message = "Replace the current preparation?",
    .informativeText = "Only one assistant run executes at a time.",
    .confirmTitle = "Replace",
    .cancelTitle = "Keep current"};

} // namespace prep_panel_alerts_tests

using namespace prep_panel_alerts_tests;

// Looks at the question at three moments: straight after ask, before an event has been handled;
// after one turn of the event loop; and after the first button was clicked.
TEST(PrepPanelAlerts, TheQuestionIsAWindowModalSheetOfThePanelAndTheProgramGoesOn)
{
    ModalWatchdog watchdog;
    ShownPanel shown;
    std::vector<bool> answers;
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });

    shown.alerts.ask(replaceAlert, [&](bool yes) { answers.push_back(yes); });

    // A nested event loop would have run the timer before returning.
    EXPECT_FALSE(timerFired);
    // Found among the panel's children although it is a window of its own: the box is parented to
    // the panel, which ties its lifetime and its modality to it.
    QPointer<QMessageBox> box = shown.panel->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isWindow());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box.data());
    // An open question counts as one sheet of the panel. The count has to be back at 0 after the
    // answer, or the panel would keep its sheet contour.
    EXPECT_EQ(shown.panel->sheetContourDepth(), 1);
    // The first turn after ask. The zero timer fires now, while the box stays open and no answer
    // has come.
    QCoreApplication::processEvents();
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(answers.empty());

    // Yes first, as the default; the other one answers Escape.
    const QList<QAbstractButton*> buttons = box->buttons();
    // An assertion rather than an expectation, since the checks below index both entries.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Replace");
    EXPECT_EQ(box->buttonRole(buttons[0]), QMessageBox::AcceptRole);
    EXPECT_EQ(box->defaultButton(), buttons[0]);
    EXPECT_EQ(buttons[1]->text(), "Keep current");
    EXPECT_EQ(box->buttonRole(buttons[1]), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), buttons[1]);

    // A screen reader reads the question.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box.data());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::AlertMessage);
    EXPECT_EQ(accessible->text(QAccessible::Name), replaceAlert.message);
    EXPECT_EQ(accessible->text(QAccessible::Description), replaceAlert.informativeText);

    // The events drained after the click carry out the box's deferred deletion, and that clears
    // the QPointer.
    buttons[0]->click();
    settleAlertDialogs();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(box) << "deleted once answered";
    EXPECT_EQ(shown.panel->sheetContourDepth(), 0);
}

// Asks the same question once for each way of leaving it. The whole vector is compared, so Escape
// must leave exactly {false}: an empty vector or {false, false} fails.
TEST(PrepPanelAlerts, EveryWayOutAnswersExactlyOnce)
{
    struct Case {
        const char* name;
        // Receives the panel besides the box because one case ends the question by destroying the
        // panel.
        std::function<void(ShownPanel&, QMessageBox&)> act;
        bool expected;
    };
    const Case cases[] = {
        {"the first button", [](ShownPanel&, QMessageBox& box) { box.buttons().at(0)->click(); }, true},
        {"Return", [](ShownPanel&, QMessageBox& box) { pressKeyOn(box, Qt::Key_Return); }, true},
        {"the second button", [](ShownPanel&, QMessageBox& box) { box.buttons().at(1)->click(); }, false},
        {"Escape", [](ShownPanel&, QMessageBox& box) { pressKeyOn(box, Qt::Key_Escape); }, false},
        {"the window closed", [](ShownPanel&, QMessageBox& box) { box.close(); }, false},
        {"the panel destroyed with it", [](ShownPanel& shown, QMessageBox&) { shown.panel.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalWatchdog watchdog;
        ShownPanel shown;
        std::vector<bool> answers;
        shown.alerts.ask(replaceAlert, [&](bool yes) { answers.push_back(yes); });
        QPointer<QMessageBox> box = openAlertDialog<QMessageBox>();
        ASSERT_TRUE(box);
        // The box can be destroyed inside this call, as in the case that resets the panel. After
        // it only the QPointer may be used, not a reference to the box.
        c.act(shown, *box);
        settleAlertDialogs();
        EXPECT_EQ(answers, std::vector<bool>{c.expected});
        EXPECT_FALSE(box);
    }
}

// Here the answer is an optional text. Accepting gives what the field holds, and the ways of
// declining give nullopt, which stays distinct from an empty text.
TEST(PrepPanelAlerts, AQuestionWithAFieldGivesWhatWasTypedForTheFirstButtonOnly)
{
    struct Case {
        const char* name;
        std::function<void(QDialog&)> act;
        // For the accepting case this is the text with the blanks typed around it: the dialog is
        // expected to pass it on untrimmed.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"Return", [](QDialog& dialog) { pressKeyOn(*dialog.findChild<QLineEdit*>(), Qt::Key_Return); },
            QStringLiteral(" typed ")},
        {"Escape", [](QDialog& dialog) { pressKeyOn(dialog, Qt::Key_Escape); }, std::nullopt},
        {"the second button",
            [](QDialog& dialog) {
                // The dialog is held as a plain QDialog, which offers no list of its buttons, so
                // the right one is picked by its text.
                for (QPushButton* button : dialog.findChildren<QPushButton*>())
                    if (button->text() == QLatin1String("Cancel"))
                        button->click();
            },
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalWatchdog watchdog;
        ShownPanel shown;
        std::vector<std::optional<QString>> answers;
        // The tags in the informative text serve the label check below: a label left to detect the
        // format by itself would take them for HTML.
        shown.alerts.askForText({.message = QStringLiteral("Sync?"), .informativeText = QStringLiteral("<b>plain</b>"),
                                    .confirmTitle = QStringLiteral("Enable"), .cancelTitle = QStringLiteral("Cancel")},
            QStringLiteral("Existing workspace UUID"), [&](std::optional<QString> typed) { answers.push_back(typed); });
        // Searched under the panel first and among all windows second, so the test does not depend
        // on which parent the dialog has.
        QPointer<QDialog> dialog = shown.panel->findChild<QDialog*>();
        if (!dialog)
            dialog = openAlertDialog<QDialog>();
        ASSERT_TRUE(dialog);
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), "Existing workspace UUID");
        // A placeholder vanishes as soon as something is typed. The accessible name goes on
        // telling a screen reader what the field is for.
        EXPECT_EQ(field->accessibleName(), "Existing workspace UUID");
        EXPECT_EQ(field->size(), QSize(340, 24));
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        typeInto(*field, QStringLiteral(" typed "));
        c.act(*dialog);
        settleAlertDialogs();
        EXPECT_EQ(answers, std::vector<std::optional<QString>>{c.expected});
        EXPECT_FALSE(dialog);
    }
}

// Takes the dialog through two checks with results fixed in advance. The first reports
// repeatNeeded, which keeps the dialog open and brings up the repeat field; the second reports no
// problem, which closes it and delivers the typed text as the answer.
TEST(PrepPanelAlerts, TheSyncSetupStaysOpenUntilItsCheckPassesAndAsksTwiceForANewPartition)
{
    ModalWatchdog watchdog;
    ShownPanel shown;
    std::vector<std::optional<QString>> answers;
    // Keeps a copy of each form given to the check, so the second one can still be inspected after
    // the dialog is gone.
    std::vector<SyncSetupForm> checked;
    // The results the check hands out, taken from the front. There must be an entry for each check
    // the test causes, here two.
    std::vector<std::optional<SyncSetupProblem>> script{SyncSetupProblem::repeatNeeded, std::nullopt};
    // Address and login have to show up in their fields, and the app password has to come back
    // unchanged in the second form although the test never types it.
    const SyncSetupForm stored{QStringLiteral("https://dav.example.org/ana/"), QStringLiteral("ana"),
        QStringLiteral("app-password"), {}, {}};
    shown.alerts.askForSyncSetup(replaceAlert, {QStringLiteral("Existing workspace UUID"), std::nullopt}, stored,
        [&](QString, SyncSetupForm form) -> QCoro::Task<std::optional<SyncSetupProblem>> {
            checked.push_back(form);
            // Copied out before the erase, which invalidates references into the vector.
            const auto next = script.front();
            script.erase(script.begin());
            co_return next;
        },
        [&](std::optional<QString> typed) { answers.push_back(typed); });
    QPointer<QDialog> dialog = shown.panel->findChild<QDialog*>();
    ASSERT_TRUE(dialog);
    // Finds a field by its accessible name, hidden ones included, and gives null for a name that
    // no field has. The search runs again at each call, so it sees the dialog as it is at that
    // moment.
    const auto field = [&](const QString& name) {
        for (auto* edit : dialog->findChildren<QLineEdit*>())
            if (edit->accessibleName() == name)
                return edit;
        // The cast gives this return the same type as the one above, which a lambda without a
        // declared return type needs.
        return static_cast<QLineEdit*>(nullptr);
    };
    ASSERT_TRUE(field(QStringLiteral("Folder address")));
    EXPECT_EQ(field(QStringLiteral("Folder address"))->text(), stored.address);
    EXPECT_EQ(field(QStringLiteral("Login"))->text(), stored.login);
    EXPECT_EQ(field(QStringLiteral("App password"))->echoMode(), QLineEdit::Password);
    // isVisibleTo asks whether the field would show if the dialog did, so it tells the field's own
    // hidden state whether or not the window is on screen.
    EXPECT_FALSE(field(QStringLiteral("Repeat passphrase"))->isVisibleTo(dialog));
    field(QStringLiteral("Sync passphrase"))->setText(QStringLiteral("a long passphrase"));
    QPushButton* confirm = nullptr;
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == replaceAlert.confirmTitle)
            confirm = button;
    ASSERT_TRUE(confirm);

    confirm->click();
    // checked grows as soon as the check begins. Waiting for the button to be enabled as well
    // makes sure that the second click below can take effect.
    ASSERT_TRUE(waitForAlerts([&] { return checked.size() == 1 && confirm->isEnabled(); }));
    ASSERT_TRUE(dialog) << "a problem keeps the dialog open";
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(field(QStringLiteral("Repeat passphrase"))->isVisibleTo(dialog));
    // The dialog grew to hold the new row: no field is squeezed, and the
    // address is shown whole.
    QCoreApplication::processEvents();
    for (auto* edit : dialog->findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(dialog))
            continue;
        EXPECT_GE(edit->height(), edit->minimumSizeHint().height()) << edit->accessibleName().toStdString();
    }
    QLineEdit* address = field(QStringLiteral("Folder address"));
    EXPECT_GT(address->width(), address->fontMetrics().horizontalAdvance(address->placeholderText()));
    EXPECT_LT(dialog->palette().color(QPalette::Window).lightness(), 80) << "dark, as the settings are";
    bool problemShown = false;
    // Compared with the description of the problem and not with a literal, so the wording can
    // change without breaking the test.
    for (auto* label : dialog->findChildren<QLabel*>())
        problemShown = problemShown || label->text() == SyncSetupProblems::describe(SyncSetupProblem::repeatNeeded);
    EXPECT_TRUE(problemShown);

    field(QStringLiteral("Repeat passphrase"))->setText(QStringLiteral("a long passphrase"));
    // This field supplies the final answer, while the other ones travel in the form that the check
    // receives.
    field(SyncSetupDialog::joinLabel)->setText(QStringLiteral("typed"));
    confirm->click();
    ASSERT_TRUE(waitForAlerts([&] { return !answers.empty(); }));
    settleAlertDialogs();
    EXPECT_EQ(answers, std::vector<std::optional<QString>>{QStringLiteral("typed")});
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[1].repeatedPassphrase, QStringLiteral("a long passphrase"));
    EXPECT_EQ(checked[1].appPassword, stored.appPassword);
    EXPECT_FALSE(dialog);
}

// Runs the question once with a null host and once with a panel that was never shown. In both
// there is no visible window to attach to, so the box has no parent and blocks the whole
// application.
TEST(PrepPanelAlerts, WithoutAShownPanelTheQuestionIsApplicationModal)
{
    struct Case {
        const char* name;
        bool panelExists;
    };
    for (const Case c : {Case{"no panel window", false}, Case{"a hidden panel", true}}) {
        SCOPED_TRACE(c.name);
        ModalWatchdog watchdog;
        PrepPanel hidden;
        PrepPanelAlerts alerts([&]() -> QWidget* { return c.panelExists ? &hidden : nullptr; });
        std::vector<bool> answers;
        alerts.ask(replaceAlert, [&](bool yes) { answers.push_back(yes); });
        // With no parent to search under, the box has to be found among the top-level windows.
        QPointer<QMessageBox> box = openAlertDialog<QMessageBox>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), box.data());
        pressKeyOn(*box, Qt::Key_Escape);
        settleAlertDialogs();
        EXPECT_EQ(answers, std::vector<bool>{false});
        EXPECT_FALSE(box);
    }
}

// An invitation's description reaches the consent question: whatever looks
// like HTML in it is shown as typed, and its image is never loaded.
TEST(PrepPanelAlerts, CalendarTextIsShownLiterallyAndLoadsNoFile)
{
    QTemporaryDir folder;
    const QString imagePath = folder.filePath("secret.png");
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The picture has to be a real, loadable file. With a missing one the check that nobody read
    // it would hold for the wrong reason.
    ASSERT_TRUE(image.save(imagePath));
    // Set up after the file was written, so the writing itself does not come under the watch.
    FileReadWatch watch(imagePath);
    ASSERT_TRUE(watch.valid());
    const QString hostile = QStringLiteral("<b>x</b><img src=\"file://%1\">").arg(imagePath);

    // The watch sees a label that does load it.
    {
        QLabel rich(hostile);
        rich.show();
        // grab renders the label at once, which makes its rich text load the image without waiting
        // for a paint event.
        rich.grab();
        // This call also has to use up the reading seen so far, since the same watch is expected
        // to report none at the end.
        ASSERT_TRUE(watch.read()) << "the watch would not notice the image being read";
    }

    ModalWatchdog watchdog;
    ShownPanel shown;
    const AgentPrepAlert consent{.message = "Prepare with " + hostile + "?",
        // Qt takes a text for rich text by its first line alone.
        .informativeText = "Description: " + hostile + "\nParticipants: Ada",
        .confirmTitle = "Prepare",
        .cancelTitle = "Cancel"};
    std::vector<bool> answers;
    shown.alerts.ask(consent, [&](bool yes) { answers.push_back(yes); });
    QPointer<QMessageBox> box = shown.panel->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    // Rendered the same way as the label above, so an image the box did load would reach the
    // watch.
    box->grab();
    QCoreApplication::processEvents();

    QStringList shownTexts;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // An empty label, such as the one a message box keeps for its icon, says nothing about how
        // text is shown.
        if (label->text().isEmpty())
            continue;
        shownTexts << label->text();
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        const QAccessibleInterface* read = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), label->text());
    }
    EXPECT_EQ(shownTexts, (QStringList{consent.message, consent.informativeText}));
    EXPECT_FALSE(watch.read()) << "the dialog read the image";

    box->buttons().at(1)->click();
    settleAlertDialogs();
    EXPECT_EQ(answers, std::vector<bool>{false});
}

// ---- The save dialog ----------------------------------------------------------------------------

TEST(PrepPanelAlerts, TheSaveDialogProposesTheNameInTheDocumentsFolderOrHome)
{
    for (const bool documents : {true, false}) {
        SCOPED_TRACE(documents ? "with a documents folder" : "without one");
        QTemporaryDir home;
        ScopedEnvironment environment;
        environment.set("HOME", QFile::encodeName(home.path()));
        // The documents folder can be named in user-dirs.dirs below the configuration folder.
        // Without this line the setting of the user running the test could take the place of the
        // temporary home.
        environment.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        if (documents) {
            ASSERT_TRUE(QDir(home.path()).mkdir("Documents"));
        }
        // With the folder present the proposal is Documents/Meeting prep.md below home; without it
        // the file is proposed in home itself.
        const QString expected = documents ? home.filePath("Documents") : home.path();

        ModalWatchdog watchdog;
        ShownPanel shown;
        std::vector<std::optional<QString>> chosen;
        shown.alerts.chooseSaveFile("Meeting prep.md", [&](std::optional<QString> path) { chosen.push_back(path); });
        QPointer<QFileDialog> dialog = shown.panel->findChild<QFileDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Browsing past a special file such as /proc/kmsg must not read it.
        EXPECT_NE(dynamic_cast<const NameOnlyFileIconProvider*>(dialog->iconProvider()), nullptr);
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(expected).absolutePath());
        EXPECT_EQ(dialog->selectedFiles(), QStringList{QDir(expected).filePath("Meeting prep.md")});
        // fileNameEdit is the object name of the name field in Qt's own file dialog. A native
        // dialog would have no such child.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Meeting prep.md");

        // Return saves under the proposed name.
        pressKeyOn(*name, Qt::Key_Return);
        settleAlertDialogs();
        EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{QDir(expected).filePath("Meeting prep.md")}));
        EXPECT_FALSE(dialog);
    }
}

// Each case starts from the proposed name and leaves the dialog in one way. A name typed without
// an extension gets one, so Standup comes back as Standup.md.
TEST(PrepPanelAlerts, TheSaveDialogGivesThePathTypedOrNone)
{
    // No Documents folder is made in this home, so the expected paths lie directly in it.
    QTemporaryDir home;
    ScopedEnvironment environment;
    environment.set("HOME", QFile::encodeName(home.path()));
    environment.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));

    struct Case {
        const char* name;
        std::function<void(ShownPanel&, QFileDialog&, QLineEdit&)> act;
        std::optional<QString> expected;
    };
    // Builds an action that replaces the proposed name and presses Return. The text is captured by
    // value because the action runs long after typed has returned.
    const auto typed = [](const QString& text) {
        return [text](ShownPanel&, QFileDialog&, QLineEdit& name) {
            // Without the selection the typed characters would be added to the proposed name
            // instead of replacing it.
            name.selectAll();
            typeInto(name, text);
            pressKeyOn(name, Qt::Key_Return);
        };
    };
    const Case cases[] = {
        {"a name typed", typed("Standup notes.md"), home.filePath("Standup notes.md")},
        {"a name without the extension", typed("Standup"), home.filePath("Standup.md")},
        {"Escape", [](ShownPanel&, QFileDialog& dialog, QLineEdit&) { pressKeyOn(dialog, Qt::Key_Escape); }, std::nullopt},
        {"the panel destroyed with it", [](ShownPanel& shown, QFileDialog&, QLineEdit&) { shown.panel.reset(); },
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalWatchdog watchdog;
        ShownPanel shown;
        std::vector<std::optional<QString>> chosen;
        shown.alerts.chooseSaveFile("Meeting prep.md", [&](std::optional<QString> path) { chosen.push_back(path); });
        QPointer<QFileDialog> dialog = openAlertDialog<QFileDialog>();
        ASSERT_TRUE(dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        c.act(shown, *dialog, *name);
        settleAlertDialogs();
        EXPECT_EQ(chosen, std::vector<std::optional<QString>>{c.expected});
        EXPECT_FALSE(dialog);
    }
}

// ---- On the X server ----------------------------------------------------------------------------

TEST(PrepPanelAlerts, OnTheXServerAScreenReaderReadsTheConsentAndAClickOnItsFirstButtonSaysYes)
{
    // Outside the private X server the test only starts a run that has one, together with a screen
    // reader, and returns. The lines below belong to that inner run.
    if (!onPrivateXServer())
        return runThisTestOnPrivateXServerWithScreenReader();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ModalWatchdog watchdog;
    ShownPanel shown;
    // The window handle exists only after the native window was created, and isExposed tells that
    // the window system is showing it. Both are needed before real input can reach it.
    ASSERT_TRUE(waitForAlerts([&] { return shown.panel->windowHandle() && shown.panel->windowHandle()->isExposed(); }));

    const AgentPrepAlert consent{.message = "Prepare with Claude?",
        .informativeText = "Share this selected meeting’s title with your configured provider. "
                           "Preview: Design <b>review</b> · 10:00",
        .confirmTitle = "Prepare",
        .cancelTitle = "Cancel"};
    std::vector<bool> answers;
    shown.alerts.ask(consent, [&](bool yes) { answers.push_back(yes); });
    QPointer<QMessageBox> box = shown.panel->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitForAlerts([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));

    // Waits for the alert node alone. The text and the two buttons are then looked up in that same
    // reading.
    const auto nodes = readAccessibleNodesUntil(
        [&](const AccessibleNodes& read) { return hasAccessibleNode(read, "alert", consent.message); });
    ASSERT_TRUE(nodes) << "AT-SPI could not be read (python3-pyatspi)";
    EXPECT_TRUE(hasAccessibleNode(*nodes, "alert", consent.message)) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "label", consent.informativeText)) << "read as typed\n" << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "push button", "Prepare")) << heardText(*nodes);
    EXPECT_TRUE(hasAccessibleNode(*nodes, "push button", "Cancel")) << heardText(*nodes);

    // A real click on the first button.
    clickWithPointer(*box->buttons().at(0));
    // The click travels through the X server, so the answer comes in a later turn of the event
    // loop and not inside the call.
    ASSERT_TRUE(waitForAlerts([&] { return !answers.empty(); }));
    settleAlertDialogs();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(box);
}
