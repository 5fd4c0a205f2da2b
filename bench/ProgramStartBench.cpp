// The optimised program's own start, as a user starts it: from the exec of
// the entry program to the first frame of the strip with the meetings drawn
// on it, with 500 and 5,000 meetings over the coming week in the desktop
// calendar store of a private session (one session a count, seeded once).
// Each timed start is a warm one: the session's first start (the store's
// backends loading, the program's first settings written) runs before and
// is left out, shown as first_start_ms. The program marks the moments of its
// start in a file its environment names (PELLMOOR_STARTUP_MARKS); each
// counter is a moment after the exec, in ms, and listing_ms and mapping_ms
// are the time spent listing the calendars' components and mapping them,
// over every calendar read. The dynamic loader's share comes from one more
// start under LD_DEBUG=statistics: loader_ms (both programs), and the
// relocations it did. Needs what scripts/with-session.sh needs, and python3
// with the store's bindings for scripts/seed-calendar.py.
//
// goal: BM_ProgramStart/500 under 300
// goal: BM_ProgramStart/5000 under 600

#include "ProcessFigures.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <time.h>
#include <x86intrin.h>

#include <map>
#include <memory>
#include <optional>

namespace {

// Seeding 5,000 meetings into a new store takes a while on a busy machine.
constexpr int seedingSeconds = 600;
constexpr int drawSeconds = 30;

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A private session whose store holds `meetings` meetings: its environment
// is read once the store is seeded, and the session lasts as long as this
// object (its shell waits on its input).
class SeededSession {
public:
    explicit SeededSession(int meetings)
    {
        const QString script = QStringLiteral(
            "/usr/bin/python3 \"$0/scripts/seed-calendar.py\" \"$1\" >/dev/null || exit 3\n"
            "env -0 >\"$2.part\" && mv \"$2.part\" \"$2\"\n"
            "cat >/dev/null\n");
        m_session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_session.start(QStringLiteral("bash"),
            {QStringLiteral(PELLMOOR_SOURCE_DIR "/scripts/with-session.sh"), QStringLiteral("bash"), QStringLiteral("-c"),
                script, QStringLiteral(PELLMOOR_SOURCE_DIR), QString::number(meetings), environmentFile()});
        const QDeadlineTimer deadline{std::chrono::seconds(seedingSeconds)};
        while (!deadline.hasExpired() && m_session.state() != QProcess::NotRunning) {
            QFile file(environmentFile());
            if (file.open(QIODevice::ReadOnly)) {
                for (const QByteArray& entry : file.readAll().split('\0')) {
                    const qsizetype equals = entry.indexOf('=');
                    if (equals > 0)
                        m_environment.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
                }
                m_ready = true;
                return;
            }
            m_session.waitForFinished(100);
        }
    }
    ~SeededSession()
    {
        m_session.closeWriteChannel();
        tarnwick::bench::endSession(m_session);
    }
    SeededSession(const SeededSession&) = delete;
    SeededSession& operator=(const SeededSession&) = delete;

    bool ready() const { return m_ready; }
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QString environmentFile() const { return m_folder.filePath(QStringLiteral("environment")); }

    QTemporaryDir m_folder;
    QProcess m_session;
    QProcessEnvironment m_environment;
    bool m_ready = false;
};

// One start of the program: its marks, by name, in the order made.
struct Start {
    qint64 exec = 0;
    std::multimap<QByteArray, qint64> marks;
    std::vector<std::pair<QByteArray, qint64>> ordered;
    QByteArray loaderReport;

