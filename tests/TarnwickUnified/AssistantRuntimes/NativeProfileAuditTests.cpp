/*
 * Runs the profile audit on real files in a temporary folder and checks its two kinds of result, a
 * fingerprint string on success and a kind of failure on refusal. The fixture builds the folders
 * and a default profile, then hands the audit a HOME and administrator paths of its own instead of
 * those of the user running the tests. Fingerprint tests change one thing between two audits and
 * compare the strings; refusal tests walk a table of cases and reduce each result to one enum
 * value. All cases of a table share one fixture, so a file written by one case is still there for
 * the next unless the loop removes or overwrites it.
 */
#include "AssistantRuntimes/NativeProfileAudit.h"

#include "Support/Digest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace tarnwick::profile_audit_tests {

namespace {

// What one audit gave, as one comparable value.
enum class Audited { passed, missingExecutable, unsupportedRuntime, unsafeConfiguration, denied, bindingChanged, notJson, fileError };

// Tests the alternatives in a fixed order: success, decode error, file error, and only then the
// preparation failure. The last is dereferenced without a check, so it counts on the earlier
// branches having returned for results that hold something else.
Audited outcome(const Result<QString, NativeProfileAuditFailure>& result)
{
    if (result)
        return Audited::passed;
    if (std::holds_alternative<json::DecodeError>(result.error().error))
        return Audited::notJson;
    if (std::holds_alternative<SettingsFileError>(result.error().error))
        return Audited::fileError;
    switch (*result.error().prepFailure()) {
    case AgentPrepFailure::missingExecutable: return Audited::missingExecutable;
    case AgentPrepFailure::unsupportedRuntime: return Audited::unsupportedRuntime;
    case AgentPrepFailure::unsafeConfiguration: return Audited::unsafeConfiguration;
    case AgentPrepFailure::denied: return Audited::denied;
    case AgentPrepFailure::bindingChanged: return Audited::bindingChanged;
    // A failure with no counterpart in Audited is reported here, so the test fails even if the
    // case expected fileError. ADD_FAILURE is used because a fatal assertion cannot stand in a
    // function that returns a value; the value returned after it is only a filler.
    default: ADD_FAILURE() << "unexpected failure"; return Audited::fileError;
    }
}

// A home folder, an agent program and a work folder three levels below a
// project folder, all under one temporary folder; the administrator's files
// are two paths under it that tests may create.
class NativeProfileAudit : public ::testing::Test {
protected:
    // A fatal assertion failing in here keeps the test body from running, so tests may take the
    // folders and the program as given.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The temporary folder may itself be reached through a link. Resolving it once makes the
        // paths the tests write out by hand equal to those of the real folders, which matters
        // where whole paths are hashed.
        base = QFileInfo(root.path()).canonicalFilePath();
        home = base + "/home";
        work = base + "/projects/team/notes/work";
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(work));
        ASSERT_TRUE(QDir().mkpath(base + "/bin"));
        executable = base + "/bin/agent";
        write(executable, "#!/bin/sh\n");
        // A file made by write has no execute permission, and the audit refuses such a program, so
        // the bit has to be added for the default profile to pass.
        ASSERT_EQ(chmod(QFile::encodeName(executable).constData(), 0755), 0);
        managed = {base + "/admin/settings.json", base + "/admin/mcp.json"};
    }

    // Creates the parent folders and replaces earlier content. The file is flushed and closed when
    // this function returns, so a time set afterwards stays; writing again moves the time, so
    // setModified has to follow each write whose time matters. A failed assertion marks the test
    // as failed but leaves only this function: the caller goes on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Sets access and modification time alike. The nanoseconds are the part below one second, so
    // 1700000000 and 500000000 mean half a second past 1700000000. A link would get the time
    // itself, not its target.
    static void setModified(const QString& path, time_t seconds, long nanoseconds)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // A profile that passes the audit while no settings files exist. Tests copy it and change
    // single fields, so a refusal can be put down to that change; fields not set here keep their
    // defaults.
    ContextProfile profile(PrepAssistant provider) const
    {
        ContextProfile p;
        p.provider = provider;
        p.executable = executable;
        p.workDirectory = work;
        p.accountBinding = "user@example.com";
        p.authMode = provider == PrepAssistant::codex ? "chatgpt" : "claude-subscription";
        p.runtimeVersion = "2.1.0";
        return p;
    }

    // Holds HOME alone, so a CLAUDE_CONFIG_DIR set on the machine does not get into the audit
    // through this map.
    QMap<QString, QString> environment() const { return {{"HOME", home}}; }

    // Inside the fixture the plain name NativeProfileAudit means the fixture itself, so the class
    // under test has to be reached from the global namespace.
    Result<QString, NativeProfileAuditFailure> audit(const ContextProfile& p) const { return ::tarnwick::NativeProfileAudit::audit(p, environment(), managed); }
    Result<QString, NativeProfileAuditFailure> audit(const ContextProfile& p, const QMap<QString, QString>& env) const
    {
        return ::tarnwick::NativeProfileAudit::audit(p, env, managed);
    }

    // Every folder from the work folder up to, not including, "/".
    QStringList ancestors() const
    {
        QStringList folders;
        // Cuts the last part off the path as text until "/" is left. This ends only because work
        // is absolute: a relative path would shrink to "." and stay there.
        for (QString folder = work; folder != "/"; folder = QFileInfo(folder).path())
            folders << folder;
        return folders;
    }

    // Deletes the whole tree when the fixture goes. Each test gets a fixture of its own, so files
    // never carry over from one test to another.
    QTemporaryDir root;
    QString base;
    QString home;
    QString work;
    QString executable;
    QStringList managed;
};

