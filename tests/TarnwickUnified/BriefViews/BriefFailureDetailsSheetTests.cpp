/*
 * Drives the two dialogs that explain a failed meeting preparation through their buttons and
 * labels, and checks what they show, copy and report on closing. The general sheet is first built
 * directly for its clipboard rules, then opened through `openFailureDetails`, which picks the
 * on-device sheet for an on-device failure code. The remaining tests build the on-device sheet on
 * its own, where a status passed in appears on show and a new check replaces it. The clipboard is
 * shared by the whole process, so a test that reads it fills it first.
 */
#include "BriefViews/BriefFailureDetailsSheet.h"

#include "BriefFailureRig.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefSheetPalette.h"
#include "BriefViews/OnDeviceDiagnosticsSheet.h"
#include "OnDevice/OnDeviceStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Returns the first button with exactly this label, or null. Tests that expect a button click the
// result directly, while others compare it with null to prove that the button is absent.
BriefChromeButton* sheetButton(const QWidget& sheet, const QString& label)
{
    for (auto* button : sheet.findChildren<BriefChromeButton*>())
        if (button->label() == label)
            return button;
    return nullptr;
}

// Asks `isHidden` rather than `isVisible` because the first test never shows its sheet: children
// of an unshown window are not visible, yet they are not hidden unless something hid them.
bool sheetShowsText(const QWidget& sheet, const QString& text)
{
    for (const auto* label : sheet.findChildren<QLabel*>())
        if (!label->isHidden() && label->text() == text)
            return true;
    return false;
}

// A widget released with `deleteLater` survives a plain `processEvents` here, since no outer event
// loop is running. The second call therefore delivers the pending deletions explicitly, for every
// object.
void flushClosedSheets()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(BriefFailureDetailsSheet, CopyingPutsOnlyTheCodesAndDiagnosticsOnTheClipboardAndNothingInDemoMode)
{
    struct Case {
        const char* name;
        QString failure;
        bool demo;
        QString clipboard;
    };
    // The first line mixes two bracketed codes with a sentence naming the meeting. The expected
    // copy puts each code on its own line, then `phase=generation` without its "Diagnostics:"
    // prefix, and drops the sentence.
    const QString meetingNamed =
        QStringLiteral("[CLAUDE_TIMEOUT] [exit 124] Ana's budget review took too long.\nDiagnostics: phase=generation");
    const Case cases[] = {
        {"codes and a diagnostics line", meetingNamed, false, QStringLiteral("[CLAUDE_TIMEOUT]\n[exit 124]\nphase=generation")},
        {"a summary alone copies nothing of it", QStringLiteral("Ana's budget review failed."), false, QString()},
        {"demo mode leaves the clipboard alone", meetingNamed, true, QStringLiteral("before")},
    };
    for (const auto& c : cases) {
        // Refilled for each case, so that text left by the previous case cannot satisfy this one
        // and an untouched clipboard can be told from an emptied one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        BriefFailureDetailsSheet sheet(c.failure, c.demo);
        sheetButton(sheet, QStringLiteral("Copy redacted diagnostics"))->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard) << c.name;
        EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(QStringLiteral("budget review"))) << c.name;
        // The sentence kept off the clipboard must still be readable in the sheet, in demo mode
        // too.
        EXPECT_TRUE(sheetShowsText(sheet, diagnosticParts(c.failure).summary)) << c.name;
    }
}

