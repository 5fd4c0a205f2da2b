#pragma once

// Usage: under a writer's status, `AssistantWayForward::reason(writer, record)`;
// under "Check availability", `AssistantWayForward::lastCheck(feature, zone, clock)`.

#include "AssistantRuntimes/BriefReadiness.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/DateTimeText.h"

#include <QString>
#include <QTimeZone>

#include <optional>

namespace tarnwick {

class BriefFeature;

// What the assistant pages say a user can do about a writer that is not
// ready: its reason without the codes, and for an assistant that is not
// installed, how to install it.
namespace AssistantWayForward {

// The official installation of a command-line writer; none for the others.
std::optional<QString> installCommand(BriefWriter writer);
// "Install Claude with “npm install -g @anthropic-ai/claude-code” or Codex with
// “npm install -g @openai/codex”, then Check availability."
QString installBoth();
// The readable reason of a writer that is not ready, with the installation
// where the executable is missing; empty for a ready writer.
QString reason(BriefWriter writer, const BriefReadiness& record);
// The result of the latest check of the command-line writers, for example
// "Checked at 00:05 · Claude: not installed · Codex: sign in from a terminal";
// "Checking…" while one runs; empty before any check. `clock` names the time.
QString lastCheck(const BriefFeature& feature, const QTimeZone& zone, DateTimeText::ShortTimeFormat& clock);

} // namespace AssistantWayForward

} // namespace tarnwick
