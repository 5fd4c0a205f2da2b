#include "AssistantRuntimes/ToolPolicyCompiler.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick::tool_policy_compiler_tests {

namespace {

const QStringList fixedOverrides{
    "features.shell_tool=false",
    "features.unified_exec=false",
    "features.multi_agent=false",
    "agents.enabled=false",
    "features.skill_mcp_dependency_install=false",
    "features.plugins=false",
    "web_search=\"disabled\"",
    "apps._default.enabled=false",
    "features.apps=false",
    "computer_use.default_app_access=\"deny\"",
};

const QStringList builtinDenied{
    "Bash", "Edit", "Write", "NotebookEdit", "WebFetch", "WebSearch", "Agent", "Task", "Skill", "Computer", "Read", "Glob", "Grep",
};

SourcePolicy toolPolicyNotesSource()
{
    return SourcePolicy{
        .sourceID = "notes-source",
        .serverID = "notes",
        .exactTools = {"search", "fetch_page"},
        .schemaFingerprint = "sha256:abc",
        .reviewedReadSemantics = true,
        .upstreamReadOnly = true,
        .required = true,
        .approvedHosts = {"notes.example.com"},
    };
}

// The reviewed "notes" profile: one source approving two of three tools.
ContextProfile toolPolicyNotesProfile()
{
    ContextProfile profile;
    profile.provider = PrepAssistant::claude;
    profile.accountBinding = "user@example.com";
    profile.authMode = "claude-subscription";
    profile.trustAcknowledgedAt = Instant{789000000};
    profile.configurationScopesReviewed = true;
    profile.sources = {toolPolicyNotesSource()};
    profile.reviewInventory = {{"notes", {"search", "fetch_page", "edit_page"}}};
    return profile;
}

} // namespace

TEST(ToolPolicyCompiler, TheNotesProfileGivesItsThreeExactLists)
{
    const auto policy = ToolPolicyCompiler::compile(toolPolicyNotesProfile());
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->codex, (fixedOverrides + QStringList{
        "mcp_servers.notes.enabled=true",
        "mcp_servers.notes.enabled_tools=[\"search\",\"fetch_page\"]",
    }));
    EXPECT_EQ(policy->allowed, (QStringList{"mcp__notes__search", "mcp__notes__fetch_page"}));
    EXPECT_EQ(policy->denied, (builtinDenied + QStringList{"mcp__notes__edit_page"}));
}

TEST(ToolPolicyCompiler, AnInventoryOnlyServerIsSwitchedOffWithEveryToolDeniedAndUpperCaseServersComeFirst)
{
    auto profile = toolPolicyNotesProfile();
    profile.reviewInventory["calendar"] = {"list", "move"};
    profile.reviewInventory["Zebra"] = {"z1"};
    profile.reviewInventory["Alpha"] = {"a1", "a2"};
    const auto policy = ToolPolicyCompiler::compile(profile);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->codex, (fixedOverrides + QStringList{
        "mcp_servers.Alpha.enabled=false",
        "mcp_servers.Zebra.enabled=false",
        "mcp_servers.calendar.enabled=false",
        "mcp_servers.notes.enabled=true",
        "mcp_servers.notes.enabled_tools=[\"search\",\"fetch_page\"]",
    }));
    EXPECT_EQ(policy->allowed, (QStringList{"mcp__notes__search", "mcp__notes__fetch_page"}));
    EXPECT_EQ(policy->denied, (builtinDenied + QStringList{
        "mcp__Alpha__a1", "mcp__Alpha__a2", "mcp__Zebra__z1", "mcp__calendar__list", "mcp__calendar__move", "mcp__notes__edit_page",
    }));
    EXPECT_EQ(ToolPolicyCompiler::compile(profile).value(), *policy);
}

