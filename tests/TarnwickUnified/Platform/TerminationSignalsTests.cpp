#include "Platform/TerminationSignals.h"

#include "Platform/NativeBrowserWorkspace.h"
#include "Platform/OnlineAccountsSettings.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/Skips.h"

#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace tarnwick {
namespace {

TEST(TerminationSignals, EachSignalBecomesAnEventAndTheProgramLivesOn)
{
    TerminationSignals::catchEarly();
    ::kill(::getpid(), SIGTERM); // before the object: it waits for it
    TerminationSignals signals;
    ASSERT_TRUE(signals.isListening());
    std::vector<int> received;
    QObject::connect(&signals, &TerminationSignals::received, [&](int signal) { received.push_back(signal); });
    EXPECT_TRUE(testing::runEventsUntil([&] { return received.size() == 1; }));
    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(testing::runEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGTERM}));
}

// With a limit set, a termination signal ends a program whose main thread
// is busy and never reads the pipe, by that signal, within the limit.
TEST(TerminationSignals, ASignalEndsABusyProgramWithinItsLimit)
{
    TerminationSignals::catchEarly();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TerminationSignals::endWithin(std::chrono::milliseconds(900));
        const char byte = 1;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    // Waited for at most 5 s: a child the signal did not end is killed.
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5))
        ::usleep(5000);
    const auto took = std::chrono::steady_clock::now() - sent;
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the busy program lived on";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_GE(took, std::chrono::milliseconds(850)) << "the quit had its time";
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

// A program that writes its own signal mask and ignored signals to `out`.
QString signalReporter(const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\nexec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + QFile::encodeName(path) + ".out'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

constexpr char cleanReport[] = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";

QByteArray reportOf(const QString& program)
{
    QFile report(program + QStringLiteral(".out"));
    if (!testing::runEventsUntil([&] { return report.exists() && report.size() > 0; }))
        return "no report";
    testing::runEventsFor(50); // the whole of the two lines
    return report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray("unreadable");
}

// The program as it runs, started by one that ignored nothing (what a
// launcher ignores passes to the program's children, as it should): its
// termination signals caught, SIGPIPE ignored for writes to an agent that
// closed its input.
struct ProgramSignals {
    ProgramSignals()
    {
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction current {};
            if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
                continue;
            ::signal(signal, SIG_DFL);
            launcherIgnored.push_back(signal);
        }
        TerminationSignals::catchEarly();
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~ProgramSignals()
    {
        ::signal(SIGPIPE, SIG_DFL);
        for (const int signal : launcherIgnored)
            ::signal(signal, SIG_IGN);
    }
    std::vector<int> launcherIgnored;
    TerminationSignals signals;
};

// Every kind of child the program starts begins with nothing blocked and
// nothing ignored, whatever the program itself blocks or ignores (SIGPIPE,
// for writes to an agent that closed its input). The agents are started
// with their own mask; their test is the runner's.
TEST(TerminationSignals, ChildrenStartWithTheDefaultMaskAndDispositions)
{
    const ProgramSignals program;
    QTemporaryDir folder;

    struct Kind {
        const char* name;
        std::function<bool(const QString& program)> start;
    };
    QProcess attached;
    const Kind kinds[] = {
        {"process", [&](const QString& program) { attached.start(program, {}); return attached.waitForStarted(); }},
        {"detached", [](const QString& program) { return OnlineAccountsSettings(program).open(); }},
    };
    for (const Kind& kind : kinds) {
        const QString program = signalReporter(folder, QString::fromLatin1(kind.name));
        ASSERT_TRUE(kind.start(program)) << kind.name;
        EXPECT_EQ(reportOf(program).toStdString(), cleanReport) << kind.name;
    }
    attached.waitForFinished();
}

// The desktop's opener of links and files starts xdg-open itself where no
// portal runs; it does so only on a real display, so this test runs again
// as a child of its own on the session's display.
TEST(TerminationSignals, TheDesktopsOpenerStartsWithTheDefaultMaskAndDispositions)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_OPENER_CHILD")) {
        const ProgramSignals program;
        QTemporaryDir folder;
        testing::ScopedEnvironment env;
        const QString opener = signalReporter(folder, QStringLiteral("xdg-open"));
        env.set("PATH", folder.path().toLocal8Bit() + ":/usr/bin:/bin");
        env.unset("BROWSER");
        env.unset("DEFAULT_BROWSER");
        ASSERT_TRUE(NativeBrowserWorkspace().open(QUrl(QStringLiteral("https://example.com/"))));
        EXPECT_EQ(reportOf(opener).toStdString(), cleanReport);
        return;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "needs the session's X display (scripts/with-session.sh)";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELLMOOR_OPENER_CHILD"), QStringLiteral("1"));
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // the strict check reports; nothing of ours.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")).replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0")));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The platform named on the command line wins over the test's own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-platform"), QStringLiteral("xcb"),
        QStringLiteral("--gtest_filter=TerminationSignals.TheDesktopsOpenerStartsWithTheDefaultMaskAndDispositions")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace tarnwick
