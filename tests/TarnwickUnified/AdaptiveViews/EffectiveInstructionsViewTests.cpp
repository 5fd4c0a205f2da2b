/*
 * Builds the instructions sheet directly on the model's adaptive lifecycle and checks its text,
 * clipboard use, keyboard handling and focus order. Each test publishes an artifact with a chosen
 * prompt and omitted count, and the sheet reads it on construction and again whenever it is
 * replaced or withdrawn. No host binding is involved, so a sheet is opened by hand and the
 * inspector flag changes only through the test or the sheet itself. Widget states are read
 * relative to the sheet, which lets many tests run without showing it; those on scrolling, keys
 * and focus do show it.
 */
#include "AdaptiveViews/EffectiveInstructionsView.h"

#include "AdaptiveViewsModel.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tarnwick::testing {
namespace {

// Delivers a press and a release synchronously to one widget, whether or not it has focus. Both
// are needed: a push button reacts to Space on release, while a dialog handles Return and Escape
// on press. A key the widget ignores travels up to its parents, which is how the sheet sees keys
// sent to its prompt. The release may arrive after the sheet has closed, which works because the
// sheets here live on the stack.
void pressInSheet(QWidget& widget, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &up);
}

struct InstructionsSheetTest : ::testing::Test {
    AdaptiveViewsModel fixture;
    AppModel& model = *fixture.model;
    // Fixed so the provenance line can be compared in full. The sheet writes it in upper case
    // without braces, so this one reads A1B2C3D4 and so on.
    const QUuid revision{QStringLiteral("{a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}")};

    // A checklist of the fixture's plan with `prompt`, `omitted` items left out.
    PrepArtifactV2 artifact(const QString& prompt, int omitted = 0) const
    {
        CompiledPrepPlan plan = fixture.planFor(QStringLiteral("review"));
        plan.recipe.revisionID = revision;
        plan.compilerVersion = QStringLiteral("2.0");
        plan.context.omitted = omitted;
        plan.effectivePrompt = prompt;
        return AdaptiveViewsModel::checklist(plan);
    }

    // Passing no value withdraws the current artifact, also from a sheet that is already open.
    void publish(std::optional<PrepArtifactV2> value) { fixture.adaptive().setAdaptiveArtifact(std::move(value)); }

    // The labels and buttons a user sees, in order, with the prompt's text.
    static QStringList visibleTexts(EffectiveInstructionsView& view)
    {
        QStringList texts;
        // The order is that of the child tree, not of positions on screen, so the expected lists
        // depend on the order in which the sheet's widgets were added to it.
        for (QWidget* widget : view.findChildren<QWidget*>()) {
            // Tells whether the widget would appear if the sheet were shown, so hidden rows drop
            // out even though the sheet itself may never be shown.
            if (!widget->isVisibleTo(&view))
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget))
                texts.append(label->text());
            else if (auto* button = qobject_cast<QPushButton*>(widget))
                texts.append(button->text());
            else if (auto* prompt = qobject_cast<QPlainTextEdit*>(widget))
                texts.append(QStringLiteral("prompt: ") + prompt->toPlainText());
        }
        return texts;
    }
};

