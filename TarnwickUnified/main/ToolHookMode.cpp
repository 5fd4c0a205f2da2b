#include "main/ToolHookMode.h"

#include "MeetingBriefs/BriefToolDecision.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>

#include <unistd.h>

namespace tarnwick::Launch {

namespace {

constexpr std::string_view fixedDenial =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
    R"("permissionDecisionReason":"Meeting prep permits only selected Slack and Granola reads"}})";

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

} // namespace

std::string_view fixedHookDenial()
{
    return fixedDenial;
}

std::string readHookRequest(int fd)
{
    constexpr std::size_t limit = maximumHookRequest + 1;
    std::string buffer;
    buffer.reserve(limit);
    char chunk[4096];
    while (buffer.size() < limit) {
        const std::size_t wanted = std::min(sizeof chunk, limit - buffer.size());
        const ssize_t count = ::read(fd, chunk, wanted);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (count == 0)
            break;
        buffer.append(chunk, std::size_t(count));
    }
    if (buffer.size() >= limit)
        return {};
    return buffer;
}

std::string hookAnswer(std::string_view request, bool allowReads)
{
    std::string answer;
    try {
        answer = BriefResearch::toolDecision(request, allowReads);
    } catch (...) {
        answer.clear();
    }
    return answer.empty() ? std::string(fixedDenial) : answer;
}

int runToolHook(bool allowReads, int inputFd, int outputFd)
{
    // A reader that went away must not turn the answer into a signal death.
    std::signal(SIGPIPE, SIG_IGN);
    std::string answer;
    try {
        answer = hookAnswer(readHookRequest(inputFd), allowReads);
    } catch (...) {
        answer.clear();
    }
    writeAll(outputFd, answer.empty() ? fixedDenial : std::string_view(answer));
    return 0;
}

} // namespace tarnwick::Launch
