// The running program's CPU time over 60 s with the Activity page open on a
// full usage record (200 calls over 90 days), against the same 60 s with the
// settings closed, measured in one run: the page reads the record every 3 s
// and the call guard every 2 s, and a read that brings nothing new should
// cost next to nothing. Needs the X display, D-Bus session and python3 with
// pyatspi that scripts/with-session.sh and the test tools give.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Json.h"
#include "TestSupport/ScopedEnvironment.h"
#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <optional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr int measuredSeconds = 60;

// A record as full as the store keeps it: 200 recent calls and 90 days.
AssistantUsageSnapshot fullUsageRecord(Instant now)
{
    AssistantUsageSnapshot usage = AssistantUsageSnapshot::empty(now - 90 * 86400);
    const BriefWriter writers[] = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    for (int day = 0; day < int(AssistantUsageSnapshot::keptDays); ++day)
        usage.days.push_back({.date = now - (89 - day) * 86400.0, .calls = 1 + day % 7});
    for (int call = 0; call < int(AssistantUsageSnapshot::keptCalls); ++call) {
        const BriefWriter writer = writers[call % 3];
        const Instant started = now - call * 3600.0;
        usage.recent.push_back({.id = QUuid::createUuid(), .writer = writer, .started = started, .ended = started + 95,
            .status = call % 11 == 0 ? QStringLiteral("Failed") : QStringLiteral("Completed"),
            .usage = call % 4 == 0 ? std::nullopt
                                   : std::optional(AssistantTokenUsage{.input = 12000 + call, .output = 900, .cached = 4000})});
        AssistantUsageTotals& totals = usage.totals[rawText(writer)];
        totals.countCall();
        if (const auto& reported = usage.recent.back().usage)
            totals.addReport(*reported);
        if (!usage.lastUsed.count(rawText(writer)))
            usage.lastUsed[rawText(writer)] = started + 95;
    }
    return usage;
}

std::optional<double> cpuOver(qint64 pid, int seconds)
{
    using tarnwick::bench::cpuSeconds;
    const auto before = cpuSeconds(pid);
    QThread::sleep(unsigned(seconds));
    const auto after = cpuSeconds(pid);
    if (!before || !after)
        return std::nullopt;
    return *after - *before;
}

void BM_ActivityPageOpenAgainstClosed(benchmark::State& state)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    if (const auto missing = missingForDriving(false)) {
        state.SkipWithError(missing->c_str());
        return;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    if (!ensureAccessibilityBus(session, launcher)) {
        state.SkipWithError("no accessibility bus");
        return;
    }
    QTemporaryDir home;
    makeProgramFolders(home.path());
    {
        ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        json::Value settings = json::Value::object();
        settings["onboardingSeen"] = true;
        PreferenceDomain preferences(AppStorageNamespace::preferencesPath());
        if (!preferences.set({{PreferenceKey::settings, settings},
                {AssistantUsagePreferences::key, json::Codec<AssistantUsageSnapshot>::encode(fullUsageRecord(Instant::now()))}})) {
            state.SkipWithError("the preferences could not be written");
            return;
        }
    }

    for (auto _ : state) {
        RunningProcess program;
        program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
        program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
        if (!program.process.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        const qint64 pid = program.process.processId();
        // Past its start: the strip is up and the first calendar read done.
        QThread::sleep(20);
        const auto closed = cpuOver(pid, measuredSeconds);
        const ProcessResult opened = runProcess(systemPython,
            {QStringLiteral(PELLMOOR_SOURCE_DIR "/bench/open-activity-page.py"),
                QStringLiteral(PELLMOOR_SOURCE_DIR "/tests/TarnwickUnified/main")},
            {}, std::nullopt, 120000);
        if (!opened.finished || opened.exitCode != 0) {
            state.SkipWithError(("the Activity page could not be opened: " + opened.standardOutput.toStdString()
                + opened.standardError.toStdString()).c_str());
            return;
        }
        QThread::sleep(3);
        const auto open = cpuOver(pid, measuredSeconds);
        if (!closed || !open) {
            state.SkipWithError("the program's CPU time could not be read");
            return;
        }
        state.counters["closed_cpu_ms"] = *closed * 1000;
        state.counters["open_cpu_ms"] = *open * 1000;
        state.counters["open_over_closed"] = *closed > 0 ? *open / *closed : 0;
    }
}
BENCHMARK(BM_ActivityPageOpenAgainstClosed)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
