#include "Diagnostics/StartupMarks.h"

#include "TestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using namespace tarnwick;

TEST(StartupMarks, AppendsEachMarkWithItsMonotonicMomentOnlyWhenAsked)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("marks"));
    tarnwick::testing::ScopedEnvironment environment;
    environment.unset(StartupMarks::fileVariable);
    StartupMarks::mark("unasked");
    EXPECT_FALSE(QFile::exists(path));

    environment.set(StartupMarks::fileVariable, path.toLocal8Bit());
    StartupMarks::mark("firstFrame");
    // Lines from other threads never mix into one.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int j = 0; j < 50; ++j)
                StartupMarks::mark("calendarListed");
        });
    for (std::thread& thread : threads)
        thread.join();
    StartupMarks::mark("meetingsDrawn");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray()) << "every line ends";
    ASSERT_EQ(lines.size(), 202);
    qint64 previous = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        ASSERT_EQ(fields.size(), 2) << line.constData();
        bool number = false;
        const qint64 at = fields[1].toLongLong(&number);
        ASSERT_TRUE(number) << line.constData();
        if (fields[0] != "calendarListed") {
            EXPECT_GE(at, previous) << "in the order made";
            previous = at;
        }
    }
    EXPECT_EQ(lines.front().split(' ').front(), "firstFrame");
    EXPECT_EQ(lines.back().split(' ').front(), "meetingsDrawn");
}
