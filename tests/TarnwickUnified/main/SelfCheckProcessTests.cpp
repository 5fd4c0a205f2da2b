// The self-checks, the display report and the headless brief commands, run
// as a user or a script starts them.

#include "AppShell/BundleInfo.h"
#include "AppShell/DockDiagnostics.h"
#include "AppShell/EditionReport.h"
#include "AppShell/HeadlessBriefCommand.h"
#include "AppShell/PackagedResourceCheck.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Json.h"

#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/EntryProgram.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "TestSupport/Skips.h"

#include <gtest/gtest.h>

using tarnwick::testing::ProcessResult;
using tarnwick::testing::entryProgram;
using tarnwick::testing::runProcess;

namespace {

// Starts from a copy of the test's own environment, so the program keeps every other variable and
// the test process itself is not changed. The names are removed outright rather than set to empty.
QProcessEnvironment without(std::initializer_list<const char*> names)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : names)
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Expected output is compared byte for byte, so the newline that ends a printed sentence has to be
// part of it. A second line or a missing newline then fails the comparison.
QByteArray line(const char* text) { return QByteArray(text) + '\n'; }

// A private home for one run: its own configuration, data and runtime folders.
struct PrivateHome {
    PrivateHome()
    {
        // The folders are made before any program runs, because the variables below point straight
        // at them.
        for (const char* folder : {"config", "data", "runtime"})
            QDir(root.path()).mkpath(QString::fromLatin1(folder));
        // The XDG rules want the runtime folder open to its owner alone, and Qt complains on
        // standard error about other permissions. Several tests expect standard error to be empty.
        QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // These change only the copy that is handed to the program. The test process keeps its own
        // folders, which is why preferencesPath() has to set the variable for itself.
        environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        environment.insert("HOME", root.path());
    }

    // Where the program keeps its preferences in this home.
    QString preferencesPath() const
    {
        // The path function takes no argument and so finds the configuration folder through this
        // process's environment. The override stays alive until the returned path has been worked
        // out.
        tarnwick::testing::ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        return tarnwick::AppStorageNamespace::preferencesPath();
    }

    // Saves a writer configuration naming these stand-in agents, so no lookup
    // meets an agent the machine has installed.
    bool useAgents(const tarnwick::testing::FakeAgentFolder& agents) const
    {
        // Must be called before the program is started in this home. The file is replaced as a
        // whole, so any settings written there earlier are lost.
        tarnwick::BriefConfiguration configuration;
        configuration.claudePath = agents.program(QStringLiteral("claude"));
        configuration.codexPath = agents.program(QStringLiteral("codex"));
        configuration.disabled.clear(); // both writers on, so each is checked
        // The preferences file is one JSON object, with the encoded configuration stored under its
        // preference key.
        tarnwick::json::Value stored = tarnwick::json::Value::object();
        stored[tarnwick::BriefConfiguration::preferenceKey.toStdString()] = tarnwick::json::Codec<tarnwick::BriefConfiguration>::encode(configuration);
        const auto text = tarnwick::json::serialize(stored);
        QFile file(preferencesPath());
        // The steps run left to right and stop at the first failure, which the caller sees as
        // false. The folder is made first because a fresh home has none for the preferences yet.
        // The file is closed on return, so its bytes are on disk before the program can be
        // started.
        return text && QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly)
            && file.write(QByteArray::fromStdString(*text)) > 0;
    }

    // The folder and everything in it are deleted together with this object, so it has to outlive
    // each run and each look at the files left behind.
    QTemporaryDir root;
    // Initialised before the constructor's body runs, which then overrides four variables. A test
    // may add more before it passes this to runProcess.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// Lists files at any depth, hidden ones included, so that a dot file left by the program is
// noticed too. Folders themselves are not listed: a tree of empty folders, or a folder that does
// not exist, gives an empty list.
QStringList filesUnder(const QString& folder)
{
    QStringList found;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir())
            found += filesUnder(info.filePath());
        else
            found << info.filePath();
    }
    return found;
}

} // namespace

