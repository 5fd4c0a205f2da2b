// The application program. The entry program starts it for every mode that
// needs more than the standard library; started directly, it applies the same
// dispatch, so no mode is reachable here that the entry would refuse.

#include "Diagnostics/StartupMarks.h"
#include "main/LaunchDispatch.h"
#include "main/StandardStreams.h"
#include "Windows/IconCommands.h"
#include "Windows/PellmoorIcon.h"

#include "AppShell/AccessibleScrollAreas.h"
#include "AppShell/AppDelegate.h"
#include "AppShell/BundleChecks.h"
#include "AppShell/DockDiagnostics.h"
#include "AppShell/EditionReport.h"
#include "AppShell/HeadlessBriefCommand.h"
#include "AppShell/StockDialogLook.h"
#include "AssistantRuntimes/AgentProcessGroups.h"
#include "Platform/ApplicationLinks.h"
#include "Platform/DisplayPlatform.h"
#include "Platform/InstanceHandOff.h"
#include "Platform/MissingXWaylandNotice.h"
#include "Platform/NativeOrphanReaper.h"
#include "AppShell/PackagedResourceCheck.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "Platform/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "Platform/X11Desktop.h"
#include "Support/PendingWork.h"
#include "AppModel/ModelLifecycle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using tarnwick::Launch::Mode;

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The exit status of a start that makes no application object; on a
// Wayland session without XWayland the notification server hears it too,
// through an application object without a platform.
int refusedStart(int& argc, char** argv, tarnwick::DisplayPlatform::Refusal refusal)
{
    using tarnwick::DisplayPlatform::Refusal;
    switch (refusal) {
    case Refusal::unreachableDisplay:
        break;
    case Refusal::noXServer: {
        const QCoreApplication application(argc, argv);
        tarnwick::MissingXWaylandNotice::post(QDBusConnection::sessionBus());
        return tarnwick::DisplayPlatform::noXServerStatus;
    }
    }
    return tarnwick::DisplayPlatform::unreachableStatus;
}

// The brief commands run as one task on the main thread's event loop, which
// keeps serving the calendar store's replies meanwhile.
int runBriefCommand(int& argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Before the first agent starts: what it leaves behind is adopted here.
    const tarnwick::NativeOrphanReaper orphans;
    // Outlives the loop: a run the answer did not wait for ends after it.
    tarnwick::AgentProcessGroups agentGroups;
    int status = 1;
    QTimer::singleShot(0, &application, [&] {
        QCoro::connect(tarnwick::HeadlessBriefCommand::run(QCoreApplication::arguments(), agentGroups), &application,
            [&](std::optional<int> answered) {
                // The dispatch sends only a named command here, which always answers.
                status = answered.value_or(1);
                QCoreApplication::quit();
            });
    });
    application.exec();
    // The model is gone; its agents stop, and what its work left queued ends
    // before the process.
    agentGroups.stopAll();
    tarnwick::settlePendingWork();
    return status;
}

int runResourceCheck(int& argc, char** argv)
{
    using tarnwick::PackagedResourceCheck::Verdict;
    // The resources are found beside the program, which the application object knows.
    QCoreApplication application(argc, argv);
    switch (tarnwick::PackagedResourceCheck::run()) {
    case Verdict::pass:
        printLine(tarnwick::PackagedResourceCheck::passLine);
        return 0;
    case Verdict::fail:
        break;
    }
    printLine(tarnwick::PackagedResourceCheck::failLine);
    return 1;
}

int runDevelopmentModeCheck(int& argc, char** argv)
{
    // The model needs a GUI application for its screens; the check opens no window.
    tarnwick::DisplayPlatform::Start start(argc, argv);
    if (const auto refusal = start.refusal())
        return refusedStart(argc, argv, *refusal);
    QApplication application(start.arguments().count(), start.arguments().values());
    const auto outcome = tarnwick::BundleChecks::packagedStartup([](tarnwick::AppModel& model) { model.lifecycle().start(); },
        tarnwick::BuildIdentity::compiled(), QCoreApplication::arguments());
    if (!outcome) {
        printLine(QByteArray(tarnwick::BundleChecks::startupFailPrefix) + outcome.error().description.toUtf8());
        return 1;
    }
    printLine(tarnwick::BundleChecks::startupPassLine);
    return 0;
}

