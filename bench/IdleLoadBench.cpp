// The optimised program left alone with 50, 500 and 5,000 meetings (and
// 5,000 with ten guests each) in the next ten hours of the desktop calendar
// store, each count in a private session of its own: resident memory 20,
// 30, 60 and 90 s after start (the first periodic re-read comes 22.5 to
// 37.5 s after start, so a read that keeps more than it needs shows as a step
// from 20 s on), the CPU time of 30 to 90 s, and the memory each meeting adds
// at 30 s over the 50-meeting run.
// A bare translucent Qt window started in the same session beside the
// program is the floor of its resident memory at 30 s; the anonymous part
// (the heap's, which no shared library adds) shows what the meetings cost.
// Needs what scripts/with-session.sh needs, and python3 with the store's
// bindings for scripts/seed-calendar.py.
//
// goal: BM_IdleLoad/50[cpu_s_per_60s] under 0.5
// goal: BM_IdleLoad/500[cpu_s_per_60s] under 0.5
// goal: BM_IdleLoad/5000[cpu_s_per_60s] under 0.5
// goal: BM_IdleLoad/5000[rss_90_over_20] under 1.05
// goal: BM_IdleLoad/500[rss_30_mib] within 1.6x of BM_IdleLoad/500[bare_rss_30_mib]
// goal: BM_IdleLoad/5000[rss_30_mib] within 2x of BM_IdleLoad/5000[bare_rss_30_mib]
// goal: BM_IdleLoad/5000[anon_30_mib] within 2x of BM_IdleLoad/500[anon_30_mib]
// goal: BM_IdleLoadWithGuests/5000[rss_30_mib] within 2x of BM_IdleLoadWithGuests/5000[bare_rss_30_mib]

#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

using tarnwick::bench::anonymousKiB;
using tarnwick::bench::cpuSeconds;
using tarnwick::bench::residentKiB;

constexpr int settleSeconds = 30;
constexpr int lastSecond = 90;
// Seeding 5,000 meetings into a new store takes a while on a busy machine.
constexpr int seedingSeconds = 600;

// A private session that seeds the store, starts the bare window (its id in
// the pid file's ".bare" neighbour), writes the shell's process id and then
// becomes the program: that id is the program's.
class SeededSession {
public:
    SeededSession(int meetings, int guests, const QString& pidFile)
    {
        const QString script = QStringLiteral(
            "/usr/bin/python3 \"$0/scripts/seed-calendar.py\" \"$1\" --hours 10 --guests \"$5\" >/dev/null || exit 3\n"
            "QT_QPA_PLATFORM=xcb \"$4\" >/dev/null 2>&1 &\n"
            "echo $! >\"$2.bare\"\n"
            "echo $$ >\"$2.part\" && mv \"$2.part\" \"$2\"\n"
            "QT_QPA_PLATFORM=xcb exec \"$3\" >/dev/null 2>&1\n");
        m_session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_session.setStandardOutputFile(QProcess::nullDevice());
        m_session.start(QStringLiteral("bash"),
            {QStringLiteral(PELLMOOR_SOURCE_DIR "/scripts/with-session.sh"), QStringLiteral("bash"), QStringLiteral("-c"),
                script, QStringLiteral(PELLMOOR_SOURCE_DIR), QString::number(meetings), pidFile,
                QStringLiteral(PELLMOOR_APP_PROGRAM), QStringLiteral(PELLMOOR_BARE_WINDOW_PROGRAM), QString::number(guests)});
    }
    ~SeededSession()
    {
        if (m_bare > 0)
            ::kill(pid_t(m_bare), SIGTERM);
        if (m_program > 0)
            ::kill(pid_t(m_program), SIGTERM);
        tarnwick::bench::endSession(m_session);
    }
    SeededSession(const SeededSession&) = delete;
    SeededSession& operator=(const SeededSession&) = delete;

