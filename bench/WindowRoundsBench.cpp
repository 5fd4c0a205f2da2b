// The running program's resident memory over a day of use: on a desktop
// calendar store of 500 meetings, every window (bubble, details, prep panel,
// status and meeting menus, every settings page, the morning brief) opened
// and closed with the pointer in ten rounds, the memory read after each; the
// anonymous part, the heap's, is what a kept window or a leak would grow. The first round pays for what is
// made once; a later one keeps nothing. A first run of the program with the
// screen-reader bridge finds where the windows open; the rounds run without
// it, as most users run the program. Needs the X display, D-Bus session and
// calendar store that scripts/with-session.sh gives, xdotool and python3
// with pyatspi.
//
// goal: BM_WindowRounds[round10_rss_mib] within 1 of BM_WindowRounds[round2_rss_mib]
// goal: BM_WindowRounds[round10_anon_kib] within 256 of BM_WindowRounds[round2_anon_kib]

#include "AccessibleProgram.h"
#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr int rounds = 10;
const QString driver = QStringLiteral(PELLMOOR_SOURCE_DIR "/scripts/drive-windows.py");

std::optional<double> residentMib(qint64 pid)
{
    const auto kib = tarnwick::bench::residentKiB(pid);
    return kib ? std::optional(*kib / 1024) : std::nullopt;
}

// The program in `home`, with or without the screen-reader bridge.
QProcessEnvironment programEnvironment(const QTemporaryDir& home, bool bridge)
{
    QProcessEnvironment environment = accessibleProgramEnvironment(home, true);
    if (!bridge)
        environment.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    return environment;
}

void BM_WindowRounds(benchmark::State& state)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    if (const auto missing = missingForDriving(false)) {
        state.SkipWithError(missing->c_str());
        return;
    }
    const ProcessResult seeded = runProcess(systemPython,
        {QStringLiteral(PELLMOOR_SOURCE_DIR "/scripts/seed-calendar.py"), QStringLiteral("500")}, {}, std::nullopt, 300000);
    if (!seeded.finished || seeded.exitCode != 0) {
        state.SkipWithError(("the meetings could not be seeded: " + seeded.standardError.toStdString()).c_str());
        return;
    }
    // A new home: the first start chooses the calendars the strip shows.
    QTemporaryDir home;
    makeProgramFolders(home.path());
    const QString plan = home.filePath("windows.json");

    for (auto _ : state) {
        // 1. Where the windows open, read through the bridge.
        {
            QDBusConnection session = QDBusConnection::sessionBus();
            RunningProcess launcher;
            if (!ensureAccessibilityBus(session, launcher)) {
                state.SkipWithError("no accessibility bus");
                return;
            }
            RunningProcess program;
            program.process.setProcessEnvironment(programEnvironment(home, true));
            program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
            if (!program.process.waitForStarted()) {
                state.SkipWithError("the program did not start");
                return;
            }
            // A busy machine loads the meetings late; the strip is all one
            // loading row until then.
            ProcessResult located;
            for (int attempt = 0; attempt < 4 && !(located.finished && located.exitCode == 0); ++attempt) {
                QThread::sleep(20);
                located = runProcess(systemPython, {driver, QStringLiteral("locate")}, {}, std::nullopt, 180000);
            }
            QFile file(plan);
            if (!located.finished || located.exitCode != 0 || !file.open(QIODevice::WriteOnly)
                || file.write(located.standardOutput) != located.standardOutput.size()) {
                state.SkipWithError(("the windows could not be found: " + located.standardError.toStdString()).c_str());
                return;
            }
        }

        // 2. The rounds, without the bridge.
        RunningProcess program;
        program.process.setProcessEnvironment(programEnvironment(home, false));
        program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
        if (!program.process.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        const qint64 pid = program.process.processId();
        QThread::sleep(20);
        const std::optional<double> before = residentMib(pid);
        const ProcessResult driven = runProcess(systemPython,
            {driver, QStringLiteral("rounds"), QString::number(rounds), plan, QString::number(pid)}, {}, std::nullopt, 900000);
        std::map<int, double> after;
        std::map<int, double> anonymous; // KiB
        const QRegularExpression line(
            QStringLiteral("^round (\\d+) rss_kib=(\\d+) anon_kib=(\\d+)$"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(driven.standardOutput)); it.hasNext();) {
            const auto match = it.next();
            after[match.captured(1).toInt()] = match.captured(2).toDouble() / 1024;
            anonymous[match.captured(1).toInt()] = match.captured(3).toDouble();
        }
        if (!driven.finished || driven.exitCode != 0 || after.size() != std::size_t(rounds) || !before) {
            state.SkipWithError(("the rounds did not complete: " + driven.standardError.toStdString()).c_str());
            return;
        }
        // What a minute of rest gives back.
        QThread::sleep(60);
        const std::optional<double> rested = residentMib(pid);
        if (!rested) {
            state.SkipWithError("the program ended after the rounds");
            return;
        }
        state.counters["start_rss_mib"] = *before;
        for (const auto& [round, mib] : after)
            state.counters["round" + std::to_string(round) + "_rss_mib"] = mib;
        state.counters["growth_per_round_mib"] = (after[rounds] - after[2]) / (rounds - 2);
        // The heap's own part, which files paged out by a busy machine leave alone.
        state.counters["anon_growth_per_round_kib"] = (anonymous[rounds] - anonymous[2]) / (rounds - 2);
        state.counters["round2_anon_kib"] = anonymous[2];
        state.counters["round" + std::to_string(rounds) + "_anon_kib"] = anonymous[rounds];
        state.counters["rested_rss_mib"] = *rested;
    }
}
// One run holds its ten rounds, minutes long; repeating it adds no reading.
BENCHMARK(BM_WindowRounds)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace
