// A second launch of the program hands its link to the instance that runs.

#include "Platform/InstanceHandOff.h"
#include "Platform/SingleInstance.h"

#include "TestSupport/EntryProgram.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::entryProgram;

namespace {

struct ServedLaunch {
    int exitCode = -1;
    QByteArray standardError;
};

// Starts the program and keeps serving this process's instance until it ends;
// without a runtime folder the program starts without XDG_RUNTIME_DIR.
ServedLaunch launchWhileServing(const QStringList& arguments, const std::optional<QString>& runtimeFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (runtimeFolder)
        environment.insert("XDG_RUNTIME_DIR", *runtimeFolder);
    else
        environment.remove("XDG_RUNTIME_DIR");
    process.setProcessEnvironment(environment);
    process.start(entryProgram, arguments);
    const QDeadlineTimer deadline(20000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        .standardError = process.readAllStandardError()};
}

} // namespace

TEST(SingleInstanceProcess, ASecondLaunchForwardsTheSettingsLinkAndExitsZeroAndAnotherLinkIsRefused)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    tarnwick::testing::ScopedEnvironment scoped;
    scoped.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    auto handOff = InstanceHandOff::claim(std::nullopt);
    ASSERT_FALSE(handOff.exitCode);
    ASSERT_TRUE(handOff.instance);
    std::vector<QUrl> links;
    QObject::connect(handOff.instance.get(), &SingleInstance::calendarSettingsLinkReceived,
        [&](const QUrl& link) { links.push_back(link); });

    const ServedLaunch forwarded = launchWhileServing({"pellmoor-calendar://settings/calendars"}, runtime.path());
    EXPECT_EQ(forwarded.exitCode, 0);
    EXPECT_TRUE(forwarded.standardError.isEmpty()) << forwarded.standardError.toStdString();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], QUrl("pellmoor-calendar://settings/calendars"));

    const ServedLaunch refused = launchWhileServing({"pellmoor-calendar://settings/general"}, runtime.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError, QByteArray(InstanceHandOff::refusedMessage) + '\n');
    EXPECT_EQ(links.size(), 1u);

    // A plain launch while one runs ends quietly.
    const ServedLaunch plain = launchWhileServing({}, runtime.path());
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.standardError.isEmpty()) << plain.standardError.toStdString();
}

// A launch from cron, ssh or "env -u XDG_RUNTIME_DIR" meets the desktop's
// instance in the runtime folder the session manager keeps for the user id.
TEST(SingleInstanceProcess, ALaunchWithoutTheRuntimeVariableMeetsTheOneWithIt)
{
    const QString userRuntime = QStringLiteral("/run/user/%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(userRuntime);
    // Where no session manager made it (a container), the test makes it, as
    // one would, and takes it away again.
    struct MadeFolder {
        QByteArray path;
        QString lock;
        ~MadeFolder()
        {
            if (!lock.isEmpty())
                QFile::remove(lock);
            ::rmdir(path.constData());
        }
    };
    std::optional<MadeFolder> made;
    if (::mkdir(path.constData(), 0700) == 0)
        made.emplace().path = path; // in place: a moved-from copy would take it away at once
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        PELLMOOR_SKIP() << "no private " << userRuntime.toStdString() << " for this user";
    tarnwick::testing::ScopedEnvironment scoped;
    scoped.set("XDG_RUNTIME_DIR", path);

    auto handOff = InstanceHandOff::claim(std::nullopt);
    ASSERT_FALSE(handOff.exitCode) << "an instance of this build runs in " << userRuntime.toStdString();
    ASSERT_TRUE(handOff.instance);
    if (made)
        made->lock = handOff.instance->location().lockPath();
    std::vector<QUrl> links;
    QObject::connect(handOff.instance.get(), &SingleInstance::calendarSettingsLinkReceived,
        [&](const QUrl& link) { links.push_back(link); });

    // Qt itself may warn of the missing variable, so the error output is not judged.
    const ServedLaunch forwarded = launchWhileServing({"pellmoor-calendar://settings/calendars"}, std::nullopt);
    EXPECT_EQ(forwarded.exitCode, 0) << forwarded.standardError.toStdString();
    EXPECT_EQ(links.size(), 1u);
}
