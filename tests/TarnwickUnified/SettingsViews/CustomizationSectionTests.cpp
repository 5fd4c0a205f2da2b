/*
 * Exercises the customization section with real files in a temporary folder: opening and resetting
 * the user's prompt overrides, the list of meeting types, and the on-device status sheet. A button
 * press goes through the briefs feature, and its outcome is read from the feature's message, from
 * the paths recorded as opened, and from the disk. Opening may finish later and is waited for,
 * while a reset must be done when the click returns. The feature's configuration has to be
 * restored before the section is built, so that its storage points at the temporary folder.
 */
#include "SettingsViews/CustomizationSection.h"

#include "BriefViews/OnDeviceDiagnosticsSheet.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The section as the assistant page makes it over the fixture's model.
std::unique_ptr<CustomizationSection> customization(BriefSettingsModel& fixture, QWidget* parent = nullptr)
{
    AppModel& model = *fixture.model;
    // The section calls the lambda when it needs a sheet, so the diagnostics are read at that
    // moment and not when the section is made. The lambda holds the model by reference; the
    // fixture must therefore outlive the section.
    return std::make_unique<CustomizationSection>(SettingsPageModel::of(model), model.preparationLifecycle(),
        [&model](QWidget* parent) {
            return new OnDeviceDiagnosticsSheet(OnDeviceDiagnosticsSources::read(model), std::nullopt, parent);
        },
        fixture.feature(), fixture.services(), parent);
}

// Compared byte for byte with the file on disk, including the final line break.
const QByteArray readmeBytes = QByteArrayLiteral(
    "Override a bundled type/family.md using the same path and YAML header. Example: one_on_one/cli.md. Facts need "
    "source tags; output starts with ## Why this meeting and stays under 400 words.\n");

// A briefs feature whose folder is a temporary one of the test's own.
struct PromptBankRig {
    // The order of these members matters. root is built from home and the fixture from root; on
    // destruction the section goes first, then its model, and the temporary folder last.
    QTemporaryDir home;
    QString root = home.filePath(QStringLiteral("MeetingPrep"));
    // The reader keeps its own copy of root and names it as the configuration's root.
    BriefSettingsModel fixture{Settings{}, BriefFeature::Injections{.configurationReader = [root = root] {
                                   BriefConfiguration configuration;
                                   configuration.root = root;
                                   return std::optional(configuration);
                               }}};
    std::unique_ptr<CustomizationSection> section;

    // The saved configuration is read as a starting feature reads it, so its
    // storage works in the test's folder.
    PromptBankRig()
    {
        fixture.feature().restoreConfiguration();
        section = customization(fixture);
    }

