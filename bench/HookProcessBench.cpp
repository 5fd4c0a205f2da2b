// The tool-permission hook as agents pay for it: one whole process per tool
// call, with a real request on standard input. Beside it the same spawn of a
// program that only writes two bytes; the ratio of the two medians is the cost
// the hook adds over the least a process can cost.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string request =
    R"({"session_id":"5f0c","transcript_path":"/tmp/t.jsonl","cwd":"/tmp","hook_event_name":"PreToolUse",)"
    R"("tool_name":"mcp__claude_ai_Slack__slack_search_public","tool_input":{"query":"quarterly roadmap review","count":20}})";

// Spawns the program, writes the request, reads the answer to its end, waits.
bool runOnce(const char* program, const char* flag)
{
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(flag), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (spawned == 0) {
        // The yardstick never reads; its closed pipe is not an error here.
        [[maybe_unused]] const auto written = ::write(input[1], request.data(), request.size());
    }
    ::close(input[1]);
    char buffer[512];
    std::size_t total = 0;
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;)
        total += std::size_t(count);
    ::close(output[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && total > 0;
}

void spawnRepeatedly(benchmark::State& state, const char* program, const char* flag)
{
    // The yardstick exits without reading; its closed pipe must not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    for (auto _ : state) {
        if (!runOnce(program, flag)) {
            state.SkipWithError("the program did not answer");
            return;
        }
    }
}

void BM_HookProcess(benchmark::State& state) { spawnRepeatedly(state, PELLMOOR_ENTRY_PROGRAM, "--brief-tool-guard"); }
void BM_TrivialProcess(benchmark::State& state) { spawnRepeatedly(state, PELLMOOR_TRIVIAL_PROGRAM, nullptr); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timedRun(const char* program, const char* flag)
{
    const auto begin = std::chrono::steady_clock::now();
    if (!runOnce(program, flag))
        return -1;
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
}

// The two programs spawned in turn, so that a change in the machine's load
// hits both alike; the counters give both medians and their ratio.
void BM_HookOverTrivial(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<double> trivial;
    std::vector<double> hook;
    for (auto _ : state) {
        const double t = timedRun(PELLMOOR_TRIVIAL_PROGRAM, nullptr);
        const double h = timedRun(PELLMOOR_ENTRY_PROGRAM, "--brief-tool-guard");
        if (t < 0 || h < 0) {
            state.SkipWithError("a program did not answer");
            return;
        }
        trivial.push_back(t);
        hook.push_back(h);
    }
    const double trivialMedian = median(trivial);
    const double hookMedian = median(hook);
    state.counters["trivial_median_us"] = trivialMedian;
    state.counters["hook_median_us"] = hookMedian;
    state.counters["ratio"] = hookMedian / trivialMedian;
}

BENCHMARK(BM_HookOverTrivial)->Iterations(400)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One spawn per repetition, so the reported median is the median spawn.
BENCHMARK(BM_TrivialProcess)->Iterations(1)->Repetitions(400)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HookProcess)->Iterations(1)->Repetitions(400)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