int runApplication(int& argc, char** argv, const tarnwick::Launch::Decision& decision)
{
    // Before Qt starts: a signal during the start waits for the quit path.
    tarnwick::TerminationSignals::catchEarly();
    // The program's patterns run over short texts a few times a minute, so
    // they are interpreted: the JIT's executable pages and the code of its
    // compiler would stay resident (about 0.4 MiB) for the whole session.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    tarnwick::DisplayPlatform::Start start(argc, argv);
    if (const auto refusal = start.refusal())
        return refusedStart(argc, argv, *refusal);
    QApplication application(start.arguments().count(), start.arguments().values());
    tarnwick::StartupMarks::mark("application");
    // Before the first child starts; it outlives the delegate and its agents.
    const tarnwick::NativeOrphanReaper orphans;
    // An accessory: windows come and go, the program stays with its tray item.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Pellmoor Calendar"));
    QApplication::setDesktopFileName(QString::fromLatin1(tarnwick::desktopFileID));
    // Every window carries the program's icon and names its desktop entry.
    QApplication::setWindowIcon(tarnwick::PellmoorIcon::windowIcon());
    tarnwick::X11Desktop::nameDesktopEntryOnEveryWindow(QString::fromLatin1(tarnwick::desktopFileID));
    tarnwick::AccessibleScrollAreas::install();
    const tarnwick::StockDialogLook dialogLook;

    std::optional<QString> link;
    if (decision.link)
        link = QString::fromLocal8Bit(decision.link->data(), qsizetype(decision.link->size()));
    // A later launch hands its link to the running instance and ends here.
    auto handOff = tarnwick::InstanceHandOff::claim(link);
    if (handOff.exitCode)
        return *handOff.exitCode;

    tarnwick::AppDelegate delegate({.arguments = QCoreApplication::arguments()});
    if (handOff.instance) {
        QObject::connect(handOff.instance.get(), &tarnwick::SingleInstance::calendarSettingsLinkReceived, &delegate,
            [&delegate](const QUrl& url) { delegate.openURL(url); });
    }
    if (link)
        delegate.openURL(QUrl(*link));

    // The menu's Quit, SIGTERM, SIGINT and the session's end take one path:
    // prepare (every edit saved), stop, quit.
    tarnwick::TerminationSignals terminationSignals;
    tarnwick::TerminationSignals::endWithin(std::chrono::milliseconds(900));
    QObject::connect(&terminationSignals, &tarnwick::TerminationSignals::received, &delegate,
        [&delegate](int) { delegate.requestTermination(false); });
    QObject::connect(&delegate, &tarnwick::AppDelegate::terminationDecided, &application, [](bool quit) {
        if (quit)
            QCoreApplication::quit();
    });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager&) { delegate.requestTermination(false); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });

    delegate.launch();
    tarnwick::StartupMarks::mark("launched");
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    tarnwick::StartupMarks::mark("appMain");
    // Started directly, too: before anything opens a descriptor.
    tarnwick::StandardStreams::occupyClosed();
#ifdef __GLIBC__
    // The program lives for the whole session with a handful of mostly idle
    // worker threads (calendar store, network, camera); an allocator arena
    // for each of them keeps several MiB resident for nothing. Set before
    // any thread starts.
    mallopt(M_ARENA_MAX, 2);
#endif
    // Before any thread starts: a write to an agent that closed its input
    // fails with EPIPE instead of ending the program.
    tarnwick::NativeAgentProcessRunner::ignoreBrokenPipes();
    const std::vector<std::string_view> arguments(argv, argv + argc);
    const auto decision = tarnwick::Launch::decide(arguments);
    switch (decision.mode) {
    case Mode::verificationFlavor:
    case Mode::refusedFlag:
    case Mode::toolHook:
    case Mode::usage:
    case Mode::version:
    case Mode::unknownOption:
        return *tarnwick::Launch::runBasicMode(decision);
    case Mode::iconVerification:
        return tarnwick::IconCommands::verifyIcon(QString::fromUtf8(decision.value->data(), qsizetype(decision.value->size())));
    case Mode::iconExport:
        return tarnwick::IconCommands::exportIcons(QString::fromUtf8(decision.value->data(), qsizetype(decision.value->size())));
    case Mode::editionReport:
        printLine(tarnwick::EditionReport::text(tarnwick::BuildIdentity::compiled(), tarnwick::EditionReport::updatesConfigured()));
        return 0;
    case Mode::briefCommand:
        return runBriefCommand(argc, argv);
    case Mode::resourceCheck:
        return runResourceCheck(argc, argv);
    case Mode::dockDiagnostics: {
        // It reports the screens as the strip would see them; a display it
        // cannot reach shows none, which it reports as it does without one.
        using tarnwick::DisplayPlatform::Refusal;
        tarnwick::DisplayPlatform::Start start(argc, argv, tarnwick::DisplayPlatform::RefusalTold::byCaller);
        if (start.refusal() == Refusal::noXServer)
            return tarnwick::DockDiagnostics::reportWaylandWithoutX(
                QString::fromLocal8Bit(tarnwick::DisplayPlatform::waylandDisplayName(start.environment())));
        if (start.refusal())
            return tarnwick::DockDiagnostics::reportNoDisplays();
        return tarnwick::DockDiagnostics::run(start.arguments().count(), start.arguments().values());
    }
    case Mode::developmentModeCheck:
        return runDevelopmentModeCheck(argc, argv);
    case Mode::application:
        return runApplication(argc, argv, decision);
    }
    // Every mode answers above; the compiler checks the list is whole.
    return 64;
}
