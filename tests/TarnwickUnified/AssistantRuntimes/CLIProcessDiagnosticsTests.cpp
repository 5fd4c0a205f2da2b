/*
 * Checks how the text and exit status of a CLI run become one sentence for the user, and how a
 * status text becomes a sign-in mode. Both tests walk a table through static calls, so the rows
 * share no state and their order in the table does not matter. A failing row prints its input
 * text, which tells the rows apart.
 */
#include "AssistantRuntimes/CLIProcessDiagnostics.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const char* const signInSentence = "CLI authentication unavailable; sign in from a terminal";
const char* const usageSentence = "CLI usage limit reached; check your assistant account and retry later";
const char* const optionsSentence = "CLI options are incompatible; update the assistant CLI and check availability";

} // namespace

// Several rows pin which group wins when a text could fit more than one: "quota exceeded;
// unauthorized" must ask for sign-in, and "enterprise policy: 429" must name the policy, not the
// usage limit. "retry after 4291 ms" expects the usage sentence although 429 is there only as part
// of a longer number.
TEST(CLIProcessDiagnostics, ThePhraseGroupsDecideInOrder)
{
    struct Case {
        const char* text;
        std::int32_t exitCode;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"rate limit exceeded", 0, ""},
        {"Error: Not Logged In", 1, signInSentence},
        {"please run /login", 1, signInSentence},
        {"HTTP 401", 2, signInSentence},
        {"authentication failed", 1, signInSentence},
        {"quota exceeded; unauthorized", 1, signInSentence},
        {"enterprise policy: 429", 1, "Blocked by enterprise policy"},
        {"request blocked by enterprise admin", 1, "Blocked by enterprise policy"},
        {"retry after 4291 ms", 1, usageSentence},
        {"Usage limit reached", 1, usageSentence},
        {"error: unexpected argument '--foo'", 2, optionsSentence},
        {"Unknown option --json-schema", 2, optionsSentence},
        {"unrecognized subcommand", 2, optionsSentence},
        {"unknown field `model`", 2, optionsSentence},
        {"", 1, "CLI exited with status 1"},
        {"", 137, "CLI exited with status 137"},
        {"segmentation fault", -1, "CLI exited with status -1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLIProcessDiagnostics::diagnostic(QString::fromUtf8(c.text), c.exitCode), QString::fromUtf8(c.diagnostic)) << c.text;
}

// The ChatGPT sentence must be the whole text, apart from case and surrounding blanks, so "(plus
// plan)" after it gives no mode. The API key sentence has to match at the beginning only, because
// a masked key may follow it.
TEST(CLIProcessDiagnostics, SignInModesComeFromTheWholeStatusOrItsBeginning)
{
    struct Case {
        const char* text;
        std::optional<QString> mode;
    };
    const Case cases[] = {
        {"Logged in using ChatGPT\n", QStringLiteral("chatgpt")},
        {"  LOGGED IN USING CHATGPT  ", QStringLiteral("chatgpt")},
        {"Logged in using ChatGPT (plus plan)\n", std::nullopt},
        {"Logged in using an API key - sk-proj-***abcd\n", QStringLiteral("api")},
        {"logged in using an api key", QStringLiteral("api")},
        {"not logged in", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLIProcessDiagnostics::authenticationMode(QString::fromUtf8(c.text)), c.mode) << c.text;
}