TEST_F(InstructionsSheetTest, ShowsTheCompiledPromptWithItsProvenance)
{
    // The markup in the prompt must come back literally in the expected texts, which shows that it
    // is not interpreted.
    publish(artifact(QStringLiteral("Prepare <b>the</b> launch review.\nUse the notes.")));
    EffectiveInstructionsView view(model.adaptiveLifecycle());
    EXPECT_EQ(view.size(), QSize(620, 560));
    // Equal limits mean that the user cannot resize the sheet.
    EXPECT_EQ(view.minimumSize(), view.maximumSize());
    EXPECT_EQ(view.windowTitle(), "Effective preparation instructions");
    EXPECT_EQ(visibleTexts(view),
        (QStringList{"Effective preparation instructions", "Recipe revision A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D · compiler 2.0",
            "This preview contains selected meeting context. Copying is an explicit handoff.",
            "prompt: Prepare <b>the</b> launch review.\nUse the notes.", "Copy preparation prompt", "Done"}));
    // Qt's automatic format would guess from the content whether to read it as rich text.
    EXPECT_EQ(view.provenanceLabel().textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.promptView().isReadOnly());
    EXPECT_TRUE(view.promptView().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(view.promptView().textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_EQ(view.promptView().font().family(), TimelineTypeface::monospacedFamily());
    EXPECT_DOUBLE_EQ(view.promptView().font().pointSizeF(), TimelineTypeface::monospacedFont(12).pointSizeF());
}

// The count is put in front of fixed wording with no singular form, so one item reads "1 context
// items omitted."
TEST_F(InstructionsSheetTest, SaysHowManyContextItemsWereOmittedOnlyWhenAnyWere)
{
    struct Case {
        int omitted;
        std::optional<QString> line;
    };
    const std::vector<Case> cases{
        {0, std::nullopt},
        {1, QStringLiteral("1 context items omitted.")},
        {12, QStringLiteral("12 context items omitted.")},
    };
    for (const Case& test : cases) {
        publish(artifact(QStringLiteral("Prompt"), test.omitted));
        EffectiveInstructionsView view(model.adaptiveLifecycle());
        EXPECT_EQ(view.omittedLabel().isHidden(), !test.line) << test.omitted;
        if (test.line) {
            EXPECT_EQ(view.omittedLabel().text(), *test.line);
        }
        // When no line is expected, a lone dash is looked up in its place. The sheet shows no such
        // text, so for a count of 0 both sides are false.
        EXPECT_EQ(visibleTexts(view).contains(test.line.value_or(QStringLiteral("-"))), bool(test.line)) << test.omitted;
    }
}

TEST_F(InstructionsSheetTest, CopyClearsTheClipboardAndLeavesThePromptAsPlainText)
{
    struct Case {
        const char* name;
        QString prompt;
    };
    const std::vector<Case> cases{
        {"a prompt", QStringLiteral("Prepare the launch review.\n<b>Use</b> the notes.")},
        {"an empty prompt", QString()},
    };
    for (const Case& test : cases) {
        publish(artifact(test.prompt));
        EffectiveInstructionsView view(model.adaptiveLifecycle());
        // Seeds the clipboard so that copying an empty prompt has to replace something. On an
        // empty clipboard that case would pass even if the button did nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        view.copyButton().click();
        // The clipboard owns this object, so it is read at once, before anything else is copied.
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr) << test.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), test.prompt) << test.name;
        EXPECT_FALSE(copied->hasHtml()) << test.name;
    }
}

TEST_F(InstructionsSheetTest, FollowsANewArtifactAndCopiesItsPrompt)
{
    // Starts with nothing omitted, so the omitted line can only appear through the update.
    publish(artifact(QStringLiteral("First prompt"), 0));
    EffectiveInstructionsView view(model.adaptiveLifecycle());
    ASSERT_TRUE(view.showsArtifact());

    // Differs in prompt, revision and omitted count together, so a part of the sheet that failed
    // to update would still show the first artifact's value.
    PrepArtifactV2 next = artifact(QStringLiteral("Second prompt"), 3);
    next.plan.recipe.revisionID = QUuid(QStringLiteral("{00000000-0000-4000-8000-0000000000ab}"));
    publish(next);
    EXPECT_EQ(view.promptView().toPlainText(), "Second prompt");
    EXPECT_EQ(view.provenanceLabel().text(), "Recipe revision 00000000-0000-4000-8000-0000000000AB · compiler 2.0");
    EXPECT_FALSE(view.omittedLabel().isHidden());
    EXPECT_EQ(view.omittedLabel().text(), "3 context items omitted.");
    view.copyButton().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Second prompt");
}

TEST_F(InstructionsSheetTest, WithoutAnArtifactOnlyTheTitleAndDoneRemain)
{
    // Nothing has been published yet in this test, so the sheet starts in its empty state; the
    // second sheet below reaches the same state from a full one.
    EffectiveInstructionsView none(model.adaptiveLifecycle());
    EXPECT_FALSE(none.showsArtifact());
    EXPECT_EQ(visibleTexts(none), (QStringList{"Effective preparation instructions", "Done"}));

    // The artifact goes away while the sheet is open.
    publish(artifact(QStringLiteral("Prompt"), 2));
    EffectiveInstructionsView view(model.adaptiveLifecycle());
    ASSERT_TRUE(view.showsArtifact());
    publish(std::nullopt);
    EXPECT_FALSE(view.showsArtifact());
    EXPECT_EQ(visibleTexts(view), (QStringList{"Effective preparation instructions", "Done"}));
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // Called directly because the copy button is hidden by now. With no artifact it must leave the
    // clipboard alone, unlike an empty prompt, which replaces what was there.
    view.copyPrompt();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "earlier") << "nothing to copy";
}

