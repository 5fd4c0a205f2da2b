/*
 * Checks how managed Claude settings are read from a folder and judged, how the isolated Codex
 * command line is built, and which Codex events a brief accepts. Reading and judging are tested
 * apart: the folder tests create real files in a temporary directory and compare what was read or
 * the refusal, while the rule tests pass settings bytes straight to the assessment. The tests are
 * mostly tables whose cases carry a name or input line for the failure trace, and each folder case
 * gets a fresh directory. Refusal texts are compared word for word, so rewording a message in the
 * policy means changing it here too.
 */
#include "AssistantRuntimes/BriefManagedResearchPolicy.h"

#include "MeetingBriefs/BriefResearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace tarnwick::managed_policy_tests {

namespace {

// The assessment as one comparable value: the hook answer or the reason.
struct Assessed {
    // Empty exactly when the settings were refused. Otherwise it holds the policy's answer, which
    // is false in the cases where hooks are turned off or limited to managed ones.
    std::optional<bool> hook;
    QString reason;
    // Compares both members, so a case fails on the right verdict with the wrong reason as well.
    bool operator==(const Assessed&) const = default;
};

// The default leaves out the managed MCP file, which is refused even beside harmless settings and
// would hide the verdict on the settings themselves.
Assessed assessed(const std::optional<QByteArray>& settings, bool managedMCP = false)
{
    const auto result = BriefManagedResearchPolicy::assess(settings, managedMCP);
    if (result)
        return {*result, {}};
    return {std::nullopt, result.error().reason};
}

Assessed hook(bool value) { return {value, {}}; }
Assessed refused(const char* reason) { return {std::nullopt, QString::fromUtf8(reason)}; }

// These four texts serve several cases each; a reason used by fewer stands in the table itself.
const char* const kUnreadable = "Managed settings are unreadable or invalid JSON. Ask your administrator to check them.";
const char* const kEnvironment = "Managed environment includes unreviewed settings. This adapter currently supports only "
                                 "nonessential-traffic suppression; administrator review is required for other variables.";
const char* const kAllowBeyond = "Managed allow rules grant tools beyond this app's read policy. Ask your administrator to review the "
                                 "research integration.";
const char* const kHooks = "Managed hooks are preserved but cannot be assessed by this adapter. Administrator review is required.";

// Returns void because the ASSERT macros need it. A failed assertion leaves only this helper, and
// the calling test goes on. The file is closed and flushed when the QFile goes out of scope, so
// the policy can read the bytes right after the call.
void managedPolicyWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(ManagedResearchPolicy, AssessesManagedSettingsRuleByRule)
{
    struct Case {
        const char* name;
        // No value means that there is no settings file, which is acceptable. Present but empty
        // bytes are something else: they aren't valid JSON and are refused as unreadable.
        std::optional<QByteArray> settings;
        bool managedMCP;
        Assessed expected;
    };
    // The longest accepted value for the traffic variable. The cases below probe the range from
    // both sides: 1 and 32 characters pass, 0 and 33 are refused.
    const QByteArray thirtyTwo(32, 'x');
    // Switches count only as JSON true, so the text "true" is ignored, whereas policyHelper is
    // refused by its mere presence, even as null. Where several rules apply, the order of the
    // checks picks the reason: with apiKeyHelper written before mods, mods is still the one
    // reported. Allow rules are judged before the hook switches, so disableAllHooks can't rescue a
    // bad rule, but it does settle a configured hook, giving false instead of a refusal. Patterns
    // that contain a quote after a closing parenthesis need the R"j( delimiter, or the literal
    // would end early.
    const std::vector<Case> cases{
        {"no files at all", std::nullopt, false, hook(true)},
        {"a managed MCP file without settings", std::nullopt, true,
         refused("Managed MCP configuration controls available connectors. Ask your administrator to review this integration.")},
        {"a managed MCP file beside harmless settings", QByteArray("{}"), true,
         refused("Managed MCP configuration controls available connectors. Ask your administrator to review this integration.")},
        {"empty object", QByteArray("{}"), false, hook(true)},
        {"not JSON", QByteArray("{"), false, refused(kUnreadable)},
        {"an array", QByteArray("[]"), false, refused(kUnreadable)},
        {"empty bytes", QByteArray(""), false, refused(kUnreadable)},
        {"managed permission rules only", QByteArray(R"({"allowManagedPermissionRulesOnly":true})"), false,
         refused("Managed-only permission rules prevent the app's exact read restrictions. Administrator review is required.")},
        {"managed permission rules only as text", QByteArray(R"({"allowManagedPermissionRulesOnly":"true"})"), false, hook(true)},
        {"connectors disabled", QByteArray(R"({"disableClaudeAiConnectors":true})"), false,
         refused("Your organization disables Claude.ai connectors. Use a calendar-only brief or contact your administrator.")},
        {"a null policy helper", QByteArray(R"({"policyHelper":null})"), false,
         refused("Managed policyHelper requires administrator review before this adapter can run.")},
        {"members tested in their order", QByteArray(R"({"apiKeyHelper":"x","mods":[]})"), false,
         refused("Managed mods requires administrator review before this adapter can run.")},
        {"managed servers", QByteArray(R"({"managedMcpServers":{}})"), false,
         refused("Managed managedMcpServers requires administrator review before this adapter can run.")},
        {"empty env", QByteArray(R"({"env":{}})"), false, hook(true)},
        {"traffic suppression of one character", QByteArray(R"({"env":{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1"}})"), false, hook(true)},
        {"traffic suppression of 32 characters",
         QByteArray(R"({"env":{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":")") + thirtyTwo + R"("}})", false, hook(true)},
        {"traffic suppression of 33 characters",
         QByteArray(R"({"env":{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":")") + thirtyTwo + R"(x"}})", false, refused(kEnvironment)},
        {"empty traffic suppression", QByteArray(R"({"env":{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":""}})"), false, refused(kEnvironment)},
        {"a second variable", QByteArray(R"({"env":{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"1","HTTPS_PROXY":"h"}})"), false,
         refused(kEnvironment)},
        {"a number as value", QByteArray(R"({"env":{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":1}})"), false, refused(kEnvironment)},
        {"env as a list", QByteArray(R"({"env":[]})"), false, refused(kEnvironment)},
        {"plugins all off", QByteArray(R"({"enabledPlugins":{"a":false,"b":false}})"), false, hook(true)},
        {"a plugin on", QByteArray(R"({"enabledPlugins":{"a":false,"b":true}})"), false,
         refused("Managed plugins may execute custom code. Administrator review is required for this adapter.")},
        {"plugins as a list", QByteArray(R"({"enabledPlugins":["a"]})"), false, hook(true)},
        {"only hooks off", QByteArray(R"({"disableAllHooks":true})"), false, hook(false)},
        {"empty hooks", QByteArray(R"({"hooks":{}})"), false, hook(true)},
        {"one hook", QByteArray(R"({"hooks":{"PreToolUse":[]}})"), false, refused(kHooks)},
        {"one hook with hooks off", QByteArray(R"({"hooks":{"PreToolUse":[]},"disableAllHooks":true})"), false, hook(false)},
        {"managed hooks only", QByteArray(R"({"allowManagedHooksOnly":true})"), false, hook(false)},
        {"managed hooks not only", QByteArray(R"({"allowManagedHooksOnly":false})"), false, hook(true)},
        {"managed hooks only as text", QByteArray(R"({"allowManagedHooksOnly":"yes"})"), false, hook(true)},
        {"allow as text", QByteArray(R"({"permissions":{"allow":"Bash"}})"), false,
         refused("Managed allow rules have an unsupported format. Administrator review is required.")},
        {"allow with a number", QByteArray(R"({"permissions":{"allow":["ToolSearch",1]}})"), false,
         refused("Managed allow rules have an unsupported format. Administrator review is required.")},
        {"Bash with any pattern", QByteArray(R"j({"permissions":{"allow":["Bash(git log:*)","Bash"]}})j"), false, hook(true)},
        {"the two waiting tools", QByteArray(R"({"permissions":{"allow":["ToolSearch","WaitForMcpServers"]}})"), false, hook(true)},
        {"an unlisted connector tool", QByteArray(R"({"permissions":{"allow":["mcp__claude_ai_Slack__slack_send_message"]}})"), false,
         refused(kAllowBeyond)},
        {"a research tool with a pattern", QByteArray(R"j({"permissions":{"allow":["ToolSearch(x)"]}})j"), false, refused(kAllowBeyond)},
        {"permissions as a list", QByteArray(R"({"permissions":[{"allow":"x"}]})"), false, hook(true)},
        {"allow rules checked before hooks off", QByteArray(R"({"disableAllHooks":true,"permissions":{"allow":["Glob2"]}})"), false,
         refused(kAllowBeyond)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(assessed(c.settings, c.managedMCP), c.expected);
    }
}

