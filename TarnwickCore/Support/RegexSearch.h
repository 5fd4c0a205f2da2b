#pragma once

#include <QString>

#include <cstdint>

// Searches with ICU's regular expressions, bounded in time: a pattern written
// by an assistant runs over text of its own, and a pattern that backtracks
// without end must not hold the thread.
namespace tarnwick::RegexSearch {

// ICU's match-time unit: about ten thousand steps of its engine. This limit
// lets linear searches over a 98 KB answer finish and stops runaway
// backtracking within a fraction of a second.
inline constexpr std::int32_t defaultTimeLimit = 1000;

// Whether `pattern` (ICU syntax) matches anywhere in `text`; not anchored.
// A pattern that ICU does not compile (the empty one among them), and a
// search that runs out of time, find no match.
bool contains(const QString& pattern, const QString& text, std::int32_t timeLimit = defaultTimeLimit);

} // namespace tarnwick::RegexSearch
