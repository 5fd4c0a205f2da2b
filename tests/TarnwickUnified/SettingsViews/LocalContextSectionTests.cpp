/*
 * Clicks through the saved-context section of the settings and compares its status label with the
 * controller behind it. A test builds a LocalContextPage, which owns a temporary folder, the store
 * path and the settings model, and then takes a section from it. Store work ends later on the
 * event loop, so clicks that reach the store are followed by spinUntil with the expected outcome.
 * Where a test needs a fact, it adds one straight to the controller and then drives the section to
 * remove or clear it. The last test damages the store files before the section exists.
 */
#include "SettingsViews/LocalContextSection.h"

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "ContextStore/NativeContextStoreFiles.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"
#include "TestSupport/LoopbackClient.h"
#include "AppModel/MeetingContextFeatures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QString loadedStatus = QStringLiteral("Saved on this computer · encrypted · Work · this account only");
const QString savedStatus = QStringLiteral("Saved. Updated context applies to the next preparation.");

// The settings model over the real context store, in files of its own.
struct LocalContextPage {
    // The order of these members matters. The path is built from root, and the controller factory
    // handed to the model reads the path. Destruction runs the other way, so the model is gone
    // before the temporary folder is deleted.
    QTemporaryDir root;
    QString location = root.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    BriefSettingsModel fixture;

    // The factory captures this and reads location when it is called, so the page must stay where
    // it was built. Its first argument goes unused: the store opens at location whatever the model
    // passes.
    explicit LocalContextPage(bool enabled = true)
        : fixture(settingsWith(enabled), {}, nullptr, std::nullopt, [this](std::optional<QString>, ManualPersistenceBarrier& barrier) {
              auto store = std::make_shared<NativeMeetingContextStore>(location, std::make_shared<EphemeralAdaptiveKeys>());
              return std::make_unique<NativeMeetingContextController>(std::move(store), barrier, location);
          })
    {
        fixture.selectAccountCalendar();
    }

    static Settings settingsWith(bool enabled)
    {
        Settings settings;
        settings.localMeetingContextEnabled = enabled;
        return settings;
    }

    NativeMeetingContextController& controller()
    {
        // A cast to a reference throws std::bad_cast when the model holds another kind of
        // controller, so there is no null to check.
        return dynamic_cast<NativeMeetingContextController&>(fixture.model->meetingContext().controller());
    }
    // Says only that nothing is running at this moment. The waits therefore pair it with the
    // result they expect.
    bool settled() { return !controller().busy(); }
    // The section as the meeting prep page makes it.
    LocalContextSection section()
    {
        AppModel& model = *fixture.model;
        // The section is built directly in the caller's variable, which matters because a QWidget
        // can be neither copied nor moved. Declare it after the page, so that it is destroyed
        // before the model it was made from.
        return LocalContextSection(SettingsPageModel::of(model), model.calendarState(), model.bindings(), controller());
    }
};

QLabel& statusOf(QWidget& section) { return *section.findChild<QLabel*>(QStringLiteral("localContextStatus")); }

QPushButton* button(QWidget& within, const QString& text)
{
    // Hidden buttons match as well, so callers check visibility themselves. The first match wins,
    // and null means that neither a text nor an accessible name fits.
    for (QPushButton* found : within.findChildren<QPushButton*>())
        if (found->text() == text || found->accessibleName() == text)
            return found;
    return nullptr;
}

MeetingContextFact userFact(const QString& value)
{
    return MeetingContextFact::explicitEntry(MeetingContextSubject::user, QStringLiteral("self"),
        QStringLiteral("working_style_v1"), value, TimelineModel::start, std::nullopt);
}

} // namespace