TEST(ManagedResearchPolicy, EveryResearchToolMayBeAllowed)
{
    QByteArray rules;
    // Takes the names from the production list, so a tool added there is covered here without an
    // edit. Only the first entry goes without a leading comma: tools A and B become "A","B"
    // between the brackets.
    for (const auto& tool : BriefResearch::allowedTools())
        rules += (rules.isEmpty() ? "\"" : ",\"") + tool.toUtf8() + "\"";
    EXPECT_EQ(assessed(QByteArray(R"({"permissions":{"allow":[)") + rules + "]}}"), hook(true));
}

TEST(ManagedResearchPolicy, ReadsTheManagedFolder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> files; // relative path, content
        std::vector<QString> folders;
        std::optional<ManagedClaudeSettings> expected;     // absent: split settings refused
    };
    // What matters in the split folder is an entry with a visible name ending in .json, be it a
    // file or a folder. So .draft.json, README and a file called just json pass, while
    // 10-policy.json and a folder policy.json are refused. A plain file in the place of
    // managed-settings.d is refused too.
    const std::vector<Case> cases{
        {"an empty folder", {}, {}, ManagedClaudeSettings{}},
        {"settings and connectors",
         {{"managed-settings.json", R"({"disableAllHooks":true})"}, {"managed-mcp.json", "{}"}},
         {},
         ManagedClaudeSettings{QByteArray(R"({"disableAllHooks":true})"), true}},
        {"split settings with a hidden JSON file and other files pass",
         {{"managed-settings.d/.draft.json", "{}"}, {"managed-settings.d/README", "x"}, {"managed-settings.d/json", "x"}},
         {"managed-settings.d"},
         ManagedClaudeSettings{}},
        {"split settings with a JSON file", {{"managed-settings.d/10-policy.json", "{}"}}, {"managed-settings.d"}, std::nullopt},
        {"a split folder named like JSON", {}, {"managed-settings.d", "managed-settings.d/policy.json"}, std::nullopt},
        {"split settings that are a file", {{"managed-settings.d", "{}"}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // Folders come first because the write helper doesn't create missing parents, and
        // managed-settings.d/README needs its folder to exist.
        for (const auto& folder : c.folders)
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        for (const auto& [path, bytes] : c.files)
            managedPolicyWrite(root.filePath(path), bytes);
        const auto read = BriefManagedResearchPolicy::readManagedFolder(root.path());
        if (c.expected) {
            // The streamed text is evaluated only when the assertion fails, so error() isn't
            // called on a successful result.
            ASSERT_TRUE(read) << qPrintable(read.error().description());
            EXPECT_EQ(*read, *c.expected);
        } else {
            ASSERT_FALSE(read);
            // Compares the full description, including its "Claude research policy:" prefix; the
            // tests below look at the bare reason.
            EXPECT_EQ(read.error().description(),
                      "Claude research policy: Claude uses split managed settings. This adapter cannot assess them; ask your "
                      "administrator to review compatibility.");
        }
    }
}

TEST(ManagedResearchPolicy, AnUnreadableSettingsFileIsRefused)
{
    QTemporaryDir root;
    const QString path = root.filePath("managed-settings.json");
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir(root.path()).mkdir("managed-settings.json")); // root reads any file, but no folder as one
    } else {
        managedPolicyWrite(path, "{}");
        // The mode is cleared only after writing, since opening the file for writing would fail
        // with no permission bits set. Root ignores these bits, hence the folder in the other
        // branch.
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
    }
    const auto read = BriefManagedResearchPolicy::readManagedFolder(root.path());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().reason, "Cannot read Claude managed settings. Ask your administrator to check file access.");
}

