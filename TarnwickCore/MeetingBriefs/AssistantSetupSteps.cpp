/*
 * Builds the setup sentences for the command-line assistants from one constant table. The public
 * functions reach a row through stepsOf, and the two that take a writer pass a missing row on as
 * nullopt. Quoting and the closing words are shared, so the sentences keep the same form.
 */
#include "MeetingBriefs/AssistantSetupSteps.h"

#include <algorithm>
#include <array>

namespace tarnwick::AssistantSetupSteps {

namespace {

struct Steps {
    BriefWriter writer;
    const char* install;
    const char* signIn; // what the user runs; Claude then asks for "/login"
};

// The one table of the official command-line assistants' steps.
constexpr std::array steps{
    Steps{BriefWriter::claude, "npm install -g @anthropic-ai/claude-code", "claude"},
    Steps{BriefWriter::codex, "npm install -g @openai/codex", "codex login"},
};

// The pointer refers to the static table, so it stays valid after the call; nullptr means the
// writer has no row.
const Steps* stepsOf(BriefWriter writer)
{
    const auto found = std::ranges::find(steps, writer, &Steps::writer);
    return found == steps.end() ? nullptr : &*found;
}

QString quoted(const QString& command) { return QStringLiteral("\u201c") + command + QStringLiteral("\u201d"); }

const QString thenCheck = QStringLiteral(", then Check availability.");

} // namespace

std::optional<QString> installCommand(BriefWriter writer)
{
    const Steps* found = stepsOf(writer);
    if (!found)
        return std::nullopt;
    return QString::fromUtf8(found->install);
}

QString installEither()
{
    // Both optionals are dereferenced unchecked, so the claude and codex rows must stay in the
    // table.
    return QStringLiteral("Install Claude with ") + quoted(*installCommand(BriefWriter::claude)) + QStringLiteral(" or Codex with ")
        + quoted(*installCommand(BriefWriter::codex)) + thenCheck;
}

std::optional<QString> signIn(BriefWriter writer)
{
    const Steps* found = stepsOf(writer);
    if (!found)
        return std::nullopt;
    const QString run = QStringLiteral("Sign in by running ") + quoted(QString::fromUtf8(found->signIn)) + QStringLiteral(" in a terminal");
    return writer == BriefWriter::claude ? run + QStringLiteral(" and typing /login") + thenCheck : run + thenCheck;
}

} // namespace tarnwick::AssistantSetupSteps