TEST(LocalContextSection, TheSwitchShowsTheAccountsSavedContextWhoseFactsAndProfileAreEdited)
{
    LocalContextPage page(false);
    LocalContextSection section = page.section();
    section.show();
    auto* enable = section.findChild<SettingsSwitch*>();
    ASSERT_TRUE(enable);
    EXPECT_FALSE(statusOf(section).isVisible()) << "nothing of the account while the switch is off";

    enable->click();
    EXPECT_TRUE(page.fixture.settings().localMeetingContextEnabled);
    ASSERT_TRUE(spinUntil([&] { return statusOf(section).text() == loadedStatus; }))
        << statusOf(section).text().toStdString();
    EXPECT_EQ(section.findChild<QComboBox*>()->currentText(), QStringLiteral("Work · Work"));
    EXPECT_FALSE(button(section, QStringLiteral("Reset saved context"))->isVisible());

    // A fact saved by preparation shows with its way out.
    const QString binding = page.controller().binding();
    // This goes around the section, which has to be refreshed before the fact's remove button can
    // be looked up. That button is found by "Remove " followed by the fact's value.
    ASSERT_TRUE(QCoro::waitFor(page.controller().addFact(userFact(QStringLiteral("Prefers written agendas")), binding, true)));
    section.refresh();
    QPushButton* remove = button(section, QStringLiteral("Remove Prefers written agendas"));
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_TRUE(spinUntil([&] { return page.settled() && page.controller().knowledge().facts.empty(); }));
    EXPECT_EQ(statusOf(section).text(), savedStatus);

    // The profile, typed and saved, is what the store holds after a reload.
    auto* role = section.findChildren<QLineEdit*>().at(1);
    // The index depends on the order in which the section creates its line edits. Checking the
    // accessible name stops the test before it types into the wrong field.
    ASSERT_EQ(role->accessibleName(), QStringLiteral("Role"));
    role->setText(QStringLiteral("Engineering lead"));
    button(section, QStringLiteral("Save profile"))->click();
    ASSERT_TRUE(spinUntil([&] { return page.settled() && statusOf(section).text() == savedStatus; }));
    QCoro::waitFor(page.controller().reload(binding, TimelineModel::start));
    EXPECT_EQ(page.controller().knowledge().profile.role, QStringLiteral("Engineering lead"));
    section.refresh();
    // The pointer was taken before the refresh, so refresh() has to refill the existing field and
    // not replace it.
    EXPECT_EQ(role->text(), QStringLiteral("Engineering lead"));
}

TEST(LocalContextSection, ClearingAsksFirstAndThenEmptiesTheAccount)
{
    LocalContextPage page;
    LocalContextSection section = page.section();
    section.show();
    // The binding is read, and the fact added under it, only once the controller accepts writes.
    ASSERT_TRUE(spinUntil([&] { return page.controller().writable(); }));
    const QString binding = page.controller().binding();
    ASSERT_TRUE(QCoro::waitFor(page.controller().addFact(userFact(QStringLiteral("Keeps notes")), binding, true)));

    // Cancelling comes first because the fact must survive that pass to give the confirmed pass
    // something to clear. The expected value of facts.empty() is thus false, then true, the same
    // as confirmed.
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "cancelled");
        button(section, QStringLiteral("Clear saved context…"))->click();
        // The box is looked up right after click() returns, so the section must open it without
        // blocking in a nested event loop.
        auto* box = section.findChild<QMessageBox*>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Clear the saved context of this account?"));
        (confirmed ? button(*box, QStringLiteral("Clear")) : box->button(QMessageBox::Cancel))->click();
        // The old box must be gone before the next pass, or findChild could return it in place of
        // the new one.
        ASSERT_TRUE(spinUntil([&] { return page.settled() && !section.findChild<QMessageBox*>(); }));
        EXPECT_EQ(page.controller().knowledge().facts.empty(), confirmed);
    }
    EXPECT_EQ(statusOf(section).text(), QStringLiteral("Selected context, morning history and native snapshots cleared. "
                                                       "Other contexts and meeting brief files remain."));
}

TEST(LocalContextSection, StoreFilesThatCannotBeOpenedOfferTheResetThatMovesThemAside)
{
    LocalContextPage page;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(page.location).path()));
    const QByteArray damaged(8192, 'x');
    // The store file is 8192 bytes of the letter x, while the marker beside it gets the version 2
    // marker bytes. The marker's length is passed explicitly, so the copy does not depend on a
    // terminating zero.
    for (const auto& [path, bytes] : {std::pair{page.location, damaged},
             std::pair{NativeContextStoreFiles::markerPath(page.location),
                 QByteArray(NativeContextStoreFiles::markerVersion2.data(), NativeContextStoreFiles::markerVersion2.size())}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    LocalContextSection section = page.section();
    section.show();
    ASSERT_TRUE(spinUntil([&] { return page.controller().storeRefused() && page.settled(); }));
    EXPECT_TRUE(statusOf(section).text().endsWith(QStringLiteral("Reset saved context to move them aside and start again.")));
    QPushButton* reset = button(section, QStringLiteral("Reset saved context"));
    ASSERT_TRUE(reset->isVisible());

    reset->click();
    ASSERT_TRUE(spinUntil([&] { return page.controller().writable() && page.settled(); }));
    // Only the start is compared, because the rest names a place that depends on this run's
    // temporary folder.
    EXPECT_TRUE(statusOf(section).text().startsWith(QStringLiteral("Saved context was reset. Earlier files were kept in ")));
    EXPECT_FALSE(reset->isVisible());
    EXPECT_TRUE(button(section, QStringLiteral("Save profile"))->isEnabled());
}
