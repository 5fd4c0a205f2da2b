#include "CalendarSources/StageTimingLog.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Collects the lines written to the calendar loading category while alive.
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtInfoMsg && QLatin1String(context.category) == QLatin1String("local.tarnwick.calendar.Loading"))
            lines().append(message);
    }
    QtMessageHandler m_previous;
};

TEST(StageTimingLog, ElapsedTimeIsFractionalMilliseconds)
{
    EXPECT_DOUBLE_EQ(stageMilliseconds(1500ms), 1500.0);
    EXPECT_DOUBLE_EQ(stageMilliseconds(2s + 250us), 2000.25);
    EXPECT_DOUBLE_EQ(stageMilliseconds(0s), 0.0);
}

TEST(StageTimingLog, HandsTheTimingToTheCallbackAndWritesOneLine)
{
    LogCapture capture;
    std::vector<LoadTiming> timings;
    recordStageTiming(QStringLiteral("Meetings"), std::chrono::steady_clock::now() - 20ms, 200,
        [&](const LoadTiming& timing) { timings.push_back(timing); });

    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].stage, QStringLiteral("Meetings"));
    EXPECT_EQ(timings[0].status, 200);
    EXPECT_GE(timings[0].milliseconds, 20.0);
    ASSERT_EQ(LogCapture::lines().size(), 1);
    static const QRegularExpression line(QStringLiteral("^Calendar stage Meetings: [0-9]+\\.[0-9]{6} ms; status 200$"));
    EXPECT_TRUE(line.match(LogCapture::lines()[0]).hasMatch()) << LogCapture::lines()[0].toStdString();
}

TEST(StageTimingLog, AStageWithoutStatusOrCallbackLogsStatusZero)
{
    LogCapture capture;
    std::vector<LoadTiming> timings;
    recordStageTiming(QStringLiteral("Group details"), std::chrono::steady_clock::now(), std::nullopt,
        [&](const LoadTiming& timing) { timings.push_back(timing); });
    recordStageTiming(QStringLiteral("Sign-in token exchange"), std::chrono::steady_clock::now(), std::nullopt, {});

    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].status, std::nullopt);
    ASSERT_EQ(LogCapture::lines().size(), 2);
    EXPECT_TRUE(LogCapture::lines()[0].endsWith(QStringLiteral(" ms; status 0")));
    EXPECT_TRUE(LogCapture::lines()[1].startsWith(QStringLiteral("Calendar stage Sign-in token exchange: ")));
}

} // namespace
} // namespace tarnwick
