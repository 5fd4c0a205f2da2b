/*
 * Reduces the output of an assistant CLI to short fixed sentences and mode names. Both public
 * lookups lower-case the text first, so the phrases they compare with must be written in lower
 * case.
 */
#include "AssistantRuntimes/CLIProcessDiagnostics.h"

#include "Support/Text.h"

#include <array>
#include <string_view>

namespace tarnwick {

namespace {

// Groups with fewer than five phrases leave empty slots, which the search has to skip.
struct PhraseGroup {
    std::array<std::string_view, 5> phrases; // unused slots empty
    std::string_view sentence;
};

// Tested in this order; the first group with a phrase in the text decides.
constexpr std::array phraseGroups{
    PhraseGroup{{"enterprise policy", "blocked by enterprise"}, "Blocked by enterprise policy"},
    PhraseGroup{{"not logged in", "authentication", "unauthorized", "please run /login", "401"},
                "CLI authentication unavailable; sign in from a terminal"},
    PhraseGroup{{"rate limit", "usage limit", "quota", "429"},
                "CLI usage limit reached; check your assistant account and retry later"},
    PhraseGroup{{"unexpected argument", "unknown option", "unrecognized", "unknown field"},
                "CLI options are incompatible; update the assistant CLI and check availability"},
};

QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

} // namespace

// A zero exit gives an empty string, whatever was written to standard error. Text with both "401"
// and "quota" yields the sign-in sentence, as that group is tested first.
QString CLIProcessDiagnostics::diagnostic(const QString& standardError, std::int32_t exitCode)
{
    if (exitCode == 0)
        return {};
    const QString text = Text::lowerPosix(standardError);
    for (const PhraseGroup& group : phraseGroups) {
        for (const std::string_view phrase : group.phrases) {
            // Every string contains the empty one, so without the first test an unused slot would
            // match any text.
            if (!phrase.empty() && text.contains(latin1(phrase)))
                return latin1(group.sentence);
        }
    }
    return QStringLiteral("CLI exited with status ") + QString::number(exitCode);
}

// The index depends on the order of phraseGroups; a group inserted before the sign-in one would
// change this result.
QString CLIProcessDiagnostics::signInSentence() { return latin1(phraseGroups[1].sentence); }

std::optional<QString> CLIProcessDiagnostics::authenticationMode(const QString& text)
{
    const QString status = Text::lowerPosix(text).trimmed();
    if (status == QLatin1String("logged in using chatgpt"))
        return QStringLiteral("chatgpt");
    // Matched as a prefix because more text may follow, while the ChatGPT line must match whole.
    // Any other status gives no mode.
    if (status.startsWith(QLatin1String("logged in using an api key")))
        return QStringLiteral("api");
    return std::nullopt;
}

} // namespace tarnwick