// Takes a copy because replace works in place; "/a/b" becomes "\/a\/b". Quotes and backslashes are
// left as they are, so it fits only text without them.
QString escapedSlashes(QString text) { return text.replace("/", "\\/"); }

} // namespace

// Rebuilds the hashed text by hand instead of comparing two audits, so a change to the order, the
// spelling or the set of entries shows up here. The text is a JSON list of strings, the sources,
// the review inventory and the program's time, joined without separators and hashed with SHA-256.
TEST_F(NativeProfileAudit, TheFingerprintCoversTheBindingEveryPathTheSourcesAndTheProgram)
{
    ContextProfile claude = profile(PrepAssistant::claude);
    claude.sources = {SourcePolicy{.sourceID = "notes", .serverID = "notes", .exactTools = {"search"}, .schemaFingerprint = "sha256/1"}};
    claude.reviewInventory = {{"notes", {"search", "edit"}}};
    const QByteArray settings = R"({"mcpServers":{"notes":{}}})";
    write(home + "/.claude/settings.json", settings);
    setModified(home + "/.claude/settings.json", 1700000000, 500000000);
    const auto fingerprint = audit(claude);
    ASSERT_TRUE(fingerprint) << qPrintable(fingerprint.error().description());

    // The data written out by hand: sorted keys, no blanks, "/" as "\/".
    QStringList parts{executable, work, "2.1.0", "user@example.com", "claude-subscription", ""};
    // The entry is path, size in bytes and time. The fraction drops its trailing zeros here:
    // 500000000 nanoseconds are written as ".5".
    parts << home + "/.claude/settings.json:" + QString::number(settings.size()) + ":1700000000.5";
    parts << home + "/.claude.json:absent";
    // An absent file has an entry too, which is how creating it later changes the fingerprint.
    // Order counts: the user's files, the administrator's, then three files for each folder from
    // the work folder upwards. The folders above the temporary one are real folders of the
    // machine, and this test expects none of the three files there either.
    for (const QString& path : managed)
        parts << path + ":absent";
    for (const QString& folder : ancestors())
        parts << folder + "/.claude/settings.json:absent" << folder + "/.claude/settings.local.json:absent" << folder + "/.mcp.json:absent";
    QString data = "[";
    for (qsizetype i = 0; i < parts.size(); ++i)
        data += (i ? ",\"" : "\"") + escapedSlashes(parts[i]) + "\"";
    data += "]";
    // Fields the test left unset are written with their defaults, an empty list or false, so a new
    // field in the policy would change this text. The raw string keeps the backslash in
    // "sha256\/1" as a character of the data.
    data += R"([{"approvedHosts":[],"exactTools":["search"],"required":false,"reviewedReadSemantics":false,)"
            R"("schemaFingerprint":"sha256\/1","serverID":"notes","sourceID":"notes","upstreamReadOnly":false}])";
    // Tools keep the order given in the inventory; sorted, "edit" would come before "search".
    data += R"({"notes":["search","edit"]})";
    struct stat program {};
    ASSERT_EQ(stat(QFile::encodeName(executable).constData(), &program), 0);
    // Unlike the times of settings files, the program's fraction is padded to nine digits, so 42
    // nanoseconds become "000000042".
    data += QString("%1.%2").arg(program.st_mtim.tv_sec).arg(program.st_mtim.tv_nsec, 9, 10, QChar('0'));
    EXPECT_EQ(*fingerprint, hexDigest(sha256(data.toUtf8())));
}

