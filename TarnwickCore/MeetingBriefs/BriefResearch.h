#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefToolDecision.h"
#include "Support/Instant.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

// The research policy of a brief run: the only connector tools an agent may
// call, the instructions it is given, and the decision answered to its
// tool-permission hook. Whatever the agent was told, the hook decision is where
// the policy is enforced.
namespace tarnwick::BriefResearch {

QStringList sources();
QStringList allowedTools();
QStringList deniedBuiltins();

QString emphasisInstructions();
QString executionInstructions();
// The standing rules of every brief run: the line the workspace's
// "CLAUDE.md" keeps under its heading, and the close of the research run's
// system prompt, since the run reads no project files.
QString standingInstructions();
// `executionInstructions()`, then a blank line and `standingInstructions()`.
QString researchSystemPrompt();
QString noReadRetryInstructions();

// The servers of `sources()` that the agent's tool list offers, in order.
QStringList availableSources(const QStringList& tools);
// The names of `tools` that `allowedTools()` lists, in order, duplicates kept:
// a stream reader counts every announcement.
QStringList approvedResearchTools(const QStringList& tools);
// A generic router tool would run any operation named in its arguments.
bool hasRouterEnvelope(const QStringList& tools);
bool hasRunlayerConnection(const QString& listing);

struct ConnectionSummary {
    bool connected = false;
    QString label;

    bool operator==(const ConnectionSummary&) const = default;
};
ConnectionSummary connectionSummary(const QString& listing);

// The research instructions for one meeting. `writerContract` is the brief
// format every writer is given, inserted unchanged.
QString instructions(const Event& event, Instant now, const QTimeZone& zone, const QString& writerContract);

} // namespace tarnwick::BriefResearch
