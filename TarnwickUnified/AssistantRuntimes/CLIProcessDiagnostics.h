#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarnwick {

// What the standard error of a finished agent command says: the one-line
// reason a command failed, and the sign-in mode a status command reports.
// Pure functions of their text; any thread.
struct CLIProcessDiagnostics {
    CLIProcessDiagnostics() = delete;

    // Empty for exit code 0, whatever the text says. Otherwise the sentence
    // of the first phrase group found anywhere in the lower-cased text (a
    // plain substring: "4291" holds "429"), or "CLI exited with status N".
    static QString diagnostic(const QString& standardError, std::int32_t exitCode);
    // The sentence of a command that was refused for want of a sign-in.
    static QString signInSentence();

    // "chatgpt" for exactly "logged in using chatgpt", "api" for a text that
    // begins "logged in using an api key" (any letter case, trimmed); absent
    // otherwise.
    static std::optional<QString> authenticationMode(const QString& text);
};

} // namespace tarnwick