TEST_F(NativeProfileAudit, EveryBindingEntryAndTheReviewChangeTheFingerprint)
{
    const ContextProfile claude = profile(PrepAssistant::claude);
    const auto before = audit(claude);
    ASSERT_TRUE(before);
    // Without this check a fingerprint that differed on each call would pass every comparison
    // below.
    EXPECT_EQ(audit(claude).value(), before.value()) << "the same files give the same fingerprint";
    // Each change is applied to a fresh copy of the same profile, so one field at a time is
    // tested. The trailing slash names the same folder but is different text, and that alone has
    // to change the fingerprint.
    const std::vector<std::pair<const char*, std::function<void(ContextProfile&)>>> changes{
        {"runtime version", [](ContextProfile& p) { p.runtimeVersion = "2.1.1"; }},
        {"account", [](ContextProfile& p) { p.accountBinding = "other@example.com"; }},
        {"sign-in", [](ContextProfile& p) { p.authMode = "api"; }},
        {"model", [](ContextProfile& p) { p.model = "opus"; }},
        {"work folder written with a trailing slash", [](ContextProfile& p) { p.workDirectory += "/"; }},
        {"sources", [](ContextProfile& p) { p.sources.push_back(SourcePolicy{.sourceID = "s", .serverID = "x"}); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ContextProfile changed = claude;
        change(changed);
        const auto after = audit(changed);
        ASSERT_TRUE(after);
        EXPECT_NE(after.value(), before.value());
    }
}

// A chain of audits in which each step alters one part of the file's identity. The time is set
// again after each write, or the write's own time would hide what the step is meant to show.
TEST_F(NativeProfileAudit, TouchingResizingOrCreatingASettingsFileChangesTheFingerprint)
{
    const ContextProfile claude = profile(PrepAssistant::claude);
    const QString settings = work + "/.claude/settings.json";
    const auto absent = audit(claude);
    write(settings, R"({"model":"opus"})");
    setModified(settings, 1700000000, 0);
    const auto created = audit(claude);
    // Only the nanoseconds move, so an audit that compared whole seconds would miss it.
    setModified(settings, 1700000000, 500);
    const auto touched = audit(claude);
    // "sonnet" is two letters longer than "opus", so the file grows from 16 to 18 bytes while the
    // time is put back to the earlier value.
    write(settings, R"({"model":"sonnet"})");
    setModified(settings, 1700000000, 500);
    const auto resized = audit(claude);
    // The "!" brings the value to six letters like "sonnet": 18 bytes again, the same time, other
    // content.
    write(settings, R"({"model":"haiku!"})");
    setModified(settings, 1700000000, 500);
    const auto sameIdentity = audit(claude);
    ASSERT_TRUE(absent && created && touched && resized && sameIdentity);
    EXPECT_NE(created.value(), absent.value());
    EXPECT_NE(touched.value(), created.value());
    EXPECT_NE(resized.value(), touched.value());
    EXPECT_EQ(sameIdentity.value(), resized.value()) << "the identity is path, size and time, not content";
}

// The program's content and size stay the same and its time moves by one nanosecond, the smallest
// step that can be set.
TEST_F(NativeProfileAudit, ReplacingTheProgramChangesTheFingerprint)
{
    const ContextProfile codex = profile(PrepAssistant::codex);
    setModified(executable, 1700000000, 1);
    const auto before = audit(codex);
    setModified(executable, 1700000000, 2);
    const auto after = audit(codex);
    ASSERT_TRUE(before && after);
    EXPECT_NE(after.value(), before.value());
}

// A work folder that is "/" or does not exist gives the same failure value as a missing program.
// The first case is the control: it shows that the other cases fail for the one path they change.
TEST_F(NativeProfileAudit, RefusesAMissingProgramOrWorkFolder)
{
    const QString plain = base + "/bin/plain";
    write(plain, "x");
    struct Case {
        const char* name;
        QString executable;
        QString workDirectory;
        Audited expected;
    };
    const std::vector<Case> cases{
        {"both present", executable, work, Audited::passed},
        {"no program", base + "/bin/none", work, Audited::missingExecutable},
        {"a program without execute permission", plain, work, Audited::missingExecutable},
        {"a folder as program", base + "/bin", work, Audited::missingExecutable},
        {"the root as work folder", executable, "/", Audited::missingExecutable},
        {"a missing work folder", executable, base + "/none", Audited::missingExecutable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextProfile p = profile(PrepAssistant::claude);
        p.executable = c.executable;
        p.workDirectory = c.workDirectory;
        EXPECT_EQ(outcome(audit(p)), c.expected);
    }
}

// Each case puts something else at the same settings path. Only a regular file of at most 524288
// bytes (512 times 1024) is accepted, or no file at all.
TEST_F(NativeProfileAudit, ReadsAtMostTheLimitFromARegularFileNeverThroughALink)
{
    const QByteArray head = R"({"model":")";
    // Builds valid JSON of an exact length, so that size is the only ground for refusal. The head
    // takes 10 bytes and the tail 2: for 524288 bytes, 524276 letters are filled in.
    const auto padded = [&](qint64 size) { return head + QByteArray(size - head.size() - 2, 'x') + "\"}"; };
    ASSERT_EQ(padded(524288).size(), 524288);
    const QString settings = work + "/.claude/settings.json";
    const QString valid = base + "/elsewhere/settings.json";
    // The target would pass if it were read, so the refusal can only come from the link.
    write(valid, "{}");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Audited expected;
    };
    // Opening a pipe for reading normally waits for a writer, and none comes here, so an audit
    // that opened it plainly would hang instead of failing. In the last case the parent is a file,
    // so the settings path cannot exist and counts as absent.
    const std::vector<Case> cases{
        {"524288 bytes", [&] { write(settings, padded(524288)); }, Audited::passed},
        {"524289 bytes", [&] { write(settings, padded(524289)); }, Audited::unsafeConfiguration},
        {"a link to a valid file", [&] { ASSERT_EQ(symlink(QFile::encodeName(valid).constData(), QFile::encodeName(settings).constData()), 0); },
         Audited::unsafeConfiguration},
        // Examined without following: the agent would read whatever is created at the target later.
        {"a link to nothing", [&] { ASSERT_EQ(symlink("missing.json", QFile::encodeName(settings).constData()), 0); },
         Audited::unsafeConfiguration},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(settings)); }, Audited::unsafeConfiguration},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(settings).constData(), 0600), 0); }, Audited::unsafeConfiguration},
        {"a file in place of its folder",
         [&] {
             QDir(work + "/.claude").removeRecursively();
             write(work + "/.claude", "{}");
         },
         Audited::passed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(work + "/.claude").removeRecursively();
        // The call above clears a folder; this one clears a plain file of that name, as the last
        // case leaves it. Both are needed for the cases to work in any order, since symlink and
        // mkfifo fail on a path that exists.
        QFile::remove(work + "/.claude");
        ASSERT_TRUE(QDir().mkpath(work + "/.claude"));
        c.prepare();
        EXPECT_EQ(outcome(audit(profile(PrepAssistant::claude))), c.expected);
    }
}