TEST_F(InstructionsSheetTest, ALongPromptWrapsAndScrollsVerticallyOnly)
{
    // Each line holds 300 characters without a space, far wider than the sheet, so wrapping has to
    // break inside the run. The 200 lines then make the text much taller than the view.
    QString prompt;
    for (int line = 0; line < 200; ++line)
        prompt += QStringLiteral("Line %1 ").arg(line) + QString(300, QLatin1Char('x')) + QLatin1Char('\n');
    publish(artifact(prompt));
    EffectiveInstructionsView view(model.adaptiveLifecycle());
    view.show();
    // Lets the pending layout work finish, because the scroll bar ranges are read next and depend
    // on the real size of the view.
    QCoreApplication::processEvents();
    QPlainTextEdit& text = view.promptView();
    EXPECT_EQ(text.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(text.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The policy above only hides the bar; a maximum of 0 proves that no text runs past the edge.
    EXPECT_EQ(text.horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
    EXPECT_GT(text.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(text.verticalScrollBar()->isHidden());
}

TEST_F(InstructionsSheetTest, DoneAndReturnCloseTheSheetThroughTheFlag)
{
    publish(artifact(QStringLiteral("Prompt")));
    // Raised by hand as a host would have it while the sheet is open, so the later check can see
    // the sheet lower it.
    fixture.adaptive().setInspector(true);
    EffectiveInstructionsView view(model.adaptiveLifecycle());
    view.show();
    EXPECT_TRUE(view.doneButton().isDefault());
    // The read-only prompt does not keep Return, so the key reaches the dialog, which presses its
    // default button, Done.
    pressInSheet(view.promptView(), Qt::Key_Return);
    EXPECT_FALSE(fixture.adaptive().inspector());
    EXPECT_EQ(view.result(), QDialog::Accepted);

    fixture.adaptive().setInspector(true);
    EffectiveInstructionsView again(model.adaptiveLifecycle());
    again.show();
    again.doneButton().click();
    EXPECT_FALSE(fixture.adaptive().inspector());
    EXPECT_FALSE(again.isVisible());

    // Escape dismisses it as the platform does; the host's binding writes the flag then.
    fixture.adaptive().setInspector(true);
    EffectiveInstructionsView escaped(model.adaptiveLifecycle());
    escaped.show();
    // Only the dialog's own result is checked here. Done lowers the flag itself, but after Escape
    // that is left to a binding, and this test has none.
    pressInSheet(escaped.promptView(), Qt::Key_Escape);
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
}

TEST_F(InstructionsSheetTest, EveryControlIsNamedAsItReadsAndReachedWithTab)
{
    publish(artifact(QStringLiteral("Prompt")));
    EffectiveInstructionsView view(model.adaptiveLifecycle());
    view.show();
    // Qt reports a focus widget only for the active window, and the steps below read it after
    // every key.
    QApplication::setActiveWindow(&view);
    // Gives an empty name when a widget has no accessible interface, so the comparison fails with
    // a message instead of crashing.
    const auto name = [](QWidget& widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
        return face ? face->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(view.copyButton()), "Copy preparation prompt");
    EXPECT_EQ(name(view.doneButton()), "Done");

    view.provenanceLabel().setFocus();
    std::vector<QWidget*> reached{QApplication::focusWidget()};
    // Three Tab presses from the provenance line visit the remaining three stops. The prompt has
    // to pass Tab on for the walk to get beyond it.
    for (int step = 0; step < 3; ++step) {
        pressInSheet(*QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, (std::vector<QWidget*>{&view.provenanceLabel(), &view.promptView(), &view.copyButton(), &view.doneButton()}));

    // Space and Return press the focused button, and Return does not end the sheet there.
    for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
        // Emptied for each key, so the text copied with Space cannot make the check for Return
        // pass.
        QGuiApplication::clipboard()->clear();
        view.copyButton().setFocus();
        // Done is the sheet's default button, but a focused button takes Return for itself, so the
        // prompt is copied and the sheet stays open.
        pressInSheet(view.copyButton(), key);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "Prompt") << key;
        EXPECT_TRUE(view.isVisible()) << key;
    }
}

} // namespace
} // namespace tarnwick::testing