TEST(BriefFailureDetailsSheet, OpensWindowModalOverThePanelAndDoneClosesItThroughTheOwner)
{
    FailureRig rig;
    QWidget panel;
    panel.show();
    struct Case {
        QString failure;
        bool onDevice;
    };
    for (const Case& c : {Case{QStringLiteral("[CODEX_FAILED] Failed."), false},
             Case{QStringLiteral("[APPLE_DISABLED · On device: x] Failed."), true}}) {
        int closed = 0;
        // `QPointer` becomes null by itself when the dialog is destroyed, which is what the last
        // expectation of the loop observes.
        QPointer<QDialog> sheet = openFailureDetails(&panel, c.failure, rig.feature(), OnDeviceDiagnosticsSources::read(rig.model()), [&closed] { ++closed; });
        ASSERT_TRUE(sheet);
        EXPECT_EQ(qobject_cast<OnDeviceDiagnosticsSheet*>(sheet.data()) != nullptr, c.onDevice) << c.failure.toStdString();
        EXPECT_EQ(sheet->parentWidget(), &panel);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->isVisible());
        // The panel window carries Qt's light default; the sheet is dark like
        // the panel's surface and the other sheets.
        EXPECT_EQ(sheet->palette().color(QPalette::Window), briefSheetPalette(QPalette()).color(QPalette::Window));
        // Guards the comparison above: if panel and sheet shared one window colour, a sheet that
        // merely inherited its palette would pass as well.
        EXPECT_NE(sheet->palette().color(QPalette::Window), panel.palette().color(QPalette::Window));
        if (auto* onDevice = qobject_cast<OnDeviceDiagnosticsSheet*>(sheet.data())) {
            // Opened from the reading view, it always checks.
            ASSERT_TRUE(onDevice->status());
            EXPECT_EQ(onDevice->status()->reason, rig.model().intelligence().statusText());
        }
        // The click must come before the flush and the flush before the checks, because deletion
        // may still be pending when `click` returns. The callback has to run exactly once.
        sheetButton(*sheet, QStringLiteral("Done"))->click();
        flushClosedSheets();
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(sheet) << "deleted once closed";
    }
}

TEST(OnDeviceDiagnosticsSheet, AKnownStatusShowsAtOnceAndCheckAgainReplacesItAndResetsCopied)
{
    FailureRig rig;
    // One hour back, so the time of the check alone tells the status passed in from a fresh one.
    const Instant earlier = rig.model().clock().now() - 3600;
    const OnDeviceDiagnosticSnapshot known{.ready = false, .reason = OnDeviceStatusText::notEnabled, .checked = earlier};
    OnDeviceDiagnosticsSheet sheet(OnDeviceDiagnosticsSources::read(rig.model()), known);
    EXPECT_FALSE(sheet.status()) << "nothing before it comes on screen";
    sheet.show();
    ASSERT_TRUE(sheet.status());
    EXPECT_EQ(*sheet.status(), known);
    EXPECT_TRUE(sheetShowsText(sheet, QStringLiteral("On-device model unavailable")));
    EXPECT_TRUE(sheetShowsText(sheet, OnDeviceRecoveries::detail(OnDeviceRecovery::disabled)));
    EXPECT_EQ(sheetButton(sheet, QStringLiteral("Open Settings")), nullptr);

    sheetButton(sheet, QStringLiteral("Copy diagnostics"))->click();
    EXPECT_TRUE(sheet.copied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet.report());
    EXPECT_TRUE(sheet.report().contains(QStringLiteral("System reason: APPLE_DISABLED")));
    EXPECT_NE(sheetButton(sheet, QStringLiteral("Copied")), nullptr);

    sheetButton(sheet, QStringLiteral("Check again"))->click();
    ASSERT_TRUE(sheet.status());
    // Exact equality needs the rig's clock to stand still between the click and this line.
    EXPECT_EQ(sheet.status()->checked, rig.model().clock().now());
    EXPECT_EQ(sheet.status()->reason, rig.model().intelligence().statusText());
    // A new status means a new report, so the button must stop claiming that the current one was
    // copied.
    EXPECT_FALSE(sheet.copied());
    EXPECT_NE(sheetButton(sheet, QStringLiteral("Copy diagnostics")), nullptr);
}

TEST(OnDeviceDiagnosticsSheet, TheAdviceIsTheCaseOfTheStatusOrAGeneralOne)
{
    struct Case {
        QString reason;
        // With a value, the advice must equal that recovery's detail text. Without one, just its
        // opening sentence is compared, so the rest of the general advice can change freely.
        std::optional<OnDeviceRecovery> recovery; // none: the general advice
    };
    const Case cases[] = {
        {OnDeviceStatusText::notReady, OnDeviceRecovery::modelNotReady},
        {OnDeviceStatusText::notEligible, OnDeviceRecovery::unsupported},
        {OnDeviceStatusText::olderSystem, OnDeviceRecovery::systemUpdate},
        {QStringLiteral("Something new the model says"), std::nullopt},
    };
    for (const auto& c : cases) {
        const QString advice = OnDeviceDiagnosticsSheet::advice({.ready = false, .reason = c.reason});
        if (c.recovery)
            EXPECT_EQ(advice, OnDeviceRecoveries::detail(*c.recovery)) << c.reason.toStdString();
        else
            EXPECT_TRUE(advice.startsWith(QStringLiteral("The system did not provide a specific cause."))) << c.reason.toStdString();
    }
}
