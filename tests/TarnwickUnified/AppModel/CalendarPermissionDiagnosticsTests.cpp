#include "AppModel/CalendarPermissionDiagnostics.h"
#include "Briefs/BriefDiagnosticLog.h"
#include "Briefs/MemoryBriefFeature.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

QStringList codes(AppModel& model)
{
    QStringList list;
    auto& brief = dynamic_cast<MemoryBriefFeature&>(model.briefFeature());
    for (const auto& record : brief.diagnostics.memory())
        list << record.outcome + ":" + record.code;
    return list;
}

} // namespace

TEST(CalendarPermissionDiagnostics, EachPermissionHasItsCode)
{
    using Entry = std::optional<std::optional<QString>>;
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
    EXPECT_EQ(code("somethingNew"), Entry(QString("CALENDAR_ACCESS_UNKNOWN")));
}

TEST_F(AppModelTest, EachPermissionChangeIsRecordedOnce)
{
    AppModel& model = make();
    const auto refreshWith = [&](const QString& permission) {
        m_source->permissionState = permission;
        model.refreshCalendars();
        m_scheduler->advance(0);
    };
    refreshWith(CalendarPermission::denied);
    refreshWith(CalendarPermission::denied);
    EXPECT_EQ(codes(model), QStringList{"failure:CALENDAR_ACCESS_DENIED"});

    refreshWith(CalendarPermission::fullAccess);
    refreshWith(CalendarPermission::notDetermined);
    EXPECT_EQ(model.lastCalendarPermission(), CalendarPermission::notDetermined);
    refreshWith(CalendarPermission::denied);
    EXPECT_EQ(codes(model),
        (QStringList{"failure:CALENDAR_ACCESS_DENIED", "completed:STAGE_COMPLETE", "failure:CALENDAR_ACCESS_DENIED"}));
    const auto& records = dynamic_cast<MemoryBriefFeature&>(model.briefFeature()).diagnostics.memory();
    EXPECT_EQ(records.front().phase, "connections");
    EXPECT_EQ(records.front().stage, "connections");
    EXPECT_EQ(records.front().provider, BriefWriter::none);

    // A record still waiting when the model stops is not written.
    m_source->permissionState = CalendarPermission::restricted;
    model.refreshCalendars();
    model.stop();
    m_scheduler->advance(1);
    EXPECT_EQ(codes(model).size(), 3);
}

TEST_F(AppModelTest, GoogleReadsRecordNoDesktopPermission)
{
    Settings stored;
    stored.calendarSource = "google";
    AppModel& model = make({.stored = stored});
    m_source->permissionState = CalendarPermission::denied;
    model.refreshCalendars();
    m_scheduler->advance(0);
    EXPECT_TRUE(codes(model).isEmpty());
}

TEST(BriefDiagnosticLog, AppendsOneSortedLinePerRecordToTheBriefsFolder)
{
    QTemporaryDir dir;
    BriefDiagnosticLog log(dir.filePath("briefs"));
    const Instant time = Instant::fromUnixSeconds(1741597200.7);
    auto record = BriefDiagnosticRecord::of(
        DiagnosticFailure{.code = "CALENDAR_ACCESS_DENIED", .stage = "connections"}, BriefWriter::none, "connections", time);
    ASSERT_TRUE(log.append(record));
    ASSERT_TRUE(log.append(BriefDiagnosticRecord::of(std::nullopt, BriefWriter::none, "connections", time)));

    QFile file(*log.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the last line feed
    EXPECT_TRUE(lines[2].isEmpty());
    const auto json = nlohmann::json::parse(lines[0].toStdString());
    EXPECT_EQ(json.size(), 10u);
    EXPECT_EQ(json["code"], "CALENDAR_ACCESS_DENIED");
    EXPECT_EQ(json["outcome"], "failure");
    EXPECT_EQ(json["provider"], "none");
    EXPECT_EQ(json["time"], "2025-03-10T09:00:00Z");
    EXPECT_EQ(json["counts"], nlohmann::json::object());
    EXPECT_TRUE(lines[0].startsWith("{\"build\":\"unknown\",\"code\":")) << "keys are sorted";
    EXPECT_EQ(nlohmann::json::parse(lines[1].toStdString())["outcome"], "completed");
    EXPECT_TRUE(log.memory().empty());
}

TEST(BriefDiagnosticLog, WithoutAFolderItKeepsTheLastTwoHundredInMemory)
{
    BriefDiagnosticLog log(std::nullopt);
    for (int i = 0; i < 205; ++i)
        ASSERT_TRUE(log.append(BriefDiagnosticRecord::of(std::nullopt, BriefWriter::none, "connections", Instant{double(i)})));
    ASSERT_EQ(log.memory().size(), 200u);
    EXPECT_EQ(log.memory().front().time, Instant{5});
}

TEST(BriefDiagnosticLog, AFailedWriteShowsInTheStatusAndIsNotPassedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("briefs/meeting-prep.jsonl")); // a folder where the file goes
    MemoryBriefFeature brief(dir.filePath("briefs"));
    brief.recordDiagnostic(std::nullopt, BriefWriter::none, "connections", Instant{0});
    EXPECT_EQ(brief.diagnosticStatus(), "Diagnostic log could not be saved. Meeting preparation remains available.");
}
