// Auditing a Claude profile whose work folder lies 12 levels below a
// project root, with every settings file it reads present at the full
// 512 KiB: the user's settings, the home file, both administrator files and
// the three project files of each folder from the work folder up to the
// temporary root. Against it, reading and parsing the same files once with
// the project's codec. The audit should take within 2x of that.
//
// goal: BM_AuditClaudeProfile within 2x of BM_ReadAndParseSameFiles

#include "AssistantRuntimes/NativeProfileAudit.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace tarnwick;

namespace {

// A valid Claude settings file of exactly 524288 bytes: a deny list of
// short rules, padded in its last rule.
QByteArray settingsFile()
{
    const QByteArray head = R"({"model":"sonnet","permissions":{"defaultMode":"plan","deny":[)";
    const QByteArray tail = "]}}";
    QByteArray rules;
    for (int i = 0; rules.size() < 500000; ++i)
        rules += QByteArray(i ? ",\"" : "\"") + "Bash(rm -rf /srv/" + QByteArray::number(i) + ")\"";
    const qsizetype missing = NativeProfileAudit::settingsFileLimit - head.size() - rules.size() - tail.size() - 3;
    if (missing < 0)
        std::abort();
    rules += ",\"" + QByteArray(missing, 'x') + "\"";
    QByteArray file = head + rules + tail;
    if (file.size() != NativeProfileAudit::settingsFileLimit)
        std::abort();
    return file;
}

struct ProfileAuditBenchTree {
    QTemporaryDir root;
    ContextProfile profile;
    AgentEnvironmentMap environment;
    QStringList managed;
    QStringList files; // every settings file that exists

    ProfileAuditBenchTree()
    {
        const QString base = QFileInfo(root.path()).canonicalFilePath();
        const QString home = base + "/home";
        QString work = base + "/projects";
        for (int level = 1; level < 12; ++level)
            work += QStringLiteral("/level%1").arg(level);
        QDir().mkpath(work);
        QDir().mkpath(base + "/bin");
        const QString executable = base + "/bin/claude";
        write(executable, "#!/bin/sh\n");
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        managed = {base + "/admin/managed-settings.json", base + "/admin/managed-mcp.json"};

        const QByteArray content = settingsFile();
        files = {home + "/.claude/settings.json", home + "/.claude.json"};
        files += managed;
        for (QString folder = work; folder.startsWith(base); folder = QFileInfo(folder).path())
            files << folder + "/.claude/settings.json" << folder + "/.claude/settings.local.json" << folder + "/.mcp.json";
        for (const auto& file : files)
            write(file, content);

        profile.provider = PrepAssistant::claude;
        profile.executable = executable;
        profile.workDirectory = work;
        profile.accountBinding = "user@example.com";
        profile.authMode = "claude-subscription";
        profile.sources = {SourcePolicy{.sourceID = "notes", .serverID = "notes", .exactTools = {"search", "fetch_page"}}};
        environment = {{"HOME", home}};
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
};

ProfileAuditBenchTree& tree()
{
    static ProfileAuditBenchTree made;
    return made;
}

void BM_AuditClaudeProfile(benchmark::State& state)
{
    auto& t = tree();
    for (auto _ : state) {
        auto fingerprint = NativeProfileAudit::audit(t.profile, t.environment, t.managed);
        if (!fingerprint)
            state.SkipWithError(qPrintable(fingerprint.error().description()));
        benchmark::DoNotOptimize(fingerprint);
    }
    state.counters["files"] = double(t.files.size());
}
BENCHMARK(BM_AuditClaudeProfile)->Unit(benchmark::kMillisecond);

void BM_ReadAndParseSameFiles(benchmark::State& state)
{
    auto& t = tree();
    for (auto _ : state) {
        for (const auto& path : t.files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                state.SkipWithError("unreadable");
            const QByteArray bytes = file.readAll();
            auto parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.counters["files"] = double(t.files.size());
}
BENCHMARK(BM_ReadAndParseSameFiles)->Unit(benchmark::kMillisecond);

} // namespace
