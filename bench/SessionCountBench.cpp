// Counting a Codex-style session folder (rollouts in 100 day folders) with
// `countSessionFiles()` against a bare recursive walk of the same tree that
// counts its regular files. The tree of 20,000 files reaches the item limit,
// the one of 19,800 files does not and is counted in full. The session
// count should stay within 1.5x of the bare walk.
//
// goal: BM_SessionCount/20000 within 1.5x of BM_BareRecursiveCount/20000
// goal: BM_SessionCount/19800 within 1.5x of BM_BareRecursiveCount/19800

#include "Briefs/AssistantInstallation.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

constexpr int benchSessionDays = 100;

// One tree per size for the whole run, made once.
struct BenchSessionTree {
    QTemporaryDir folder;
    fs::path root;
    bool made = false;

    explicit BenchSessionTree(int files) : root(QFile::encodeName(folder.path()).toStdString())
    {
        for (int day = 0; day < benchSessionDays; ++day) {
            const fs::path dayFolder = root / ("2026-" + std::to_string(day));
            std::error_code error;
            if (!fs::create_directory(dayFolder, error))
                return;
            for (int index = day; index < files; index += benchSessionDays) {
                const std::string path = (dayFolder / ("rollout-" + std::to_string(index) + ".jsonl")).string();
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                ::close(fd);
            }
        }
        made = true;
    }
};

BenchSessionTree& benchSessionTree(int files)
{
    static std::map<int, std::unique_ptr<BenchSessionTree>> trees;
    auto& tree = trees[files];
    if (!tree)
        tree = std::make_unique<BenchSessionTree>(files);
    return *tree;
}

void BM_SessionCount(benchmark::State& state)
{
    auto& tree = benchSessionTree(int(state.range(0)));
    if (!tree.made) {
        state.SkipWithError("the session tree could not be made");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(countSessionFiles(tree.root, true));
}

void BM_BareRecursiveCount(benchmark::State& state)
{
    auto& tree = benchSessionTree(int(state.range(0)));
    if (!tree.made) {
        state.SkipWithError("the session tree could not be made");
        return;
    }
    for (auto _ : state) {
        qint64 files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(tree.root)) {
            if (entry.is_regular_file())
                ++files;
        }
        benchmark::DoNotOptimize(files);
    }
}

} // namespace

BENCHMARK(BM_SessionCount)->Arg(20000)->Arg(19800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRecursiveCount)->Arg(20000)->Arg(19800)->Unit(benchmark::kMillisecond);
