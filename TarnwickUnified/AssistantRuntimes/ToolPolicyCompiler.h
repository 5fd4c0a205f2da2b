#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

namespace tarnwick {

// The exact tool policy an agent is started with. The Codex agent takes each
// `codex` entry after its own "-c"; the Claude agent takes `allowed` joined
// with "," after "--allowedTools" and `denied` joined with "," after
// "--disallowedTools".
struct CompiledToolPolicy {
    QStringList codex;   // configuration overrides, "key=value"
    QStringList allowed; // the only tools Claude may call
    QStringList denied;  // every built-in tool, then each unapproved MCP tool

    bool operator==(const CompiledToolPolicy&) const = default;
};

// Turns a reviewed profile into its policy. Pure: reads only the profile, so
// any thread may call it and the same profile always gives the same policy.
// The only tools that stay usable are the reviewed read tools of the
// profile's sources; nothing is repaired, the first problem ends it.
namespace ToolPolicyCompiler {

// Fails with `unsafeConfiguration`, `unsupportedRuntime` (local context is
// not supported) or `noContext` (no sources, or two naming one source or
// server).
Result<CompiledToolPolicy, AgentPrepFailure> compile(const ContextProfile& profile);

// 1 to 100 characters, each an ASCII letter, an ASCII digit, "_" or "-".
bool isSafeIdentifier(const QString& text);

} // namespace ToolPolicyCompiler

} // namespace tarnwick
