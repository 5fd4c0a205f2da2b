/*
 * Drives SyncSetupDialog through its own widgets, with a scripted check callback standing in for
 * the sync server so that each test decides the answer. The check is a coroutine, so a test clicks
 * the confirm button and then pumps the event loop until the expected state appears or time runs
 * out. The tests cover the repeated check, the workspace ID and join field as shown, copied and
 * spoken, and the layout once the repeat row appears. Widgets are looked up by the texts handed to
 * the dialog, so the shared constants double as search keys.
 */
#include "Windows/SyncSetupDialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPushButton>

#include <functional>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

const AgentPrepAlert syncSetupAlert{QStringLiteral("Sync?"), QStringLiteral("Details"), QStringLiteral("Enable templates sync"),
    QStringLiteral("Cancel")};

// The empty second member means no workspace, so a dialog built from this has no ID to show. Tests
// that need an ID reuse only the placeholder.
const SyncSetupPartition joinField{QStringLiteral("Existing workspace UUID, or blank for new"), std::nullopt};

// Fills the constructor's check parameter in the dialogs whose confirm button is not clicked.
QCoro::Task<std::optional<SyncSetupProblem>> noProblem(QString, SyncSetupForm) { co_return std::nullopt; }

// Matches the visible title, so a dialog built from another alert is found only if that alert
// reuses syncSetupAlert.confirmTitle.
QPushButton* setupConfirmButton(SyncSetupDialog& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == syncSetupAlert.confirmTitle)
            return button;
    return nullptr;
}

// Polls done while handling events in slices of up to 5 ms, and gives up after longest
// milliseconds. A caller that expects false waits out the whole time, so it should pass a short
// limit. done runs at least twice and must not change what it measures.
bool settlesWithin(const std::function<bool()>& done, qint64 longest = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < longest)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again, so that a condition met by the last slice of events still counts when the time
    // is up.
    return done();
}

} // namespace

TEST(SyncSetupDialog, AServerInMaintenanceIsCheckedAgainOnItsOwnAndOtherProblemsWaitForTheUser)
{
    struct Case {
        SyncSetupProblem first;
        bool checkedAgain;
    };
    for (const Case c : {Case{SyncSetupProblem::unavailable, true}, Case{SyncSetupProblem::server, false}}) {
        SCOPED_TRACE(int(c.first));
        std::vector<std::optional<SyncSetupProblem>> answers{c.first, std::nullopt};
        std::size_t checks = 0;
        // The callback refers to answers and checks, which are declared first so that they outlive
        // the dialog.
        SyncSetupDialog dialog(syncSetupAlert, joinField, SyncSetupForm{},
            [&](QString, SyncSetupForm) -> QCoro::Task<std::optional<SyncSetupProblem>> {
                // The index stops at the last answer: check 0 gets c.first, check 1 gets nullopt,
                // and a third would get nullopt again instead of making at() throw.
                co_return answers.at(std::min(checks++, answers.size() - 1));
            });
        // Set before the click, and short enough for a second check to fall well inside the
        // default five seconds.
        dialog.setRetryDelays(std::chrono::milliseconds(10), std::chrono::milliseconds(20));
        QPushButton* confirm = setupConfirmButton(dialog);
        ASSERT_TRUE(confirm);
        confirm->click();
        // Waits for the check the click itself causes, so that the waits below concern only a
        // second one.
        ASSERT_TRUE(settlesWithin([&] { return checks >= 1; }));
        if (c.checkedAgain) {
            EXPECT_TRUE(settlesWithin([&] { return dialog.result() == QDialog::Accepted; }));
            // Exactly two: the unavailable answer, then the one that lets the dialog accept.
            EXPECT_EQ(checks, 2u);
        } else {
            // Twenty times the first delay: no check of its own.
            EXPECT_FALSE(settlesWithin([&] { return checks >= 2; }, 200));
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
    }
}

// The second computer enters the first one's workspace ID: the dialog shows
// the ID this computer syncs, to select and copy, and a screen reader hears
// it; the field says what to enter, to a screen reader too.
TEST(SyncSetupDialog, ShowsTheWorkspaceIDToCopyAndSaysWhatToEnter)
{
    const QUuid workspace = QUuid::createUuid();
    const QString id = workspace.toString(QUuid::WithoutBraces);
    SyncSetupDialog dialog(syncSetupAlert, {joinField.placeholder, workspace}, SyncSetupForm{}, noProblem);
    // A child widget counts as visible only once its window is shown, so the visibility checks
    // below depend on this.
    dialog.show();
    QCoreApplication::processEvents();

    QLabel* shown = dialog.workspaceIDField();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), id) << "the ID alone, so that selecting it all copies only the ID";
    EXPECT_TRUE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    // The spoken name carries the prefix that the label's own text leaves out.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Name), QStringLiteral("Workspace ID: ") + id);
    // Reached from the keyboard, selected and copied.
    shown->setFocus();
    // sendEvent delivers at once and leaves the event with the caller, so it can live on the
    // stack. It also reaches the label directly, whether or not the window is active.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(shown, &selectAll);
    EXPECT_EQ(shown->selectedText(), id);
    EXPECT_TRUE(shown->focusPolicy() & Qt::TabFocus);

    QLineEdit* join = nullptr;
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
        if (field->placeholderText() == joinField.placeholder)
            join = field;
    ASSERT_TRUE(join);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(join);
    EXPECT_EQ(spoken->text(QAccessible::Name), SyncSetupDialog::joinLabel);
    EXPECT_EQ(spoken->text(QAccessible::Description), SyncSetupDialog::joinHint);
    // One label must both carry the hint and be visible; a hidden label with the same text does
    // not count.
    bool hintShown = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        hintShown = hintShown || (label->text() == SyncSetupDialog::joinHint && label->isVisible());
    EXPECT_TRUE(hintShown) << "said on screen too, not only to a screen reader";

    // Without a workspace there is no ID to show.
    SyncSetupDialog without(syncSetupAlert, joinField, SyncSetupForm{}, noProblem);
    EXPECT_FALSE(without.workspaceIDField());
}

