/*
 * Follows calendar permission changes into the diagnostic log and the log's own failures into a
 * status text. A refresh notices the permission, a scheduled step hands a record to the brief
 * feature, and the feature writes it while the test goes on. The order is therefore refresh,
 * advance the scheduler, wait for pending writes, then read the records back. The first test
 * checks the mapping from permission to code alone, and the last one the file on disk.
 */
#include "AppModel/CalendarPermissionDiagnostics.h"
#include "Briefs/BriefDiagnosticLog.h"
#include "TestSupport/RecordingBriefFeature.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"
#include "TestSupport/AwaitTask.h"
#include "AppModel/ModelLifecycle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Until the log has reported every record handed to it.
void waitForDiagnostics(RecordingBriefFeature& brief)
{
    // Writes are reported through the event loop, so the wait has to process events and not just
    // sleep. It gives up after 10 seconds. The assertion then leaves this helper but not the test
    // that called it.
    QElapsedTimer waited;
    waited.start();
    while (brief.pendingDiagnostics() > 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(brief.pendingDiagnostics(), 0);
}

std::vector<BriefDiagnosticRecord> diagnostics(AppModel& model, Instant now)
{
    // A cast to a reference throws when the model holds another kind of feature, so a wrong
    // fixture shows at once.
    auto& brief = dynamic_cast<RecordingBriefFeature&>(model.briefFeature());
    // Reading before the pending writes are done could miss the newest record.
    waitForDiagnostics(brief);
    return await(brief.diagnostics.records(now)).value();
}

QStringList codes(AppModel& model, Instant now)
{
    // Joins outcome and code, as in "failure:CALENDAR_ACCESS_DENIED", so a whole history compares
    // as one list in the order written.
    QStringList list;
    for (const auto& record : diagnostics(model, now))
        list << record.outcome + ":" + record.code;
    return list;
}

} // namespace

TEST(CalendarPermissionDiagnostics, EachPermissionHasItsCode)
{
    using Entry = std::optional<std::optional<QString>>;
    // Two levels of optional keep three answers apart: an empty outer value means nothing to
    // record, an empty inner one means a record of success without a code, and otherwise the inner
    // value is the failure's code.
    const auto code = [](const QString& permission) -> Entry {
        const auto record = CalendarPermissionDiagnostics::recordFor(permission);
        if (!record)
            return std::nullopt;
        return *record ? std::optional((*record)->code) : std::optional<QString>();
    };
    EXPECT_EQ(code(CalendarPermission::notDetermined), Entry());
    EXPECT_EQ(code(CalendarPermission::fullAccess), Entry(std::optional<QString>()));
    EXPECT_EQ(code(CalendarPermission::denied), Entry(QString("CALENDAR_ACCESS_DENIED")));
    EXPECT_EQ(code(CalendarPermission::restricted), Entry(QString("CALENDAR_ACCESS_RESTRICTED")));
    EXPECT_EQ(code(CalendarPermission::writeOnly), Entry(QString("CALENDAR_WRITE_ONLY")));
    EXPECT_EQ(code(CalendarPermission::unavailable), Entry(QString("CALENDAR_ACCESS_UNKNOWN")));
    // A permission text that is not known gets the same code as unavailable, so a new value is
    // still recorded as a failure.
    EXPECT_EQ(code("somethingNew"), Entry(QString("CALENDAR_ACCESS_UNKNOWN")));
}

TEST_F(AppModelTest, EachPermissionChangeIsRecordedOnce)
{
    AppModel& model = make();
    // The refresh schedules the record, and advancing by 0 runs what is due at once without moving
    // time on.
    const auto refreshWith = [&](const QString& permission) {
        m_source->permissionState = permission;
        model.refreshPipeline().refresh();
        m_scheduler->advance(0);
    };
    refreshWith(CalendarPermission::denied);
    refreshWith(CalendarPermission::denied);
    EXPECT_EQ(codes(model, m_clock->date), QStringList{"failure:CALENDAR_ACCESS_DENIED"});

    // Full access is recorded as completed. An undecided permission writes nothing but is
    // remembered as the last one, so the denial after it counts as a new change: three records
    // from five refreshes.
    refreshWith(CalendarPermission::fullAccess);
    refreshWith(CalendarPermission::notDetermined);
    EXPECT_EQ(model.permissionDiagnostics().lastPermission(), CalendarPermission::notDetermined);
    refreshWith(CalendarPermission::denied);
    EXPECT_EQ(codes(model, m_clock->date),
        (QStringList{"failure:CALENDAR_ACCESS_DENIED", "completed:STAGE_COMPLETE", "failure:CALENDAR_ACCESS_DENIED"}));
    const auto records = diagnostics(model, m_clock->date);
    EXPECT_EQ(records.front().phase, "connections");
    EXPECT_EQ(records.front().stage, "connections");
    EXPECT_EQ(records.front().provider, BriefWriter::none);

    // A record still waiting when the model stops is not written.
    m_source->permissionState = CalendarPermission::restricted;
    model.refreshPipeline().refresh();
    // The stop comes before the scheduler moves, so the record for restricted is still waiting and
    // the count stays at 3.
    model.lifecycle().stop();
    m_scheduler->advance(1);
    EXPECT_EQ(codes(model, m_clock->date).size(), 3);
}

TEST_F(AppModelTest, GoogleReadsRecordNoDesktopPermission)
{
    Settings stored;
    stored.calendarSource = "google";
    AppModel& model = make({.stored = stored});
    // The desktop source would give a failure record, but Google is the chosen source, so its
    // permission is not looked at for the log.
    m_source->permissionState = CalendarPermission::denied;
    model.refreshPipeline().refresh();
    m_scheduler->advance(0);
    EXPECT_TRUE(codes(model, m_clock->date).isEmpty());
}

TEST(RecordingBriefFeature, AFailedDiagnosticWriteShowsInTheStatusUntilTheNextWriteWhichCarriesTheBuild)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    // A folder at the log file's path makes the write fail for certain, without depending on file
    // permissions.
    ASSERT_TRUE(QDir(logs).mkpath("meeting-prep.jsonl")); // a folder where the file goes
    RecordingBriefFeature brief(logs, {.build = "7", .version = "0.1.0"});
    brief.recordDiagnostic(std::nullopt, BriefWriter::none, "connections", Instant{0});
    waitForDiagnostics(brief);
    EXPECT_EQ(brief.diagnosticStatus(), "Diagnostic log could not be saved. Meeting preparation remains available.");

    // With the folder gone the next write can create the file, and that success is what clears the
    // status text.
    ASSERT_TRUE(QDir(logs).rmdir("meeting-prep.jsonl"));
    brief.recordDiagnostic(DiagnosticFailure{.code = "CALENDAR_ACCESS_DENIED", .stage = "connections"}, BriefWriter::none,
        "connections", Instant{0});
    waitForDiagnostics(brief);
    EXPECT_EQ(brief.diagnosticStatus(), "");
    QFile file(logs + "/meeting-prep.jsonl");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is parsed as one JSON value, which would throw if a second line followed. The
    // record that failed earlier is therefore not written later.
    const auto json = nlohmann::json::parse(file.readAll().trimmed().toStdString());
    EXPECT_EQ(json["code"], "CALENDAR_ACCESS_DENIED");
    EXPECT_EQ(json["outcome"], "failure");
    EXPECT_EQ(json["build"], "7");
    EXPECT_EQ(json["version"], "0.1.0");
}