TEST(SelfCheckProcess, TheEditionReportIsOneLineOfThisBuild)
{
    const ProcessResult result = runProcess(entryProgram, {"--check-edition"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // The expected line is built inside the test binary by the report's own functions, so the test
    // and the program must come from the same build configuration.
    EXPECT_EQ(result.standardOutput,
        tarnwick::EditionReport::text(tarnwick::BuildIdentity::compiled(), tarnwick::EditionReport::updatesConfigured()) + '\n');
    EXPECT_TRUE(result.standardError.isEmpty());
}

TEST(DockDiagnosticsProcess, WithoutADisplaySaysSoBeforeMakingAnyApplication)
{
    // Without a platform override a GUI application would abort here, so
    // the sentence proves that none was made.
    for (const auto& environment : {without({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}),
             without({"DISPLAY", "WAYLAND_DISPLAY"})}) {
        // The first round also drops the platform override, while the second leaves it as the test
        // run has it. The answer must be the same in both.
        const ProcessResult result = runProcess(entryProgram, {"--dock-diagnostics"}, {}, environment);
        ASSERT_TRUE(result.finished);
        // A crash is checked apart from the exit code, so that an abort is reported as what it is.
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, line(tarnwick::DockDiagnostics::noDisplaysSentence));
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    }
}

TEST(DockDiagnosticsProcess, OnADisplayReportsEachScreensBottomPanelStrip)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "needs an X display (scripts/with-session.sh starts one)";
    // With the override and the Wayland display gone, DISPLAY is what remains for Qt to choose its
    // platform from, so the report describes the X screens.
    QProcessEnvironment environment = without({"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
    // libxkbcommon-x11 hands strndup keymap names without a terminating NUL,
    // which strict string checks report although strndup stops at its bound.
    environment.insert("ASAN_OPTIONS",
        environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    const ProcessResult result = runProcess(entryProgram, {"--dock-diagnostics"}, {}, environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    // Each rectangle is three numbers followed by a comma and then a fourth without one, as in
    // "(0.0, 0.0, 1280.0, 800.0)". The first three may be negative, since a screen can lie left of
    // or above the origin. The strip is either a pixel figure or the one fixed wording, and the
    // anchors allow nothing before or after.
    const QRegularExpression pattern(QStringLiteral(
        R"(^Display \S+: frame \((-?\d+\.\d+, ){3}\d+\.\d+\), visible \((-?\d+\.\d+, ){3}\d+\.\d+\), )"
        R"(bottom panel strip (\d+\.\d+ px|unavailable / auto-hide / side panel)$)"));
    // Skipping empty parts drops the piece after the last newline, which would not match the
    // pattern.
    const QStringList lines = QString::fromUtf8(result.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    // Without this check, a report with no lines would pass the loop below without testing
    // anything.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& reported : lines)
        EXPECT_TRUE(pattern.match(reported).hasMatch()) << reported.toStdString();
    // The session's display keeps a 100 px strip at the bottom for a panel.
    if (lines.first().contains(QStringLiteral("frame (0.0, 0.0, 1280.0, 800.0), visible (0.0, 0.0, 1280.0, 700.0)"))) {
        // The frame is 800 high and the visible part 700, both starting at 0, so 800 - 700 leaves
        // 100 px at the bottom. On a display of another shape only the form of the lines is
        // checked.
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral("bottom panel strip 100.0 px")));
    }
}

TEST(BriefCommandProcess, RefusalsAreSentencesAndTheSettingsAreNeverWritten)
{
    PrivateHome home;
    const QString preferences = home.preferencesPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    // The assistant is switched off, which is what makes each command below refuse. The width of
    // 512 differs from the 700 passed on the command line, so a saved launch option would change
    // these bytes.
    const QByteArray stored = R"({"settings":{"assistantEnabled":false,"width":512}})";
    {
        // The inner block closes the file, so its contents and modification time are settled
        // before the time is read below.
        QFile file(preferences);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    // Kept beside the bytes because a rewrite with identical contents would show only in the
    // modification time.
    const QDateTime written = QFileInfo(preferences).lastModified();

    // Launch options would be saved by the window mode; here nothing is.
    for (const QStringList& command : {QStringList{"--brief-next", "--width", "700"}, QStringList{"--brief-probe"},
             QStringList{"--brief-write", "event-1", "--writer", "claude"}}) {
        const ProcessResult result = runProcess(entryProgram, command, {}, home.environment);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        // A refusal is printed on standard output and is told from a success by exit code 1;
        // standard error stays empty.
        EXPECT_EQ(result.standardOutput, line(tarnwick::HeadlessBriefCommand::preparationDisabledMessage));
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    }
    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
    EXPECT_EQ(QFileInfo(preferences).lastModified(), written);
    // The preferences file must be the one file there, so a backup or a second settings file would
    // fail this as well.
    EXPECT_EQ(filesUnder(home.root.filePath("config")), QStringList{preferences});
}

TEST(BriefCommandProcess, ACalendarStoreOutOfReachIsReported)
{
    PrivateHome home;
    // Nothing listens at this path inside the fresh home, so the connection to the bus fails
    // whatever session the test itself runs in.
    home.environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.root.filePath("no-bus"));
    const ProcessResult result = runProcess(entryProgram, {"--brief-next"}, {}, home.environment);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, line(tarnwick::HeadlessBriefCommand::calendarUnavailableMessage));
    // A command that fails must not leave a settings file behind either.
    EXPECT_TRUE(filesUnder(home.root.filePath("config")).isEmpty());
}

TEST(BriefCommandProcess, TheListingIsAJsonArrayAndAnUnlistedOccurrenceIsRefused)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        PELLMOOR_SKIP() << "needs a session bus with the calendar store (scripts/with-session.sh)";
    // The shared session may hold a calendar another test broke on purpose;
    // the store's warning about it is not what this test reads. The home is
    // private: tests running beside this one change their own settings.
    PrivateHome home;
    // A reference, so the logging rule goes into the home's own environment and both runs below
    // use it.
    QProcessEnvironment& environment = home.environment;
    environment.insert("QT_LOGGING_RULES", "local.tarnwick.calendar.Store.warning=false");
    const ProcessResult listing = runProcess(entryProgram, {"--brief-next"}, {}, environment);
    ASSERT_TRUE(listing.finished);
    EXPECT_EQ(listing.exitCode, 0) << listing.standardOutput.toStdString() << listing.standardError.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listing.standardOutput, &error);
    // Checked before the array test because a parse failure gives a null document, and the output
    // printed here shows why.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << listing.standardOutput.toStdString();
    ASSERT_TRUE(document.isArray());
    // An empty listing is accepted, since the shared store may hold no coming meeting. The loop
    // below then has nothing to check.
    EXPECT_LE(document.array().size(), 3);
    // QJsonObject returns its keys sorted, so the expected names stand in alphabetical order. The
    // comparison is exact: an extra field fails as a missing one does.
    for (const QJsonValue& entry : document.array())
        EXPECT_EQ(entry.toObject().keys(), (QStringList{"id", "start", "title"}));

    const ProcessResult write = runProcess(entryProgram, {"--brief-write", "no-such-occurrence"}, {}, environment);
    ASSERT_TRUE(write.finished);
    EXPECT_EQ(write.exitCode, 1);
    EXPECT_EQ(write.standardOutput, line(tarnwick::HeadlessBriefCommand::unknownOccurrenceMessage));
}