// A new partition asks for the passphrase twice: the dialog grows by the new
// row, and no row is squeezed below its natural height to make room for it.
// The explanation wraps, as the real one does: the dialog's minimum size
// leaves out what wrapped lines need beyond one line.
TEST(SyncSetupDialog, TheRepeatRowGrowsTheDialogByItsHeight)
{
    const AgentPrepAlert wrapped{QStringLiteral("Sync meeting templates between your computers?"),
        QStringLiteral("Templates, recipes and their history are encrypted on this computer with your sync passphrase "
                       "before they are written to the WebDAV folder. Enter the folder's address, your login and an app "
                       "password, then the passphrase. Every computer that syncs this workspace uses the same one."),
        syncSetupAlert.confirmTitle, syncSetupAlert.cancelTitle};
    // The check always answers repeatNeeded, which is what brings up the repeat row after the
    // click.
    SyncSetupDialog dialog(wrapped, {joinField.placeholder, QUuid::createUuid()}, SyncSetupForm{QStringLiteral("https://dav.example.org/")},
        [](QString, SyncSetupForm) -> QCoro::Task<std::optional<SyncSetupProblem>> {
            co_return SyncSetupProblem::repeatNeeded;
        });
    dialog.show();
    QCoreApplication::processEvents();
    // Finds fields by accessible name. Hidden children are searched too, which the repeat field
    // needs, as it starts out hidden.
    const auto field = [&](const QString& name) -> QLineEdit* {
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            if (edit->accessibleName() == name)
                return edit;
        return nullptr;
    };
    QLineEdit* address = field(SyncSetupDialog::addressLabel);
    QLineEdit* repeat = field(SyncSetupDialog::repeatLabel);
    ASSERT_TRUE(address && repeat);
    ASSERT_FALSE(repeat->isVisible());
    const int heightBefore = dialog.height();
    const int rowBefore = address->height();
    // Guards the baseline: if the row were already squeezed here, an unchanged height later would
    // prove nothing.
    ASSERT_GE(rowBefore, address->sizeHint().height());

    setupConfirmButton(dialog)->click();
    ASSERT_TRUE(settlesWithin([&] { return repeat->isVisible(); }));
    // The row can turn visible before the posted layout work has run, so the heights are read
    // after another pass.
    QCoreApplication::processEvents();
    EXPECT_EQ(address->height(), rowBefore) << "the other rows keep their height";
    EXPECT_GE(repeat->height(), repeat->sizeHint().height());
    // At least the row's height, since layout spacing may add to it.
    EXPECT_GE(dialog.height() - heightBefore, repeat->height()) << "grew " << dialog.height() - heightBefore << " px";
}