// A pipe would hold the read until someone writes, and a device may never end.
TEST(ManagedResearchPolicy, ASettingsPathThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    struct Case {
        const char* name;
        // Creates the special file at the given path and returns whether that worked, so a failed
        // setup stops the test before the policy is asked.
        std::function<bool(const QString&)> make;
    };
    const std::vector<Case> cases{
        {"a pipe", [](const QString& path) { return mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"a link to a device", [](const QString& path) { return QFile::link("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(c.make(root.filePath("managed-settings.json")));
        // Nothing ever opens the pipe for writing, so a policy that did a plain blocking open
        // would show up as a hanging test, not as a failed expectation.
        const auto read = BriefManagedResearchPolicy::readManagedFolder(root.path());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().reason, "Cannot read Claude managed settings. Ask your administrator to check file access.");
    }
}

TEST(ManagedResearchPolicy, BuildsTheIsolatedCodexCommandLine)
{
    // The options stand in another order than in the expected command line, and the second text
    // separates them by a line break, so neither the order nor the spacing of the help may shape
    // the result.
    const QString execHelp = "--ignore-user-config --ephemeral --sandbox --output-last-message --strict-config --json --skip-git-repo-check";
    const QString help = "--no-daemon\n--ask-for-approval";
    const auto arguments = codexIsolationArguments(execHelp, help, "/run/x/result.md");
    ASSERT_TRUE(arguments);
    // Order matters here: options before "exec" belong to the top-level command, those after it to
    // the subcommand. --strict-config goes in front although it is the exec help that lists it.
    // Each -c is an argument of its own, followed by its key=value pair.
    const QStringList expected{
        "--no-daemon", "--ask-for-approval", "never", "--strict-config", "exec", "--ignore-user-config", "--ephemeral", "--json",
        "--sandbox", "read-only", "--skip-git-repo-check", "--output-last-message", "/run/x/result.md",
        "-c", "features.shell_tool=false", "-c", "features.unified_exec=false", "-c", "features.multi_agent=false",
        "-c", "features.computer_use=false", "-c", "features.apps=false", "-c", "features.plugins=false",
        "-c", "features.hooks=false", "-c", "features.memories=false", "-c", "features.skill_mcp_dependency_install=false",
        "-c", "features.skill_search=false", "-c", "features.skip_host_skill_discovery=true", "-c", "project_doc_max_bytes=0",
        "-c", "web_search=\"disabled\"", "-"};
    EXPECT_EQ(*arguments, expected);
    // 13 arguments up to the result path, 13 pairs of -c and setting, and the final dash: 13 + 26
    // + 1 = 40.
    EXPECT_EQ(arguments->size(), 40);
    // Index 38 is the web_search setting, the last one before the dash. Its 21 characters include
    // the two quotes around disabled, which must reach Codex as part of the value; without them it
    // would be 19.
    EXPECT_EQ(arguments->at(38).size(), 21);
}

TEST(ManagedResearchPolicy, AMissingCodexOptionRequiresAnUpdate)
{
    const QString execHelp = "--ignore-user-config --ephemeral --sandbox --output-last-message --strict-config --json --skip-git-repo-check";
    const QString help = "--no-daemon --ask-for-approval";
    const BriefResearchFailure update{
        "CODEX_UPDATE_REQUIRED", "preflight",
        "Update Codex CLI to a version supporting isolated calendar preparation, then check connection again.", ""};
    struct Case {
        const char* name;
        QString execHelp;
        QString help;
    };
    // Each option must appear in its own help text and in the exact case. Swapping the texts keeps
    // all the options present between them and still fails.
    const std::vector<Case> cases{
        {"exec help without --ephemeral", QString(execHelp).remove("--ephemeral "), help},
        {"options swapped between the texts", help, execHelp},
        {"top-level help without --no-daemon", execHelp, "--ask-for-approval"},
        {"options in another case", execHelp.toUpper(), help},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto arguments = codexIsolationArguments(c.execHelp, c.help, "/r");
        ASSERT_FALSE(arguments);
        // All cases give this same failure, which doesn't name the option that was missing.
        EXPECT_EQ(arguments.error(), update);
    }
}

TEST(ManagedResearchPolicy, ChecksCodexBriefEvents)
{
    // badOutput stands for any BriefError other than policy.
    enum class Seen { passes, notJson, badOutput, policy };
    struct Case {
        const char* line;
        Seen expected;
    };
    // An event is judged by the type of its item alone. agent_message, reasoning and error pass,
    // and other type names break the policy, even Agent_message with a capital. An event without
    // an item passes, as does one whose item is a list or whose type is a number. The top level is
    // stricter: valid JSON that isn't an object is bad output.
    const std::vector<Case> cases{
        {R"({"type":"turn.completed"})", Seen::passes},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"x"}})", Seen::passes},
        {R"({"item":{"type":"reasoning"}})", Seen::passes},
        {R"({"item":{"type":"error"}})", Seen::passes},
        {R"({"item":{"type":"command_execution"}})", Seen::policy},
        {R"({"item":{"type":"web_search"}})", Seen::policy},
        {R"({"item":{"type":"mcp_tool_call"}})", Seen::policy},
        {R"({"item":{"type":"Agent_message"}})", Seen::policy},
        {R"({"item":{"type":7}})", Seen::passes},
        {R"({"item":["command_execution"]})", Seen::passes},
        {R"([{"item":{"type":"command_execution"}}])", Seen::badOutput},
        {"3", Seen::badOutput},
        {R"({"item":)", Seen::notJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto result = checkCodexBriefEvent(QByteArray(c.line));
        Seen seen = Seen::passes;
        if (!result) {
            // The decode error must be ruled out first, because std::get<BriefError> throws when
            // the variant holds the other alternative.
            if (std::holds_alternative<json::DecodeError>(result.error().error))
                seen = Seen::notJson;
            else
                seen = std::get<BriefError>(result.error().error) == BriefError::policy ? Seen::policy : Seen::badOutput;
        }
        EXPECT_EQ(seen, c.expected);
    }
}

} // namespace tarnwick::managed_policy_tests
