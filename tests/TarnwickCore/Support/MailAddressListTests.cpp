/*
 * Checks that MailAddressList::parse turns the text of an address header into mailboxes, in the
 * order they are written. One table covers quoting, comments, groups, encoded words, folding and
 * broken input. Items without a usable address are dropped and their neighbours kept, so parse has
 * no failure result to test.
 */
#include "Support/MailAddressList.h"

#include <gtest/gtest.h>

namespace tarnwick {

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace that
// encloses MailAddressList and not move into the unnamed one below. It makes a failed comparison
// show names and addresses.
void PrintTo(const MailAddressList::Mailbox& mailbox, std::ostream* out)
{
    *out << '{' << mailbox.name.toStdString() << " | " << mailbox.address.toStdString() << '}';
}

namespace {

using Mailbox = MailAddressList::Mailbox;

TEST(MailAddressList, ReadsTheMailboxesOfEveryFormOfAnAddressList)
{
    struct Case {
        const char* form;
        const char* list;
        // One entry for each address found. The name is empty when the text gives none, and an
        // empty vector means that nothing in the list was an address.
        std::vector<Mailbox> mailboxes;
    };
    // White space between two adjacent encoded words is dropped, so the space in "René Müller"
    // comes from the "_" in the second word. Beside a plain word the space counts, as in "Jo Doe".
    // In the nested comment row the comment before the address becomes the name, while (x) and (y)
    // inside the address vanish.
    const Case cases[] = {
        {"bare addresses", "jo@example.com,  ann@example.org ", {{"", "jo@example.com"}, {"", "ann@example.org"}}},
        {"a comment after a bare address is its name", "bob@alias.example (Bob)", {{"Bob", "bob@alias.example"}}},
        {"nested comments and comments inside the address", "(work (main)) jo(x)@(y)example.com",
            {{"work (main)", "jo@example.com"}}},
        {"a group gives its members", "Team: t1@x.example, t2@y.example;, solo@example.com",
            {{"", "t1@x.example"}, {"", "t2@y.example"}, {"", "solo@example.com"}}},
        {"an empty group gives none", "Undisclosed recipients:;, <angle@example.com>", {{"", "angle@example.com"}}},
        {"a group left open runs to the end", "Team: a@example.com, \"Lee, B\" <b@example.com>",
            {{"", "a@example.com"}, {"Lee, B", "b@example.com"}}},
        {"quoted names keep commas, colons and escaped quotes",
            "\"Doe, Jo\" <jo@example.com>, \"Ops: \\\"night\\\"\" <ops@example.com>",
            {{"Doe, Jo", "jo@example.com"}, {"Ops: \"night\"", "ops@example.com"}}},
        {"an unquoted name of several words", "Jo  van\tDoe <jo@example.com>", {{"Jo van Doe", "jo@example.com"}}},
        {"encoded words, base64 and Q, adjacent ones joined",
            "=?UTF-8?B?SsO2cmc=?= <jorg@example.com>, =?iso-8859-1?q?Ren=E9?= =?UTF-8?Q?_M=C3=BCller?= <rm@example.com>",
            {{"J\u00f6rg", "jorg@example.com"}, {"Ren\u00e9 M\u00fcller", "rm@example.com"}}},
        {"an encoded word beside a plain one keeps its space, a bad one stays as written",
            "=?utf-8?q?Jo?= Doe <jo@example.com>, =?x-unknown?q?Zed?= <z@example.com>",
            {{"Jo Doe", "jo@example.com"}, {"=?x-unknown?q?Zed?=", "z@example.com"}}},
        {"an encoded word inside quotes is not one (RFC 2047 5)", "\"=?utf-8?q?Jo?=\" <jo@example.com>",
            {{"=?utf-8?q?Jo?=", "jo@example.com"}}},
        {"an obsolete route is dropped", "Jo <@relay.example,@hop.example:jo@example.com>", {{"Jo", "jo@example.com"}}},
        {"a quoted local part and a domain literal", "\"jo doe\"@example.com, ops@[192.0.2.1]",
            {{"", "\"jo doe\"@example.com"}, {"", "ops@[192.0.2.1]"}}},
        {"obsolete spaces around dots and at", "jo . doe @ example . com", {{"", "jo.doe@example.com"}}},
        {"folded over lines", "Jo\r\n Doe\r\n <jo@example.com>", {{"Jo Doe", "jo@example.com"}}},
        {"stray words before a bare address", "Jo Doe jo@example.com", {{"Jo Doe", "jo@example.com"}}},
        {"an unclosed angle bracket runs to the end", "Jo <jo@example.com", {{"Jo", "jo@example.com"}}},
        {"items without an address give nothing", "<>, Jo, , @example.com, jo@, ;", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        // The vectors are compared whole, so a surplus, lost or reordered mailbox fails too.
        EXPECT_EQ(MailAddressList::parse(QString::fromUtf8(c.list)), c.mailboxes) << c.form;
    }
}

} // namespace
} // namespace tarnwick