    QString prompts() const { return root + QStringLiteral("/prompts"); }
    QString user() const { return prompts() + QStringLiteral("/user"); }
    QString readme() const { return user() + QStringLiteral("/README.txt"); }
    // Lists the disk anew on each call and counts folders only, so a stray file with a matching
    // name is not taken for a backup.
    QStringList backups() const
    {
        return QDir(prompts()).entryList({QStringLiteral("user-backup-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Presses "Open user prompts" and waits for the folder or the message.
    void open()
    {
        // The count is taken and the message cleared before the click, so whatever ends the loop
        // comes from this press. After ten seconds it gives up without failing; the caller's own
        // checks then report what is missing.
        const qsizetype opened = fixture.opened.size();
        fixture.feature().setMessage(QString());
        section->openPromptsButton().click();
        QElapsedTimer clock;
        clock.start();
        while (fixture.opened.size() == opened && fixture.feature().message().isEmpty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Reads the message straight after the click without running the event loop, so a reset that
    // finished later would return an empty text here.
    QString reset()
    {
        fixture.feature().setMessage(QString());
        section->resetPromptsButton().click();
        return fixture.feature().message();
    }
};

// The marker text keeps a missing or unreadable file distinct from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the parent folders as needed and replaces earlier content. A failed ASSERT here leaves
// only this helper, and the calling test goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(CustomizationSection, OpenUserPromptsMakesTheTreeAndWritesTheReadmeOnlyWhereNothingStands)
{
    PromptBankRig rig;
    ASSERT_TRUE(rig.home.isValid());
    rig.open();
    EXPECT_EQ(rig.fixture.opened, QStringList{rig.user()});
    EXPECT_EQ(rig.fixture.feature().message(), QString());
    EXPECT_EQ(contents(rig.readme()), readmeBytes);
    for (const char* folder : {"briefs", "workspace", "state"})
        EXPECT_TRUE(QDir(rig.root + u'/' + QLatin1String(folder)).exists()) << folder;

    // The user's own README stays, also when it is a link to nowhere.
    write(rig.readme(), "mine\n");
    rig.open();
    EXPECT_EQ(rig.fixture.opened.size(), 2);
    EXPECT_EQ(contents(rig.readme()), "mine\n");
    ASSERT_TRUE(QFile::remove(rig.readme()));
    // A link to nowhere counts as absent for QFile::exists, which follows links. Relying on that
    // alone would write the README through the link and create its target, which is what the check
    // on "nowhere" rules out.
    ASSERT_TRUE(QFile::link(rig.home.filePath(QStringLiteral("nowhere")), rig.readme()));
    rig.open();
    EXPECT_EQ(rig.fixture.opened.size(), 3);
    EXPECT_TRUE(QFileInfo(rig.readme()).isSymLink());
    EXPECT_FALSE(QFile::exists(rig.home.filePath(QStringLiteral("nowhere"))));

    // Deleted, it is written again.
    ASSERT_TRUE(QFile::remove(rig.readme()));
    rig.open();
    EXPECT_EQ(contents(rig.readme()), readmeBytes);
}

TEST(CustomizationSection, OpenUserPromptsSaysSoWhenTheFolderCannotBePrepared)
{
    PromptBankRig rig;
    // With a file at this path, no user folder can be made below it.
    write(rig.prompts(), "a file where the folder belongs");
    rig.open();
    EXPECT_EQ(rig.fixture.feature().message(), "Could not open user prompts.");
    EXPECT_EQ(rig.fixture.opened, QStringList());
}

TEST(CustomizationSection, EachResetArchivesTheOverridesUnderANewUpperCaseIdAndStartsEmpty)
{
    PromptBankRig rig;
    EXPECT_EQ(rig.reset(), "Overrides archived; built-in prompts restored.") << "nothing to archive is no failure";
    EXPECT_TRUE(QDir(rig.user()).exists());
    EXPECT_EQ(rig.backups(), QStringList{}) << "an absent folder is not archived";

    // The two resets find different files, so their archives can be told apart. If the first reset
    // left its file behind, the second archive would hold both and three contents would be
    // collected instead of two.
    write(rig.user() + QStringLiteral("/one_on_one/cli.md"), "first\n");
    EXPECT_EQ(rig.reset(), "Overrides archived; built-in prompts restored.");
    write(rig.user() + QStringLiteral("/team_sync/cli.md"), "second\n");
    EXPECT_EQ(rig.reset(), "Overrides archived; built-in prompts restored.");

    const QStringList backups = rig.backups();
    ASSERT_EQ(backups.size(), 2);
    // The suffix has the shape of a UUID in upper case without braces: groups of 8, 4, 4, 4 and 12
    // hex digits.
    const QRegularExpression name(QStringLiteral("^user-backup-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QByteArrayList archived;
    for (const QString& backup : backups) {
        EXPECT_TRUE(name.match(backup).hasMatch()) << backup.toStdString();
        for (const char* file : {"/one_on_one/cli.md", "/team_sync/cli.md"}) {
            const QString path = rig.prompts() + u'/' + backup + QLatin1String(file);
            if (QFile::exists(path))
                archived << contents(path);
        }
    }
    // The order of the names need not follow the order of the resets, so the contents are sorted
    // before comparing.
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (QByteArrayList{"first\n", "second\n"})) << "each reset kept what it found";
    // Hidden entries are included, so a leftover dot file would count as well.
    EXPECT_EQ(QDir(rig.user()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(CustomizationSection, AResetThatCannotMakeTheFolderAgainSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(PromptBankRig&)> arrange;
    };
    const Case cases[] = {
        {"a file in place of prompts", [](PromptBankRig& rig) { write(rig.prompts(), "not a folder"); }},
        {"prompts is a link to another folder",
            [](PromptBankRig& rig) {
                const QString elsewhere = rig.home.filePath(QStringLiteral("elsewhere"));
                // The folder behind the link exists before the reset. Its absence afterwards shows
                // that it was taken away and not made again through the link.
                QDir().mkpath(elsewhere + QStringLiteral("/user"));
                QDir().mkpath(rig.root);
                ASSERT_TRUE(QFile::link(elsewhere, rig.prompts()));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptBankRig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.reset(), "Could not reset prompt overrides.");
        EXPECT_FALSE(QDir(rig.home.filePath(QStringLiteral("elsewhere/user"))).exists())
            << "no folder was made through the link";
    }
}

TEST(CustomizationSection, PromptButtonsFollowTheWorkSlotAndTheTypesAreListedInOrder)
{
    BriefSettingsModel fixture;
    const std::unique_ptr<CustomizationSection> section = customization(fixture);
    const char* const types[] = {"one_on_one", "skip_level_or_manager", "team_sync", "cross_team", "hiring_interview",
        "candidate_debrief", "external", "all_hands_or_large", "focus_block", "unknown"};
    ASSERT_EQ(section->meetingTypeRows().size(), std::size(types));
    // Position counts as well as text: each row must stand at the index of its type in the list
    // above.
    for (std::size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(section->meetingTypeRows()[i]->text(), QLatin1String(types[i]) + QStringLiteral(" · cli/native/calendar_only.v1"));

    EXPECT_TRUE(section->resetPromptsButton().isEnabled());
    // The task itself does nothing; a filled slot is what has to block the reset. Opening the
    // folder stays possible meanwhile. The section is refreshed by hand after each change of the
    // slot.
    fixture.feature().setTask(FeatureTask::start([](std::stop_token) -> QCoro::Task<> { co_return; }));
    section->refresh();
    EXPECT_FALSE(section->resetPromptsButton().isEnabled());
    EXPECT_TRUE(section->openPromptsButton().isEnabled());
    fixture.feature().setTask(std::nullopt);
    section->refresh();
    EXPECT_TRUE(section->resetPromptsButton().isEnabled());

    // The compatibility switch is the configuration's `enabled`.
    EXPECT_TRUE(section->nextThreeSwitch().isChecked());
    section->nextThreeSwitch().click();
    EXPECT_FALSE(fixture.feature().configuration().enabled);
}

TEST(CustomizationSection, TheOnDeviceStatusOpensOneWindowModalSheet)
{
    BriefSettingsModel fixture;
    QWidget window;
    auto* section = customization(fixture, &window).release(); // owned by the window
    window.show();
    EXPECT_EQ(section->onDeviceButton().accessibleName(), "On-device AI status…");
    section->onDeviceButton().click();
    // A QPointer turns null when its object is destroyed, which is how the last check sees that
    // closing the sheet also deletes it.
    QPointer<OnDeviceDiagnosticsSheet> sheet = section->onDeviceSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    // click() acts on the button directly, so the window-modal sheet does not hold it back, and
    // the section itself must keep to the sheet it already has.
    section->onDeviceButton().click();
    EXPECT_EQ(section->onDeviceSheet(), sheet.data()) << "one sheet at a time";
    sheet->close();
    // Delivers the deferred delete that closing leaves pending, since no event loop is running
    // here to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}