    // The program's process id once the store is seeded and it runs.
    std::optional<qint64> waitForProgram(const QString& pidFile)
    {
        const QDeadlineTimer deadline{std::chrono::seconds(seedingSeconds)};
        while (!deadline.hasExpired() && m_session.state() != QProcess::NotRunning) {
            QFile file(pidFile);
            if (file.open(QIODevice::ReadOnly)) {
                QFile bare(pidFile + QStringLiteral(".bare"));
                if (bare.open(QIODevice::ReadOnly))
                    m_bare = bare.readAll().trimmed().toLongLong();
                m_program = file.readAll().trimmed().toLongLong();
                return m_program > 0 ? std::optional(m_program) : std::nullopt;
            }
            m_session.waitForFinished(100);
        }
        return std::nullopt;
    }

    // The bare window's process id, once the program's is known.
    std::optional<qint64> bareWindow() const { return m_bare > 0 ? std::optional(m_bare) : std::nullopt; }

private:
    QProcess m_session;
    qint64 m_program = 0;
    qint64 m_bare = 0;
};

void measure(benchmark::State& state, int meetings, int guests)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    // The resident memory at 30 s of each count run so far in this program,
    // for the growth per meeting over the fewest.
    static std::map<int, double> settledKiB;
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("program.pid"));
        SeededSession session(meetings, guests, pidFile);
        const std::optional<qint64> pid = session.waitForProgram(pidFile);
        if (!pid) {
            state.SkipWithError("the session did not seed the store and start the program");
            return;
        }
        // Seconds after start -> resident KiB, and the CPU time at 30 and 90 s.
        std::map<int, double> resident;
        std::optional<double> cpuAtSettle;
        std::optional<double> cpuAtEnd;
        std::optional<double> anonymous;
        std::optional<double> bareResident;
        double peak = 0;
        QElapsedTimer started;
        started.start();
        for (int second = 1; second <= lastSecond; ++second) {
            // On the second since start, however long the last sample took.
            QThread::msleep(std::max<qint64>(0, qint64(second) * 1000 - started.elapsed()));
            const auto rss = residentKiB(*pid);
            if (!rss) {
                state.SkipWithError("the program ended before 90 s");
                return;
            }
            resident[second] = *rss;
            peak = std::max(peak, *rss);
            if (second == settleSeconds) {
                cpuAtSettle = cpuSeconds(*pid);
                anonymous = anonymousKiB(*pid);
                if (const auto bare = session.bareWindow())
                    bareResident = residentKiB(*bare);
            }
            if (second == lastSecond)
                cpuAtEnd = cpuSeconds(*pid);
        }
        if (!cpuAtSettle || !cpuAtEnd || !anonymous) {
            state.SkipWithError("the program's CPU time could not be read");
            return;
        }
        if (!bareResident) {
            state.SkipWithError("the bare window did not run for 30 s");
            return;
        }
        const double window = lastSecond - settleSeconds;
        state.counters["rss_20_mib"] = resident[20] / 1024;
        state.counters["rss_30_mib"] = resident[30] / 1024;
        state.counters["rss_60_mib"] = resident[60] / 1024;
        state.counters["rss_90_mib"] = resident[90] / 1024;
        state.counters["rss_peak_mib"] = peak / 1024;
        state.counters["rss_90_over_20"] = resident[90] / resident[20];
        state.counters["anon_30_mib"] = *anonymous / 1024;
        state.counters["bare_rss_30_mib"] = *bareResident / 1024;
        state.counters["cpu_s_per_60s"] = (*cpuAtEnd - *cpuAtSettle) * 60 / window;
        // The growth per meeting compares meetings alike: without guests.
        if (guests == 0) {
            settledKiB[meetings] = resident[30];
            const auto fewest = settledKiB.begin();
            if (fewest->first < meetings)
                state.counters["growth_kib_per_meeting"] = (resident[30] - fewest->second) / (meetings - fewest->first);
        }
    }
}

void BM_IdleLoad(benchmark::State& state)
{
    measure(state, int(state.range(0)), 0);
}

// Meetings as an organisation's are: ten guests each, from a team of thirty.
void BM_IdleLoadWithGuests(benchmark::State& state)
{
    measure(state, int(state.range(0)), 10);
}

// One run per count: each takes a minute and a half after its seeding.
BENCHMARK(BM_IdleLoad)->Arg(50)->Arg(500)->Arg(5000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleLoadWithGuests)->Arg(5000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace
