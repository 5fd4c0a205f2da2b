#pragma once

#include "MeetingBriefs/BriefWriter.h"

#include <QString>

#include <optional>

namespace tarnwick {

// What a user does to make a command-line assistant usable here, in the
// words every page uses: how to install it, how to sign it in, and that
// "Check availability" then looks again. This computer has no on-device
// model, so the same steps answer a preparation that found none.
namespace AssistantSetupSteps {

// The official installation of a command-line writer; none for the others.
std::optional<QString> installCommand(BriefWriter writer);
// "Install Claude with “npm install -g @anthropic-ai/claude-code” or Codex with
// “npm install -g @openai/codex”, then Check availability."
QString installEither();
// "Sign in by running “claude” in a terminal and typing /login, then Check
// availability." and "Sign in by running “codex login” in a terminal, then
// Check availability."; none for the writers that have no sign-in.
std::optional<QString> signIn(BriefWriter writer);

} // namespace AssistantSetupSteps

} // namespace tarnwick
