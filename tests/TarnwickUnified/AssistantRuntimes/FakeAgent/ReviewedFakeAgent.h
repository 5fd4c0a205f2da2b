#pragma once

// The fake Claude as the agent of a reviewed, checked profile: its script
// answers the runtime probe as the profile recorded, and the test sets what a
// preparation run prints. The profile passes the program's re-check of the
// agent (identities, probe and settings audit) until the test changes one of
// them.

#include "AssistantRuntimes/AgentEnvironment.h"
#include "AssistantRuntimes/ContextProfileStore.h"
#include "AssistantRuntimes/NativeProfileAudit.h"
#include "PreparationContract/ContextProfile.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"

#include <QDateTime>
#include <QProcessEnvironment>

#include <optional>

namespace tarnwick::testing {

class ReviewedFakeAgent {
public:
    inline static const QByteArray version = "2.1.0 (Claude Code)";

    ReviewedFakeAgent()
    {
        QDir(folder.path()).mkpath(QStringLiteral("work"));
        // The profile's one server, configured where the agent finds it.
        QFile servers(QDir(workFolder()).filePath(QStringLiteral(".mcp.json")));
        if (servers.open(QIODevice::WriteOnly))
            servers.write(R"({"mcpServers":{"notes":{"command":"notes-server"}}})");
        setRun({});
    }

    bool isValid() const { return folder.isValid() && QFile::exists(QDir(workFolder()).filePath(QStringLiteral(".mcp.json"))); }
    QString program() const { return folder.program(QStringLiteral("claude")); }
    QString workFolder() const { return folder.filePath(QStringLiteral("work")); }

    // The directives of a preparation run, after the probe's answers.
    void setRun(const QByteArray& directives) const
    {
        const QByteArray help = "Usage: claude [options]\\n  -p, --print\\n  --json-schema <schema>\\n  --output-format <format>\\n"
                                "  --permission-mode <mode>\\n  --tools <tools...>\\n  --allowedTools <tools...>\\n"
                                "  --disallowedTools <tools...>\\n  --max-turns <turns>";
        folder.setScript(QStringLiteral("claude"),
                         "when --version\nout " + version + "\nwhen --help\nout " + help
                             + "\nwhen auth status\nout {\"loggedIn\":true,\"authMethod\":\"oauth\"}\nwhen *\n"
                             + directives);
    }

    // The directive that leaves what a run saw at `folder.record("claude")`.
    QByteArray recordDirective() const
    {
        return "record " + FakeAgentFolder::escape(QFile::encodeName(folder.recordPath(QStringLiteral("claude")))) + "\n";
    }

    // A run that answers with `answer`, the brief's JSON, as Claude's stream
    // does, after the directives `first`. The stream is one JSON object a
    // line, so the answer's line breaks, all between tokens, become blanks.
    void answerWith(QByteArray answer, const QByteArray& first = {}) const
    {
        answer.replace('\n', ' ').replace('\r', ' ');
        const auto out = [](const QByteArray& json) { return "out " + FakeAgentFolder::escape(json) + "\n"; };
        setRun(first + out(R"({"type":"system","subtype":"init","session_id":"reviewed-session"})")
               + out(R"({"type":"result","subtype":"success","is_error":false,"session_id":"reviewed-session","structured_output":)"
                     + answer + R"(,"usage":{"input_tokens":10,"output_tokens":5}})"));
    }

    // The environment the program gives this profile's agent: its own, filtered.
    static std::optional<AgentEnvironmentMap> environment(const ContextProfile& profile)
    {
        AgentEnvironmentMap base;
        const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
        for (const QString& name : process.keys())
            base.insert(name, process.value(name));
        auto made = AgentEnvironment::environment(profile, base);
        return made ? std::optional(*made) : std::nullopt;
    }

    // A profile with one reviewed, read-only notes source, checked now
    // against the agent and its settings as they are; a brief that cites no
    // note is limited to the calendar entry. None if the agent could not be
    // bound or audited.
    std::optional<ContextProfile> profile() const
    {
        ContextProfile profile;
        profile.provider = PrepAssistant::claude;
        profile.label = QStringLiteral("Reviewed fake agent");
        profile.executable = program();
        profile.workDirectory = workFolder();
        auto executable = ContextProfileStore::bookmark(profile.executable);
        auto work = ContextProfileStore::bookmark(profile.workDirectory);
        if (!executable || !work)
            return std::nullopt;
        profile.executableBookmark = *executable;
        profile.workBookmark = *work;
        profile.accountBinding = QStringLiteral("reviewed-account");
        profile.authMode = QStringLiteral("claude-subscription");
        profile.runtimeVersion = QString::fromUtf8(version);
        const Instant now = Instant::fromUnixSeconds(double(QDateTime::currentSecsSinceEpoch()));
        profile.trustAcknowledgedAt = now;
        profile.configurationScopesReviewed = true;
        // Without a source the tool policy refuses every run.
        profile.sources = {SourcePolicy{.sourceID = QStringLiteral("work-notes"),
            .serverID = QStringLiteral("notes"),
            .exactTools = {QStringLiteral("search_notes"), QStringLiteral("read_note")},
            .schemaFingerprint = QStringLiteral("reviewed-read-v1"),
            .reviewedReadSemantics = true,
            .upstreamReadOnly = true,
            .approvedHosts = {QStringLiteral("notes.example.com")}}};
        profile.reviewInventory = {{QStringLiteral("notes"), {QStringLiteral("search_notes"), QStringLiteral("read_note")}}};
        profile.readiness = ContextReadiness::limitedContext;
        profile.checkedAt = now;
        const auto environment = ReviewedFakeAgent::environment(profile);
        if (!environment)
            return std::nullopt;
        const auto fingerprint = NativeProfileAudit::audit(profile, *environment);
        if (!fingerprint)
            return std::nullopt;
        profile.fingerprint = *fingerprint;
        return profile;
    }

    FakeAgentFolder folder;
};

} // namespace tarnwick::testing