// A desktop session of its own, so the calendar store holds this test's
// meeting alone, and a home where the program never ran.
TEST(BriefCommandProcess, OnAHomeWhereTheProgramNeverRanTheListingHasTheMeetingAndItsBriefIsWritten)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Each step writes its output to a file in the folder given as $1, and the two program runs
    // also leave their exit codes in .rc files. A failing program run therefore does not end the
    // script, and the test can report it with its output. Only failed seeding stops early, with
    // exit code 90. The id for the second run is taken from the first run's listing.
    const QString script = QStringLiteral(R"(
out=$1 program=$2 source=$3 # $4: the name of the program's preferences file
/usr/bin/python3 "$source/scripts/seed-calendar.py" --meeting "Design sync" --start 20 --attendee bea@example.com \
    > "$out/seeded" 2>&1 || exit 90
"$program" --brief-next > "$out/listing"; echo $? > "$out/listing.rc"
id=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["id"])' "$out/listing" 2>/dev/null)
"$program" --brief-write "$id" --writer none > "$out/brief"; echo $? > "$out/brief.rc"
find "$XDG_CONFIG_HOME" -type f -name "$4" > "$out/written"
find "${XDG_STATE_HOME:-$HOME/.local/state}" -type f -name 'meeting-prep*.jsonl' -exec cat {} + > "$out/log"
)");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The display of this session, when there is one; else the session starts its own.
    if (environment.contains("DISPLAY"))
        environment.insert("PELLMOOR_SESSION_DISPLAY", environment.value("DISPLAY"));
    environment.insert("QT_LOGGING_RULES", "local.tarnwick.calendar.Store.warning=false");
    const QString source = QStringLiteral(PELLMOOR_SOURCE_DIR);
    // After "-c" and the script, bash takes "session" as $0, so the output folder is $1, the
    // program $2, the source folder $3 and the preferences file's name $4. The temporary
    // PrivateHome serves only to learn that name and is gone after this call.
    const ProcessResult session = runProcess(QStringLiteral("/bin/bash"),
        {source + "/scripts/with-session.sh", "/bin/bash", "-c", script, "session", out.path(), entryProgram, source,
            QFileInfo(PrivateHome().preferencesPath()).fileName()},
        {},
        environment, 180000);
    ASSERT_TRUE(session.finished);
    // A file that cannot be opened reads as empty, so a step that wrote nothing shows up as a
    // failed comparison wherever content is expected.
    const auto read = [&](const char* name) {
        QFile file(out.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Exit code 90 from the script lands here, so the seeding step's output is printed along with
    // the session's errors.
    ASSERT_EQ(session.exitCode, 0) << read("seeded").toStdString() << session.standardError.toStdString();

    // The expected text has a newline because the script stores the code with echo.
    EXPECT_EQ(read("listing.rc"), "0\n") << read("listing").toStdString();
    const QJsonArray listed = QJsonDocument::fromJson(read("listing")).array();
    // Must stop the test when it fails, since the lines below read the first entry.
    ASSERT_EQ(listed.size(), 1) << read("listing").toStdString();
    EXPECT_EQ(listed[0].toObject().value("title").toString(), "Design sync");
    const QString id = listed[0].toObject().value("id").toString();
    EXPECT_EQ(read("brief.rc"), "0\n") << read("brief").toStdString();
    EXPECT_TRUE(read("brief").startsWith("---\n")) << read("brief").toStdString();
    // Ties the two runs together: the brief has to name the same occurrence the listing gave.
    EXPECT_TRUE(read("brief").contains("event_uid: \"" + id.toUtf8() + "\"")) << read("brief").toStdString();
    // The calendars it chose are not saved: the program's first start still asks.
    EXPECT_EQ(read("written"), QByteArray());
    // Its diagnostic records name the build as the program's do.
    const QList<QByteArray> records = read("log").split('\n');
    // A record ends with a newline, so two records split into three pieces, the last one empty. An
    // empty log gives a single empty piece, so more than one piece means that something was
    // logged.
    ASSERT_GT(records.size(), 1) << read("log").toStdString();
    for (const QByteArray& record : records) {
        if (record.isEmpty())
            continue;
        // A line that is not a JSON object gives an empty object here, whose fields read as empty
        // strings, and the message shows the raw line.
        const QJsonObject fields = QJsonDocument::fromJson(record).object();
        EXPECT_EQ(fields.value("build").toString(), tarnwick::BundleInfo::buildText()) << record.toStdString();
        EXPECT_EQ(fields.value("version").toString(), tarnwick::BundleInfo::shortVersion()) << record.toStdString();
    }
}

TEST(BriefCommandProcess, TheProbePrintsOneLinePerWriterEndingWithTheOnDeviceStatus)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        PELLMOOR_SKIP() << "needs a session bus with the calendar store (scripts/with-session.sh)";
    // A signed-out Codex that knows every flag the brief passes; its run
    // fails as the real one's does, with diagnostics on a line of their own.
    const QByteArray flags = "--ignore-user-config --ephemeral --sandbox --output-last-message --strict-config --json "
                             "--skip-git-repo-check --no-daemon --ask-for-approval";
    // The version and help calls get their own answers, the help texts listing the flags above.
    // Any other call falls to the last section, which writes the sign-in error and exits with 1.
    const QByteArray signedOut = "when --version\nout codex-cli 0.177.3\nwhen exec --help\nout " + flags
        + "\nwhen --help\nout " + flags + "\nwhen *\nread\n"
        + "err Error: Not logged in. Run `codex login` or set CODEX_API_KEY.\nexit 1\n";
    struct Case {
        const char* name;
        QByteArray codexScript; // empty: the stand-in's own answers
        const char* codexLineHolds;
    };
    // The first case asks for no more than the line's own label. The second also needs the
    // diagnostics part, which has to appear on the Codex line itself.
    const Case cases[] = {
        {"stand-ins", {}, "Codex: "},
        {"signed-out Codex", signedOut, " · Diagnostics: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A private home: another test's settings may switch a writer off.
        PrivateHome home;
        home.environment.insert("QT_LOGGING_RULES", "local.tarnwick.calendar.Store.warning=false");
        // Made anew for each case, so a script set for one case cannot answer in the next.
        const tarnwick::testing::FakeAgentFolder agents;
        ASSERT_TRUE(agents.isValid());
        if (!c.codexScript.isEmpty())
            agents.setScript(QStringLiteral("codex"), c.codexScript);
        // Has to come before the probe, which learns the agents' paths from the saved preferences.
        ASSERT_TRUE(home.useAgents(agents));
        const ProcessResult probe = runProcess(entryProgram, {"--brief-probe"}, {}, home.environment);
        ASSERT_TRUE(probe.finished);
        // A writer that cannot be used is a result to print, not a failure of the probe, so the
        // signed-out case expects 0 too.
        EXPECT_EQ(probe.exitCode, 0) << probe.standardOutput.toStdString() << probe.standardError.toStdString();
        const QList<QByteArray> lines = probe.standardOutput.split('\n');
        // Three lines, each ended by a newline, split into four pieces with the last one empty.
        // The indexes below rely on this count.
        ASSERT_EQ(lines.size(), 4) << probe.standardOutput.toStdString();
        EXPECT_TRUE(lines[0].startsWith("Claude: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].startsWith("Codex: ") && lines[1].contains(c.codexLineHolds)) << lines[1].toStdString();
        EXPECT_EQ(lines[2], "On device: On-device AI is not available on this computer");
        EXPECT_TRUE(lines[3].isEmpty());
    }
}

TEST(SelfCheckProcess, TheResourceCheckPassesTheShippedBundleAndFailsOnAMissingFileOrAShippedToken)
{
    // The bundle lies beside the program. The test works on a copy, so that it can remove and add
    // files without touching the one other tests use.
    const QString shipped = QFileInfo(entryProgram).dir().filePath("Tarnwick_TarnwickCore.bundle");
    QTemporaryDir bundle;
    // QFile::copy does not create folders, so the target's folder must exist first.
    ASSERT_TRUE(QDir(bundle.path()).mkpath("MeetingPrep"));
    for (const char* file : {"MeetingPrep/built-in-recipes.v2.json", "MeetingPrep/brief.schema.json", "MeetingPrep/preparation-instructions.txt",
                             "MeetingPrep/classifier-instructions.v1.txt", "MeetingPrep/synthetic-brief.json", "meeting-topics.json"})
        ASSERT_TRUE(QFile::copy(shipped + "/" + file, bundle.filePath(file))) << file;
    // The loop header has no step of its own because next() in the body moves on, and filePath()
    // then names the file it just returned. The path relative to the bundle is kept, so
    // BriefPrompts/focus_block/calendar_only.md lands in the same subfolder of the copy.
    for (QDirIterator prompt(shipped + "/BriefPrompts", QDir::Files, QDirIterator::Subdirectories); prompt.hasNext();) {
        const QString to = bundle.filePath(QDir(shipped).relativeFilePath(prompt.next()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_TRUE(QFile::copy(prompt.filePath(), to)) << to.toStdString();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the program at the copy. The runs below share this environment, and each one sees the
    // folder as it stands at that moment.
    environment.insert("PELLMOOR_CORE_BUNDLE", bundle.path());

    // The untouched copy has to pass first; otherwise a failure below could come from an
    // incomplete copy instead of the change being tested.
    const ProcessResult passed = runProcess(entryProgram, {"--check-resources"}, {}, environment);
    EXPECT_EQ(passed.exitCode, 0);
    EXPECT_EQ(passed.standardOutput, line(tarnwick::PackagedResourceCheck::passLine));
    EXPECT_TRUE(passed.standardError.isEmpty());

    // Without the purpose classifier's instructions the check fails outright.
    ASSERT_TRUE(QFile::remove(bundle.filePath("MeetingPrep/classifier-instructions.v1.txt")));
    const ProcessResult noClassifier = runProcess(entryProgram, {"--check-resources"}, {}, environment);
    EXPECT_EQ(noClassifier.exitCode, 1);
    EXPECT_EQ(noClassifier.standardOutput, line(tarnwick::PackagedResourceCheck::failLine));
    EXPECT_TRUE(noClassifier.standardError.isEmpty());
    // Put back before the next change, so that each failing run has one cause.
    ASSERT_TRUE(QFile::copy(shipped + "/MeetingPrep/classifier-instructions.v1.txt", bundle.filePath("MeetingPrep/classifier-instructions.v1.txt")));
    // Without one meeting type's calendar-only prompt the check fails outright.
    const QString prompt = bundle.filePath("BriefPrompts/focus_block/calendar_only.md");
    // Renamed instead of deleted, so the same file can be restored after the run.
    ASSERT_TRUE(QFile::rename(prompt, prompt + ".off"));
    const ProcessResult noPrompt = runProcess(entryProgram, {"--check-resources"}, {}, environment);
    EXPECT_EQ(noPrompt.exitCode, 1);
    EXPECT_EQ(noPrompt.standardOutput, line(tarnwick::PackagedResourceCheck::failLine));
    EXPECT_TRUE(noPrompt.standardError.isEmpty());
    ASSERT_TRUE(QFile::rename(prompt + ".off", prompt));

    QFile client(bundle.filePath("GoogleDesktopOAuth.json"));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    // The folder is back to its passing state apart from this file, which carries a refresh token
    // beside the client id.
    client.write(R"({"installed":{"client_id":"1-a.apps.googleusercontent.com","refresh_token":"1//r"}})");
    // Closed before the run, so that the program reads the whole text and not a part still in the
    // buffer.
    client.close();
    const ProcessResult failed = runProcess(entryProgram, {"--check-resources"}, {}, environment);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.standardOutput, line(tarnwick::PackagedResourceCheck::failLine));
    EXPECT_TRUE(failed.standardError.isEmpty());
}

TEST(SelfCheckProcess, TheResourceCheckFailsUnlessThereAreExactlyTenTemplates)
{
    const QString shipped = QFileInfo(entryProgram).dir().filePath("Tarnwick_TarnwickCore.bundle");
    QFile topics(shipped + "/meeting-topics.json");
    ASSERT_TRUE(topics.open(QIODevice::ReadOnly));
    const QJsonArray ten = QJsonDocument::fromJson(topics.readAll()).array();
    // The two lists below are one shorter and one longer than this one, so they test the limits
    // only if the shipped list really has ten.
    ASSERT_EQ(ten.size(), 10);
    QJsonArray nine = ten;
    nine.removeLast();
    QJsonArray eleven = ten;
    QJsonObject extra = ten.last().toObject();
    // The added entry copies the last template in full; its own id keeps it from being a duplicate
    // of that one.
    extra["id"] = "extra";
    eleven.append(extra);

    for (const QJsonArray& templates : {nine, eleven}) {
        // A fresh folder for each list, deleted at the end of the round.
        QTemporaryDir bundle;
        ASSERT_TRUE(QDir(bundle.path()).mkpath("MeetingPrep"));
        ASSERT_TRUE(QFile::copy(shipped + "/MeetingPrep/built-in-recipes.v2.json", bundle.filePath("MeetingPrep/built-in-recipes.v2.json")));
        QFile file(bundle.filePath("meeting-topics.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(templates).toJson());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PELLMOOR_CORE_BUNDLE", bundle.path());

        const ProcessResult result = runProcess(entryProgram, {"--check-resources"}, {}, environment);
        // The size in the message tells which of the two lists was being checked.
        EXPECT_EQ(result.exitCode, 1) << templates.size();
        EXPECT_EQ(result.standardOutput, line(tarnwick::PackagedResourceCheck::failLine)) << templates.size();
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
    }
}

TEST(SelfCheckProcess, TheStartupCheckStartsTheRealModelAndWritesNothing)
{
    PrivateHome home;
    // The offscreen platform lets the startup check run without a display.
    home.environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A development build allows local agents only when asked to.
    const ProcessResult refused = runProcess(entryProgram, {"--check-development-mode"}, {}, home.environment);
    // Only the start of the line is compared below, so the wording of the reason may change
    // without breaking this test.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.standardOutput.startsWith("FAIL development mode: ")) << refused.standardOutput.toStdString();

    const ProcessResult passed
        = runProcess(entryProgram, {"--check-development-mode", "--local-agent-development"}, {}, home.environment);
    EXPECT_EQ(passed.exitCode, 0) << passed.standardError.toStdString();
    EXPECT_EQ(passed.standardOutput, line("PASS packaged startup: live mode, welcome, zero permissions/provider reads"));
    // Both runs used this home, so the refused one is covered by this check as well as the one
    // that passed.
    EXPECT_TRUE(filesUnder(home.root.filePath("config")).isEmpty());
}
