#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::Launch {

// The largest request the hook accepts; one byte more marks it as too large.
inline constexpr std::size_t maximumHookRequest = 131072;

// What the hook writes when the policy's own answer is missing, so that an
// agent never reads silence as consent.
std::string_view fixedHookDenial();

// Reads one hook request: at most `maximumHookRequest` + 1 bytes in chunks of
// at most 4096. Too large or unreadable input gives an empty request, which the
// policy denies.
std::string readHookRequest(int fd);

// The bytes the hook writes for one request as read: the policy's answer, or
// the fixed denial whenever the policy gives none. Pure, so that it can be
// driven with arbitrary bytes.
std::string hookAnswer(std::string_view request, bool allowReads);

// Answers one tool-permission request from `inputFd` on `outputFd`, with no
// line break, and gives the exit status, which is always 0: a refusal is said
// in the answer. Whatever goes wrong inside, the answer is a denial.
int runToolHook(bool allowReads, int inputFd = 0, int outputFd = 1);

} // namespace tarnwick::Launch