    std::optional<double> msTo(const char* name) const
    {
        // The first of its name: the start's, not a later read's.
        const auto found = marks.lower_bound(name);
        if (found == marks.end() || found->first != name)
            return std::nullopt;
        return double(found->second - exec) / 1e6;
    }
    // The time between each `from` mark and the `to` mark after it, summed
    // over the first read (up to its `readDone`).
    double msBetween(const char* from, const char* to) const
    {
        qint64 total = 0;
        std::optional<qint64> opened;
        for (const auto& [name, at] : ordered) {
            if (name == "readDone")
                break;
            if (name == from)
                opened = at;
            else if (name == to && opened)
                total += at - *std::exchange(opened, std::nullopt);
        }
        return double(total) / 1e6;
    }
};

std::optional<Start> startOnce(const SeededSession& session, bool loaderStatistics)
{
    QTemporaryDir folder;
    const QString marksFile = folder.filePath(QStringLiteral("marks"));
    const QString loaderFile = folder.filePath(QStringLiteral("loader"));
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("PELLMOOR_STARTUP_MARKS"), marksFile);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (loaderStatistics) {
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("statistics"));
        environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), loaderFile);
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    Start start;
    start.exec = monotonicNs();
    program.start(QStringLiteral(PELLMOOR_ENTRY_PROGRAM), {});
    const QDeadlineTimer deadline{std::chrono::seconds(drawSeconds)};
    bool drawn = false;
    while (!drawn && !deadline.hasExpired() && program.state() != QProcess::NotRunning) {
        QThread::msleep(5);
        QFile file(marksFile);
        if (file.open(QIODevice::ReadOnly))
            drawn = file.readAll().contains("meetingsDrawn ");
    }
    // Left alone a moment: what the start leaves running after the draw
    // should not run into the next one.
    if (drawn)
        QThread::msleep(300);
    if (program.state() != QProcess::NotRunning) {
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }
    if (!drawn)
        return std::nullopt;
    QFile file(marksFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        start.marks.emplace(fields[0], fields[1].toLongLong());
        start.ordered.emplace_back(fields[0], fields[1].toLongLong());
    }
    // One file per process, named with its id.
    for (const QString& name : QDir(folder.path()).entryList({QStringLiteral("loader*")})) {
        QFile report(folder.filePath(name));
        if (report.open(QIODevice::ReadOnly))
            start.loaderReport += report.readAll();
    }
    return start;
}

// Time-stamp counter ticks a nanosecond: the loader counts its time in them.
double ticksPerNs()
{
    const qint64 from = monotonicNs();
    const unsigned long long ticks = __rdtsc();
    QThread::msleep(100);
    return double(__rdtsc() - ticks) / double(monotonicNs() - from);
}

// The loader's time and relocations over every process it reports on.
std::pair<double, double> loaderFigures(const QByteArray& report)
{
    double ticks = 0;
    double relocations = 0;
    static const QRegularExpression startup(QStringLiteral("total startup time in dynamic loader: *([0-9]+)"));
    static const QRegularExpression relocated(QStringLiteral("number of relocations: *([0-9]+)"));
    const QString text = QString::fromLatin1(report);
    for (auto match = startup.globalMatch(text); match.hasNext();)
        ticks += match.next().captured(1).toDouble();
    for (auto match = relocated.globalMatch(text); match.hasNext();)
        relocations += match.next().captured(1).toDouble();
    return {ticks, relocations};
}

void BM_ProgramStart(benchmark::State& state)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    const int meetings = int(state.range(0));
    // One seeded session a count for the whole program, and its first start.
    static std::map<int, std::unique_ptr<SeededSession>> sessions;
    static std::map<int, double> firstStart;
    auto& session = sessions[meetings];
    if (!session) {
        session = std::make_unique<SeededSession>(meetings);
        if (session->ready()) {
            if (const auto first = startOnce(*session, false))
                firstStart[meetings] = first->msTo("meetingsDrawn").value_or(0);
        }
    }
    if (!session->ready()) {
        state.SkipWithError("the session did not seed the store");
        return;
    }
    std::optional<Start> last;
    for (auto _ : state) {
        last = startOnce(*session, false);
        if (!last) {
            state.SkipWithError("the program drew no meetings within 30 s");
            return;
        }
        state.SetIterationTime(*last->msTo("meetingsDrawn") / 1000);
    }
    for (const char* name : {"entry", "appMain", "application", "launched", "firstFrame", "storeOpened", "calendarsListed",
             "clientsOpened", "readDone", "readAnswered", "readApplied", "laidOut", "meetingsDrawn"}) {
        if (const auto at = last->msTo(name))
            state.counters[QByteArray(name).append("_ms").toStdString()] = *at;
    }
    state.counters["listing_ms"] = last->msBetween("calendarListing", "calendarListed");
    state.counters["mapping_ms"] = last->msBetween("calendarListed", "calendarMapped");
    state.counters["first_start_ms"] = firstStart[meetings];
    if (const auto measured = startOnce(*session, true)) {
        const auto [ticks, relocations] = loaderFigures(measured->loaderReport);
        static const double rate = ticksPerNs();
        state.counters["loader_ms"] = ticks / rate / 1e6;
        state.counters["relocations"] = relocations;
    }
}

BENCHMARK(BM_ProgramStart)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
