/*
 * Drives the two model ID rows of MorningModelSettings, one per BriefWriter, through the widgets'
 * own signals and reads the outcome from the brief configuration. Text typed in a row's field is
 * judged as typed but stored trimmed, and the configuration changes on Apply, on Return or on the
 * choice of "Runtime default". The view is built over a BriefSettingsModel, so a change made
 * through that fixture and one made through a row meet in the same stored configuration.
 */
#include "SettingsViews/MorningModelSettings.h"

#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Chooses a mode as the user does: the picker's activation.
void choose(MorningModelRow& row, const QString& mode)
{
    // findText gives -1 for a mode the picker lacks. The assertion then leaves this helper, not
    // the test that called it, so the test runs on with the mode unchanged.
    const int index = row.picker().findText(mode);
    ASSERT_GE(index, 0);
    row.picker().setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    Q_EMIT row.picker().activated(index);
}

void typeInto(MorningModelRow& row, const QString& text)
{
    row.field().setText(text);
    // setText emits textChanged but not textEdited, so the edit is announced by hand as well.
    Q_EMIT row.field().textEdited(text);
}

} // namespace

TEST(MorningModelSettings, OnlyATrimmedValidIdCanBeAppliedAndTheWarningNamesTheRule)
{
    struct Case {
        const char* name;
        QString typed;
        bool applicable;
        bool warning;
    };
    // The two long rows sit on either side of the length limit: 128 letters pass, 129 fail. Blanks
    // alone trim to nothing yet still show the warning, while an untouched field shows none;
    // neither can be applied.
    const Case cases[] = {
        {"letters, digits and every allowed mark", QStringLiteral("claude-sonnet-4.5/eu:v1_2"), true, false},
        {"128 letters", QString(128, u'a'), true, false},
        {"129 letters", QString(129, u'a'), false, true},
        {"a leading hyphen", QStringLiteral("-sonnet"), false, true},
        {"a leading period", QStringLiteral(".sonnet"), false, true},
        {"a space inside", QStringLiteral("gpt 5"), false, true},
        {"a non-ASCII letter", QStringLiteral("modèle"), false, true},
        {"spaces and a tab around", QStringLiteral("  opus-4\t "), true, false},
        {"only spaces", QStringLiteral("   "), false, true},
        {"nothing typed", QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefSettingsModel fixture;
        MorningModelSettings view(fixture.feature());
        MorningModelRow& row = view.row(BriefWriter::claude);
        choose(row, QStringLiteral("Custom model ID"));
        // The view is not shown here, so isVisible would be false for every child. isHidden reads
        // the child's own flag and works without a window.
        EXPECT_TRUE(row.defaultNote().isHidden());
        EXPECT_FALSE(row.customRow().isHidden());
        typeInto(row, c.typed);
        EXPECT_EQ(row.applyButton().isEnabled(), c.applicable);
        EXPECT_EQ(!row.warning().isHidden(), c.warning);

        // Return does what "Apply" does, and only for a valid ID.
        Q_EMIT row.field().returnPressed();
        // For "  opus-4\t " the stored ID is "opus-4" while the field keeps its blanks. A refused
        // ID leaves the empty string the configuration started with.
        EXPECT_EQ(fixture.feature().configuration().morningClaudeModel, c.applicable ? c.typed.trimmed() : QString());
        EXPECT_EQ(row.field().text(), c.typed) << "the field keeps the text as typed";
        EXPECT_FALSE(row.applyButton().isEnabled()) << "applied, or never applicable";
        EXPECT_EQ(fixture.feature().configuration().morningCodexModel, QString()) << "the other row is its own";
    }
}

TEST(MorningModelSettings, ApplyWaitsForADifferentIdAndTheRuntimeDefaultErasesAtOnce)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) { c.morningCodexModel = QStringLiteral("gpt-5"); });
    MorningModelSettings view(fixture.feature());
    MorningModelRow& row = view.row(BriefWriter::codex);
    EXPECT_EQ(row.picker().currentText(), "Custom model ID") << "a stored ID opens in custom mode";
    EXPECT_EQ(row.field().text(), "gpt-5");
    EXPECT_EQ(row.field().accessibleName(), "Codex model ID");
    EXPECT_FALSE(row.applyButton().isEnabled()) << "equal to the stored ID";

    typeInto(row, QStringLiteral("gpt-5-mini"));
    EXPECT_TRUE(row.applyButton().isEnabled());
    // The comparison uses the trimmed text: " gpt-5 " becomes "gpt-5", which is what is stored, so
    // there is nothing to apply.
    typeInto(row, QStringLiteral(" gpt-5 "));
    EXPECT_FALSE(row.applyButton().isEnabled()) << "trimmed, it is the stored ID again";
    typeInto(row, QStringLiteral("gpt-5-mini"));
    row.applyButton().click();
    EXPECT_EQ(fixture.feature().configuration().morningCodexModel, "gpt-5-mini");

    choose(row, QStringLiteral("Runtime default"));
    EXPECT_EQ(fixture.feature().configuration().morningCodexModel, QString()) << "erased before any Apply";
    EXPECT_EQ(row.field().text(), QString());
    EXPECT_FALSE(row.defaultNote().isHidden());
    EXPECT_EQ(row.defaultNote().text(), "Chosen by the assistant at runtime; no model ID is configured in Pellmoor.");
}

TEST(MorningModelSettings, ShowingAgainRebuildsEachRowFromTheStoredId)
{
    BriefSettingsModel fixture;
    MorningModelSettings view(fixture.feature());
    MorningModelRow& claude = view.row(BriefWriter::claude);
    MorningModelRow& codex = view.row(BriefWriter::codex);
    EXPECT_EQ(claude.picker().currentText(), "Runtime default");

    // Custom chosen and typed, never applied; the other assistant's ID changes elsewhere.
    choose(claude, QStringLiteral("Custom model ID"));
    typeInto(claude, QStringLiteral("opus-4"));
    fixture.changeConfiguration([](BriefConfiguration& c) { c.morningCodexModel = QStringLiteral("bad id"); });

    // Showing is the step under test: it drops the unapplied "opus-4" and picks up the Codex ID
    // written after the view was built.
    view.show();
    EXPECT_EQ(claude.picker().currentText(), "Runtime default");
    EXPECT_EQ(claude.field().text(), QString());
    EXPECT_EQ(codex.picker().currentText(), "Custom model ID");
    EXPECT_EQ(codex.field().text(), "bad id");
    EXPECT_FALSE(codex.warning().isHidden()) << "a stored invalid ID shows the rule";
}