TEST(ToolPolicyCompiler, RefusesEachUnsafeOrIncompleteProfileWithItsFailure)
{
    using Edit = std::function<void(ContextProfile&)>;
    const auto source = [](const std::function<void(SourcePolicy&)>& edit) {
        return Edit([edit](ContextProfile& p) { edit(p.sources.front()); });
    };
    const auto tool = [&](QString name) {
        return Edit([name](ContextProfile& p) {
            p.sources.front().exactTools = {name};
            p.reviewInventory["notes"].append(name);
        });
    };
    struct Case {
        const char* name;
        Edit edit;
        std::optional<AgentPrepFailure> expected; // none: compiles
    };
    const auto unsafe = AgentPrepFailure::unsafeConfiguration;
    const std::vector<Case> cases{
        {"scopes not reviewed", [](ContextProfile& p) { p.configurationScopesReviewed = false; }, unsafe},
        {"trust not acknowledged", [](ContextProfile& p) { p.trustAcknowledgedAt.reset(); }, unsafe},
        {"no account binding", [](ContextProfile& p) { p.accountBinding.clear(); }, unsafe},
        {"unknown auth mode", [](ContextProfile& p) { p.authMode = "unknown"; }, unsafe},
        {"auth mode in capitals", [](ContextProfile& p) { p.authMode = "API"; }, unsafe},
        {"api auth mode", [](ContextProfile& p) { p.authMode = "api"; }, std::nullopt},
        {"on-device provider", [](ContextProfile& p) { p.provider = PrepAssistant::apple; }, unsafe},
        {"local context before any source is read",
            [](ContextProfile& p) {
                p.localContext = {"/home/u/notes"};
                p.sources.front().sourceID = "bad id";
            },
            AgentPrepFailure::unsupportedRuntime},
        {"no sources", [](ContextProfile& p) { p.sources.clear(); }, AgentPrepFailure::noContext},
        {"duplicate source id",
            [](ContextProfile& p) {
                auto second = toolPolicyNotesSource();
                second.serverID = "other";
                p.sources.push_back(second);
            },
            AgentPrepFailure::noContext},
        {"duplicate server, even an unsafe one",
            [](ContextProfile& p) {
                auto second = toolPolicyNotesSource();
                second.sourceID = "second";
                second.reviewedReadSemantics = false;
                p.sources.push_back(second);
            },
            AgentPrepFailure::noContext},
        {"unsafe source id", source([](SourcePolicy& s) { s.sourceID = "notes.source"; }), unsafe},
        {"unsafe server id", source([](SourcePolicy& s) { s.serverID = "notes server"; }), unsafe},
        {"read semantics not reviewed", source([](SourcePolicy& s) { s.reviewedReadSemantics = false; }), unsafe},
        {"upstream not read-only", source([](SourcePolicy& s) { s.upstreamReadOnly = false; }), unsafe},
        {"no schema fingerprint", source([](SourcePolicy& s) { s.schemaFingerprint.clear(); }), unsafe},
        {"no approved tools", source([](SourcePolicy& s) { s.exactTools.clear(); }), unsafe},
        {"a records tool", tool("list-records"), unsafe},
        {"an execute tool", tool("execute_query"), unsafe},
        {"a tool with Send in capitals", tool("SendMessage"), unsafe},
        {"a tool with a dot", tool("fetch.page"), unsafe},
        {"a tool with a space", tool("fetch page"), unsafe},
        {"a tool of 100 letters", tool(QString(100, 'a')), std::nullopt},
        {"a tool of 101 letters", tool(QString(101, 'a')), unsafe},
        {"a tool with a non-ASCII letter", tool(QString::fromUtf8("s\u00e9arch")), unsafe},
        {"a tool ending in CR LF", tool("search\r\n"), unsafe},
        {"no inventory", [](ContextProfile& p) { p.reviewInventory.clear(); }, unsafe},
        {"no inventory entry for the server", [](ContextProfile& p) { p.reviewInventory = {{"other", {"search"}}}; }, unsafe},
        {"an approved tool never reviewed", [](ContextProfile& p) { p.reviewInventory["notes"] = {"search"}; }, unsafe},
        {"reviewed tools repeated and reordered",
            [](ContextProfile& p) { p.reviewInventory["notes"] = {"fetch_page", "search", "search"}; }, std::nullopt},
        {"an unsafe reviewed tool", [](ContextProfile& p) { p.reviewInventory["notes"].append("edit page"); }, unsafe},
        {"an empty host", source([](SourcePolicy& s) { s.approvedHosts.append(""); }), unsafe},
        {"a host with a path", source([](SourcePolicy& s) { s.approvedHosts = {"notes.example.com/a"}; }), unsafe},
        {"a wildcard host", source([](SourcePolicy& s) { s.approvedHosts = {"*.example.com"}; }), unsafe},
        {"no hosts", source([](SourcePolicy& s) { s.approvedHosts.clear(); }), std::nullopt},
        {"an unsafe server only the inventory names", [](ContextProfile& p) { p.reviewInventory["other server"] = {"x"}; }, unsafe},
        {"an unsafe tool of a server only the inventory names", [](ContextProfile& p) { p.reviewInventory["other"] = {"x/y"}; }, unsafe},
        {"a forbidden word on a server only the inventory names", [](ContextProfile& p) { p.reviewInventory["other"] = {"send"}; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = toolPolicyNotesProfile();
        c.edit(profile);
        const auto policy = ToolPolicyCompiler::compile(profile);
        if (c.expected) {
            ASSERT_FALSE(policy);
            EXPECT_EQ(policy.error(), *c.expected);
        } else {
            EXPECT_TRUE(policy);
        }
    }
}

TEST(ToolPolicyCompiler, ASafeIdentifierIsOneToOneHundredAsciiLettersDigitsUnderscoresAndHyphens)
{
    struct Case {
        QString text;
        bool safe;
    };
    const std::vector<Case> cases{
        {"a", true}, {"Slack_2-x", true}, {"-x", true}, {QString(100, 'Z'), true},
        {"", false}, {QString(101, 'Z'), false}, {"a.b", false}, {"a/b", false}, {"a b", false},
        {QString::fromUtf8("\u0661"), false}, {QString::fromUtf8("caf\u00e9"), false}, {"a\r\n", false}, {QString("a") + QChar(u'\0') + QString("b"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ToolPolicyCompiler::isSafeIdentifier(c.text), c.safe);
    }
}

} // namespace tarnwick::tool_policy_compiler_tests