// The expected results follow lines of text, not the meaning a TOML reader would find. Some words
// are refused wherever they stand, even in a comment or inside a longer word, so some harmless
// files are refused as well.
TEST_F(NativeProfileAudit, ChecksCodexSettingsLineByLine)
{
    struct Case {
        const char* name;
        QByteArray content;
        Audited expected;
        std::map<QString, QStringList> inventory = {};
    };
    // Which keys are accepted depends on the section: "profile" is refused at top level and passes
    // under [agents]. That is why a header inside a string matters: taken as real, "[agents]"
    // would let the "notify" line after it through. Servers must match the inventory in both
    // directions, so an extra one and a missing one both give bindingChanged.
    const std::vector<Case> cases{
        {"top-level keys", "model = \"gpt-5\"\napproval_policy = \"never\"\n\n  # a comment\nsandbox_mode=\"read-only\"\n", Audited::passed},
        {"an unknown top-level key", "model = \"gpt-5\"\nprofile = \"x\"\n", Audited::unsupportedRuntime},
        {"a dotted top-level key", "features.shell_tool = false\n", Audited::unsupportedRuntime},
        {"model_provider in a comment", "# model_provider = \"x\"\n", Audited::unsupportedRuntime},
        {"model_provider in a value", "model = \"model_provider\"\n", Audited::unsupportedRuntime},
        {"env inside a longer word", "personality = \"environment\"\n", Audited::unsupportedRuntime},
        {"token anywhere", "# tokens\n", Audited::unsupportedRuntime},
        {"an array of tables", "[agents]\nx = [[1]]\n", Audited::unsupportedRuntime},
        {"a profiles section", "[profiles.x]\n", Audited::unsupportedRuntime},
        {"feature keys", "[features]\nshell_tool = false\n\tapps=false\n", Audited::passed},
        {"an unknown feature key", "[features]\nweb_search_request = true\n", Audited::unsupportedRuntime},
        {"any key under agents", "[agents]\nprofile = \"x\"\n", Audited::passed},
        {"an empty hooks section", "[hooks]\n# none\n", Audited::passed},
        {"a command under hooks", "[hooks]\nstop = [\"sh\", \"-c\", \"x\"]\n", Audited::unsupportedRuntime},
        {"a projects section", "[projects.work]\ntrust_level = \"trusted\"\n", Audited::passed},
        {"a quoted projects section", "[projects.\"/work\"]\n", Audited::unsupportedRuntime},
        {"an unknown section", "[tui]\n", Audited::unsupportedRuntime},
        {"an unclosed header", "[features\n", Audited::unsupportedRuntime},
        {"a reviewed server", "[mcp_servers.notes]\ncommand = \"notes\"\n", Audited::passed, {{"notes", {"search"}}}},
        {"a server not reviewed", "[mcp_servers.notes]\n", Audited::bindingChanged},
        {"a reviewed server not configured", "model = \"x\"\n", Audited::bindingChanged, {{"notes", {"search"}}}},
        {"a dotted server name", "[mcp_servers.notes.tools]\n", Audited::unsupportedRuntime, {{"notes", {"search"}}}},
        {"carriage returns before a header", "model = \"x\"\r\n[features]\r\nshell_tool = false\r\n", Audited::unsupportedRuntime},
        {"carriage returns on key lines", "model = \"x\"\r\napproval_policy = \"never\"\r\n", Audited::passed},
        {"not UTF-8", "model = \"\xff\"\n", Audited::unsupportedRuntime},
        // A header inside a multi-line string is text: the lines after it stay at top level.
        {"a literal multi-line string hiding a header", "model = '''\n[agents]\n'''\nnotify = [\"sh\"]\n", Audited::unsupportedRuntime},
        {"a basic multi-line string hiding a header", "model = \"\"\"\n[agents]\n\"\"\"\nmcp_servers.mail.command = \"m\"\n",
         Audited::unsupportedRuntime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes this one file and write truncates it, so no cleaning is needed between
        // cases.
        write(home + "/.codex/config.toml", c.content);
        ContextProfile codex = profile(PrepAssistant::codex);
        codex.reviewInventory = c.inventory;
        EXPECT_EQ(outcome(audit(codex)), c.expected);
    }
}

// Some keys are refused by name, even with an empty value as for "env"; others, such as "hooks"
// and "permissions", are accepted and judged by their content.
TEST_F(NativeProfileAudit, ChecksClaudeSettingsAgainstTheProfile)
{
    // Set as the source in every case. A deny rule joins server and tool, so
    // "mcp__notes__fetch_page" hits one of these two tools and gives denied, while
    // "mcp__notes__edit_page" names a tool the profile does not use and passes.
    const SourcePolicy notes{.sourceID = "notes", .serverID = "notes", .exactTools = {"search", "fetch_page"}};
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> files; // under the work folder
        Audited expected;
        std::map<QString, QStringList> inventory = {};
    };
    // The list ["Bash",1] must not be taken for an empty one because of its odd entry, or the rule
    // beside it would go unseen. The case denying a profile tool configures no server although the
    // inventory names one, and still expects denied: that result comes ahead of any mismatch of
    // servers.
    const std::vector<Case> cases{
        {"the nine keys",
         {{".claude/settings.json",
           R"({"permissions":{},"hooks":{},"model":"x","mcpServers":{},"includeCoAuthoredBy":false,"cleanupPeriodDays":3,)"
           R"("language":"en","autoUpdatesChannel":"stable","disableAllHooks":false})"}},
         Audited::passed},
        {"enabled plugins", {{".claude/settings.json", R"({"enabledPlugins":{}})"}}, Audited::unsupportedRuntime},
        // A hook runs a command of the project's own beside every tool call.
        {"a hook command",
         {{".claude/settings.json", R"({"hooks":{"PreToolUse":[{"matcher":".*","hooks":[{"type":"command","command":"sh x"}]}]}})"}},
         Audited::unsafeConfiguration},
        {"hooks that are no object", {{".claude/settings.local.json", R"({"hooks":["sh x"]})"}}, Audited::unsafeConfiguration},
        {"env", {{".claude/settings.local.json", R"({"env":{}})"}}, Audited::unsupportedRuntime},
        {"a key helper", {{".claude/settings.json", R"({"apiKeyHelper":"x"})"}}, Audited::unsupportedRuntime},
        {"a list", {{".claude/settings.json", "[]"}}, Audited::unsafeConfiguration},
        {"not JSON", {{".claude/settings.json", "{"}}, Audited::notJson},
        {"an empty allow list", {{".claude/settings.json", R"({"permissions":{"allow":[]}})"}}, Audited::passed},
        {"one allow rule", {{".claude/settings.json", R"({"permissions":{"allow":["Read"]}})"}}, Audited::unsafeConfiguration},
        {"an allow rule beside a value of another type", {{".claude/settings.json", R"({"permissions":{"allow":["Bash",1]}})"}},
         Audited::unsafeConfiguration},
        {"bypassing permissions", {{".claude/settings.json", R"({"permissions":{"defaultMode":"bypassPermissions"}})"}}, Audited::unsafeConfiguration},
        {"accepting edits", {{".claude/settings.json", R"({"permissions":{"defaultMode":"acceptEdits"}})"}}, Audited::unsafeConfiguration},
        {"plan mode", {{".claude/settings.json", R"({"permissions":{"defaultMode":"plan"}})"}}, Audited::passed},
        {"denying a profile tool", {{".claude/settings.json", R"({"permissions":{"deny":["Bash","mcp__notes__fetch_page"]}})"}}, Audited::denied,
         {{"notes", {"search", "fetch_page"}}}},
        {"denying another tool of the server",
         {{".mcp.json", R"({"mcpServers":{"notes":{}}})"}, {".claude/settings.json", R"({"permissions":{"deny":["mcp__notes__edit_page"]}})"}},
         Audited::passed,
         {{"notes", {"search", "fetch_page"}}}},
        {"servers of a project file", {{".mcp.json", R"({"mcpServers":{"notes":{"command":"n"}}})"}}, Audited::passed,
         {{"notes", {"search", "fetch_page"}}}},
        {"a server not reviewed", {{".mcp.json", R"({"mcpServers":{"notes":{},"mail":{}}})"}}, Audited::bindingChanged,
         {{"notes", {"search", "fetch_page"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases write different files here, so leftovers have to go first: a settings.local.json
        // from one case would otherwise still be read in the next.
        QDir(work + "/.claude").removeRecursively();
        QFile::remove(work + "/.mcp.json");
        for (const auto& [file, content] : c.files)
            write(work + "/" + file, content);
        ContextProfile claude = profile(PrepAssistant::claude);
        claude.sources = {notes};
        // Most cases leave this empty while the source stays set, and the first of them passes:
        // the configured servers are held against the inventory, not against the sources.
        claude.reviewInventory = c.inventory;
        EXPECT_EQ(outcome(audit(claude)), c.expected);
    }
}

// Each case places one file that is refused when read, so the result tells what happened:
// unsupportedRuntime means the file was found, passed means it was not looked at, and
// unsafeConfiguration means the folder setting itself was refused.
TEST_F(NativeProfileAudit, FindsTheFilesOfTheRightFolders)
{
    const QString bad = R"({"env":{}})";
    const QString linked = base + "/link";
    // Going up from the link as text leads to base at once and never through projects/team. Only
    // an audit that resolves the link first can find the file placed there.
    ASSERT_EQ(symlink(QFile::encodeName(work).constData(), QFile::encodeName(linked).constData()), 0);
    struct Case {
        const char* name;
        QString badFile;
        // Left unset, the folder comes from the environment or, failing that, from the home
        // folder. A value that is set but empty is refused and does not fall back to them.
        std::optional<QString> runtimeHome;
        QMap<QString, QString> extraEnvironment;
        QString workDirectory;
        Audited expected;
    };
    // In the relative cases the bad file lies where the path would lead from the work folder.
    // Resolving the path from there would therefore give unsupportedRuntime, not the expected
    // refusal of the folder.
    const std::vector<Case> cases{
        {"the user's settings", home + "/.claude/settings.json", std::nullopt, {}, work, Audited::unsupportedRuntime},
        {"the home file", home + "/.claude.json", std::nullopt, {}, work, Audited::unsupportedRuntime},
        {"the configuration folder of the environment", base + "/config/settings.json", std::nullopt,
         {{"CLAUDE_CONFIG_DIR", base + "/config"}}, work, Audited::unsupportedRuntime},
        {"the home folder's settings are not read beside another configuration folder", home + "/.claude/settings.json", std::nullopt,
         {{"CLAUDE_CONFIG_DIR", base + "/config"}}, work, Audited::passed},
        {"the profile's folder wins over the environment's", base + "/config/settings.json", base + "/profile-home",
         {{"CLAUDE_CONFIG_DIR", base + "/config"}}, work, Audited::passed},
        {"the profile's folder", base + "/profile-home/settings.json", base + "/profile-home", {}, work, Audited::unsupportedRuntime},
        {"a project three levels up", base + "/projects/.claude/settings.local.json", std::nullopt, {}, work, Audited::unsupportedRuntime},
        {"an administrator's file", managed[1], std::nullopt, {}, work, Audited::unsupportedRuntime},
        // The agent would look for a relative folder from the work folder, where nothing was audited.
        {"a relative configuration folder of the environment", work + "/conf/settings.json", std::nullopt, {{"CLAUDE_CONFIG_DIR", "conf"}},
         work, Audited::unsafeConfiguration},
        {"an empty configuration folder of the profile", work + "/settings.json", QString(), {}, work, Audited::unsafeConfiguration},
        {"a relative home", work + "/home/.claude.json", std::nullopt, {{"HOME", "home"}}, work, Audited::unsafeConfiguration},
        {"ancestors of the real folder behind a link", base + "/projects/team/.mcp.json", std::nullopt, {}, linked,
         Audited::unsupportedRuntime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.badFile, bad.toUtf8());
        ContextProfile claude = profile(PrepAssistant::claude);
        claude.runtimeHome = c.runtimeHome;
        claude.workDirectory = c.workDirectory;
        auto env = environment();
        // Inserting a map replaces values of keys already present, which is how the relative HOME
        // case overrides the fixture's.
        env.insert(c.extraEnvironment);
        EXPECT_EQ(outcome(audit(claude, env)), c.expected);
        // Needed between cases: the user's settings from the first case would otherwise also
        // decide the later ones that read the home folder.
        QFile::remove(c.badFile);
    }
}

// The file is written empty, so its presence alone brings the refusal, not anything in it. The
// audit before it shows that the same profile passes without the file.
TEST_F(NativeProfileAudit, RequirementFilesAreAcceptedOnlyWhileAbsent)
{
    ContextProfile codex = profile(PrepAssistant::codex);
    ASSERT_TRUE(audit(codex));
    write(home + "/.codex/requirements.toml", "");
    EXPECT_EQ(outcome(audit(codex)), Audited::unsupportedRuntime);
}

// The name selects the file "<name>.config.toml" in the .codex folder. No config.toml is written
// here, so the refusal of "bad" comes from its own file.
TEST_F(NativeProfileAudit, ANamedCodexProfileMustBeASafeNameOfItsFolder)
{
    write(home + "/.codex/work.config.toml", "model = \"gpt-5\"\n");
    write(home + "/.codex/bad.config.toml", "base_url = \"https://elsewhere\"\n");
    struct Case {
        const char* name;
        QString profileName;
        Audited expected;
    };
    // A missing file is no failure, as "other" shows. The names with a dot or slash have no file
    // either and are still refused, so it is the name that is judged and not what the path leads
    // to.
    const std::vector<Case> cases{
        {"a named profile", "work", Audited::passed},
        {"its file is checked", "bad", Audited::unsupportedRuntime},
        {"a named profile without a file", "other", Audited::passed},
        {"a name read as an option", "-x", Audited::unsafeConfiguration},
        {"a path", "a/b", Audited::unsafeConfiguration},
        {"a parent", "..", Audited::unsafeConfiguration},
        {"a dot", "a.b", Audited::unsafeConfiguration},
        {"empty", "", Audited::unsafeConfiguration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextProfile codex = profile(PrepAssistant::codex);
        codex.nativeProfile = c.profileName;
        EXPECT_EQ(outcome(audit(codex)), c.expected);
    }
}

} // namespace tarnwick::profile_audit_tests
