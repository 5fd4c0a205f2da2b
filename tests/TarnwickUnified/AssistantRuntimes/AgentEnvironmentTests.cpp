/*
 * Pins down which environment variables reach a child agent process, for the claude and codex
 * providers. The tests share one base map and one profile builder; each copies the base, alters
 * the copy, and passes it to AgentEnvironment::environment, which yields either a filtered map or
 * unsupportedRuntime. The search path and executable folder rules are also tested directly, since
 * the PATH in the filtered map is built from both. The last test covers two simpler filters that
 * return a plain map and have no way to report a refusal.
 */
#include "AssistantRuntimes/AgentEnvironment.h"

#include <gtest/gtest.h>

namespace tarnwick::agent_environment_tests {

namespace {

// The executable path is the same for both providers, so the agent folder at the front of PATH is
// /home/u/.local/bin unless a test replaces it. Leaving runtimeHome as nullopt means the profile
// names no configuration folder, which differs from naming an empty one.
ContextProfile agentEnvironmentProfile(PrepAssistant provider, std::optional<QString> runtimeHome = std::nullopt)
{
    ContextProfile profile;
    profile.provider = provider;
    profile.executable = "/home/u/.local/bin/claude";
    profile.runtimeHome = std::move(runtimeHome);
    return profile;
}

// Holds names to be kept beside names to be dropped, such as SHELL and SSH_AUTH_SOCK. LC_ALL is
// empty to show that a kept name survives without a value. The lower-case path and home entries
// would surface as /evil if names were matched without regard to case.
const AgentEnvironmentMap agentEnvironmentBase{
    {"HOME", "/home/u"},
    {"PATH", "/home/u/bin:/usr/bin"},
    {"LANG", "en_GB.UTF-8"},
    {"LC_ALL", ""},
    {"TMPDIR", "/tmp/u"},
    {"USER", "u"},
    {"LOGNAME", "u"},
    {"SHELL", "/bin/zsh"},
    {"TERM", "xterm"},
    {"SSH_AUTH_SOCK", "/run/agent.sock"},
    {"path", "/evil"},
    {"home", "/evil"},
};

} // namespace

TEST(AgentEnvironment, KeepsOnlyTheHarmlessVariablesAndFixesTheSearchPath)
{
    const auto env = AgentEnvironment::environment(agentEnvironmentProfile(PrepAssistant::claude), agentEnvironmentBase);
    ASSERT_TRUE(env);
    // Comparing the whole map makes any extra variable fail the test, not just a missing one. PATH
    // is the executable's folder, then the three fixed folders, then the inherited entries, so
    // /usr/bin appears twice.
    EXPECT_EQ(*env, (AgentEnvironmentMap{
        {"HOME", "/home/u"},
        {"PATH", "/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin:/home/u/bin:/usr/bin"},
        {"LANG", "en_GB.UTF-8"},
        {"LC_ALL", ""},
        {"TMPDIR", "/tmp/u"},
        {"USER", "u"},
        {"LOGNAME", "u"},
    }));
}

// Each name is tried with both providers, so an OpenAI key stops a claude run as well as a codex
// one.
TEST(AgentEnvironment, RefusesEachCredentialEndpointProxyAndProviderSwitchOnlyWithAValue)
{
    const char* refused[] = {
        "OPENAI_API_KEY", "CODEX_API_KEY", "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
        "OPENAI_BASE_URL", "ANTHROPIC_BASE_URL", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
        "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY",
    };
    for (const char* name : refused) {
        for (const auto provider : {PrepAssistant::claude, PrepAssistant::codex}) {
            SCOPED_TRACE(std::string(name) + " for " + std::string(rawValue(provider)));
            // A fresh copy for each pass keeps one refused name from causing the refusal expected
            // of the next.
            auto base = agentEnvironmentBase;
            base.insert(name, "1");
            const auto withValue = AgentEnvironment::environment(agentEnvironmentProfile(provider), base);
            ASSERT_FALSE(withValue);
            EXPECT_EQ(withValue.error(), AgentPrepFailure::unsupportedRuntime);

            // Inserting under the same key replaces the value "1". An empty value no longer blocks
            // the run, yet the name must still be left out of the result.
            base.insert(name, "");
            const auto empty = AgentEnvironment::environment(agentEnvironmentProfile(provider), base);
            ASSERT_TRUE(empty);
            EXPECT_FALSE(empty->contains(name));
        }
    }
    // Lower-case spellings are other variables: dropped, not refused.
    auto base = agentEnvironmentBase;
    base.insert("https_proxy", "http://proxy:3128");
    const auto lower = AgentEnvironment::environment(agentEnvironmentProfile(PrepAssistant::claude), base);
    ASSERT_TRUE(lower);
    EXPECT_FALSE(lower->contains("https_proxy"));
}

TEST(AgentEnvironment, NeedsAnAbsoluteHome)
{
    struct Case {
        const char* name;
        std::optional<QString> home;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, false},
        {"empty", "", false},
        {"relative", "home/u", false},
        {"tilde", "~", false},
        {"the root", "/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = agentEnvironmentBase;
        // The base still holds lower-case home with an absolute path, so the missing case also
        // proves that it can't stand in for HOME.
        base.remove("HOME");
        if (c.home)
            base.insert("HOME", *c.home);
        const auto env = AgentEnvironment::environment(agentEnvironmentProfile(PrepAssistant::codex), base);
        EXPECT_EQ(bool(env), c.accepted);
        if (c.accepted)
            EXPECT_EQ(env->value("HOME"), *c.home);
        else
            EXPECT_EQ(env.error(), AgentPrepFailure::unsupportedRuntime);
    }
}

// On POSIX systems an empty PATH entry means the current directory, as "." does, and a relative
// entry is resolved against it. All of these must go, whether they come from the inherited value
// or from the agent folder.
TEST(AgentEnvironment, TheSearchPathNeverSearchesTheWorkingFolder)
{
    struct Case {
        const char* name;
        QString folder;
        std::optional<QString> inherited;
        QString expected;
    };
    // In the third case the inherited value splits into "", "bin", "/home/u/bin", "", ".", "/sbin"
    // and "". Only the two absolute parts remain, in their original order, after the fixed
    // folders.
    const std::vector<Case> cases{
        {"no inherited PATH", "/opt/agents/bin", std::nullopt, "/opt/agents/bin:/usr/local/bin:/usr/bin:/bin"},
        {"an empty inherited PATH", "/opt/agents/bin", "", "/opt/agents/bin:/usr/local/bin:/usr/bin:/bin"},
        {"empty and relative parts dropped", "/opt/agents/bin", ":bin:/home/u/bin::.:/sbin:",
            "/opt/agents/bin:/usr/local/bin:/usr/bin:/bin:/home/u/bin:/sbin"},
        {"duplicates kept", "/usr/local/bin", "/usr/bin", "/usr/local/bin:/usr/local/bin:/usr/bin:/bin:/usr/bin"},
        {"a relative agent folder dropped", "tools", "/home/u/bin", "/usr/local/bin:/usr/bin:/bin:/home/u/bin"},
        {"no agent folder", "", std::nullopt, "/usr/local/bin:/usr/bin:/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentEnvironment::searchPath(c.folder, c.inherited), c.expected);
    }

    // Checks the same rule through environment(): with no inherited PATH, the result is the
    // executable's own folder followed by the fixed ones.
    auto base = agentEnvironmentBase;
    base.remove("PATH");
    auto profile = agentEnvironmentProfile(PrepAssistant::claude);
    profile.executable = "/opt/homebrew/bin/claude";
    EXPECT_EQ(AgentEnvironment::environment(profile, base)->value("PATH"), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(AgentEnvironment, TheExecutableFolderDropsTheLastComponentAndTrailingSlashes)
{
    struct Case {
        QString path;
        QString folder;
    };
    // For "/home/u//bin//codex", dropping the last component and the slashes before it leaves
    // "/home/u//bin", with the inner double slash untouched. "/claude" keeps the root rather than
    // becoming empty. A bare name gives an empty folder, which the search path then leaves out.
    const std::vector<Case> cases{
        {"/home/u/.local/bin/claude", "/home/u/.local/bin"},
        {"/home/u//bin//codex", "/home/u//bin"},
        {"/claude", "/"},
        {"/home/u/tools/", "/home/u"},
        {"claude", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AgentEnvironment::executableFolder(c.path), c.folder);
    }
}

TEST(AgentEnvironment, TheProfilesConfigurationFolderWinsOverTheBaseForItsOwnAgentOnly)
{
    // Both variables are set for every case, so each run also shows that the other agent's folder
    // is not passed on.
    auto base = agentEnvironmentBase;
    base.insert("CLAUDE_CONFIG_DIR", "/home/u/.claude-work");
    base.insert("CODEX_HOME", "/home/u/.codex-work");
    struct Case {
        const char* name;
        PrepAssistant provider;
        std::optional<QString> runtimeHome;
        std::optional<QString> claudeFolder;
        std::optional<QString> codexFolder;
    };
    // An empty profile folder still overrides the base value, giving "" rather than
    // /home/u/.claude-work; only nullopt falls back to the base.
    const std::vector<Case> cases{
        {"claude, base value kept", PrepAssistant::claude, std::nullopt, "/home/u/.claude-work", std::nullopt},
        {"claude, profile folder", PrepAssistant::claude, "/srv/claude", "/srv/claude", std::nullopt},
        {"claude, empty profile folder", PrepAssistant::claude, "", "", std::nullopt},
        {"codex, base value kept", PrepAssistant::codex, std::nullopt, std::nullopt, "/home/u/.codex-work"},
        {"codex, profile folder", PrepAssistant::codex, "/srv/codex", std::nullopt, "/srv/codex"},
    };
    // Looking up a missing key with value() gives a default string, so contains() is needed to
    // tell an absent variable from an empty one.
    const auto valueOf = [](const AgentEnvironmentMap& env, const char* name) {
        return env.contains(name) ? std::optional<QString>(env.value(name)) : std::nullopt;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto env = AgentEnvironment::environment(agentEnvironmentProfile(c.provider, c.runtimeHome), base);
        ASSERT_TRUE(env);
        EXPECT_EQ(valueOf(*env, "CLAUDE_CONFIG_DIR"), c.claudeFolder);
        EXPECT_EQ(valueOf(*env, "CODEX_HOME"), c.codexFolder);
    }
    // With neither a profile folder nor a base value, the variable stays absent instead of being
    // given a default.
    const auto none = AgentEnvironment::environment(agentEnvironmentProfile(PrepAssistant::claude), agentEnvironmentBase);
    EXPECT_FALSE(none->contains("CLAUDE_CONFIG_DIR"));
}

// Unlike environment(), these filters accept an empty HOME, and a key or proxy with a value is
// left out without stopping the call. PATH passes through exactly as inherited.
TEST(AgentEnvironment, TheBriefWritersKeepListsKeepExactNamesAndRefuseNothing)
{
    auto base = agentEnvironmentBase;
    base.insert("LANG", "");
    base.insert("HOME", "");
    base.insert("CODEX_HOME", "/home/u/.codex");
    base.insert("CLAUDE_CONFIG_DIR", "/home/u/.claude");
    base.insert("ANTHROPIC_API_KEY", "sk-secret");
    base.insert("HTTPS_PROXY", "http://proxy:3128");
    // Snapshot for checking afterwards that neither filter changed the caller's map.
    const auto before = base;

    EXPECT_EQ(AgentEnvironment::filteredChildEnvironment(base), (AgentEnvironmentMap{
        {"PATH", "/home/u/bin:/usr/bin"},
        {"HOME", ""},
        {"LANG", ""},
        {"TMPDIR", "/tmp/u"},
        {"CLAUDE_CONFIG_DIR", "/home/u/.claude"},
        {"CODEX_HOME", "/home/u/.codex"},
        {"USER", "u"},
    }));
    // This list is narrower than the child one: USER and both configuration folders are left out
    // too.
    EXPECT_EQ(AgentEnvironment::filteredLookupEnvironment(base), (AgentEnvironmentMap{
        {"HOME", ""},
        {"PATH", "/home/u/bin:/usr/bin"},
        {"LANG", ""},
        {"TMPDIR", "/tmp/u"},
    }));
    EXPECT_EQ(base, before);
    // Empty input gives empty output, so no default such as PATH is added.
    EXPECT_TRUE(AgentEnvironment::filteredLookupEnvironment({}).isEmpty());
}

} // namespace tarnwick::agent_environment_tests
