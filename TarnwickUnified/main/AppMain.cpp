// The application program. The entry program starts it for every mode that
// needs more than the standard library; started directly, it applies the same
// dispatch, so no mode is reachable here that the entry would refuse.

#include "main/LaunchDispatch.h"
#include "Windows/IconCommands.h"

#include "AppShell/DockDiagnostics.h"
#include "AppShell/EditionReport.h"
#include "AppShell/HeadlessBriefCommand.h"
#include "AppShell/InstanceHandOff.h"
#include "AppShell/PackagedResourceCheck.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using tarnwick::Launch::Mode;

const char* notBuiltYet(Mode mode)
{
    switch (mode) {
    case Mode::briefCommand:
        return "the headless brief commands";
    case Mode::resourceCheck:
        return "the packaged resource check";
    case Mode::developmentModeCheck:
        return "the packaged start-up check";
    default:
        return "the timeline window";
    }
}

int reportNotBuiltYet(Mode mode)
{
    std::fprintf(stderr, "Pellmoor Calendar: %s: not built yet.\n", notBuiltYet(mode));
    return 1;
}

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The brief commands run as one task on the main thread's event loop, which
// keeps serving the calendar store's replies meanwhile.
int runBriefCommand(int& argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int status = 1;
    QTimer::singleShot(0, &application, [&] {
        QCoro::connect(tarnwick::HeadlessBriefCommand::run(QCoreApplication::arguments()), &application,
            [&](std::optional<int> answered) {
                status = answered ? *answered : reportNotBuiltYet(Mode::briefCommand);
                QCoreApplication::quit();
            });
    });
    application.exec();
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
        printLine(tarnwick::PackagedResourceCheck::failLine);
        return 1;
    case Verdict::incomplete:
        break;
    }
    return reportNotBuiltYet(Mode::resourceCheck);
}

int runApplication(int& argc, char** argv, const tarnwick::Launch::Decision& decision)
{
    QCoreApplication application(argc, argv);
    std::optional<QString> link;
    if (decision.link)
        link = QString::fromLocal8Bit(decision.link->data(), qsizetype(decision.link->size()));
    // A later launch hands its link to the running instance and ends here.
    auto handOff = tarnwick::InstanceHandOff::claim(link);
    if (handOff.exitCode)
        return *handOff.exitCode;
    return reportNotBuiltYet(Mode::application);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv, argv + argc);
    const auto decision = tarnwick::Launch::decide(arguments);
    if (const auto status = tarnwick::Launch::runBasicMode(decision))
        return *status;
    switch (decision.mode) {
    case Mode::iconVerification:
        return tarnwick::IconCommands::verifyIcon(QString::fromUtf8(decision.value->data(), qsizetype(decision.value->size())));
    case Mode::iconExport:
        return tarnwick::IconCommands::exportIcons(QString::fromUtf8(decision.value->data(), qsizetype(decision.value->size())));
    default:
        break;
    }

    switch (decision.mode) {
    case Mode::editionReport:
        printLine(tarnwick::EditionReport::text());
        return 0;
    case Mode::briefCommand:
        return runBriefCommand(argc, argv);
    case Mode::resourceCheck:
        return runResourceCheck(argc, argv);
    case Mode::dockDiagnostics:
        return tarnwick::DockDiagnostics::run(argc, argv);
    case Mode::application:
        return runApplication(argc, argv, decision);
    default:
        return reportNotBuiltYet(decision.mode);
    }
}
