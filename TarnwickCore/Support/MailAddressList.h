#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace tarnwick {

// The mailboxes of an RFC 5322 address list, as mail identities and headers
// write them: `"Doe, Jo" <jo@example.com>, bob@alias.example (Bob),
// Team: t1@example.org, t2@example.org;`. Groups give their members, comments
// and folding white space are dropped (a comment after a bare address is its
// name, as mail programs read it), quoted names keep their commas, display
// names have their RFC 2047 encoded words decoded, and an obsolete route in
// angle brackets is dropped. Lenient where writers are: a missing closing
// bracket, quote or semicolon ends at the end of the text, and a bare
// address with stray words before it is read as the address. Any thread.
struct MailAddressList {
    struct Mailbox {
        QString name;    // empty: the list gives none
        QString address; // the addr-spec without comments and white space; always holds an "@"
        bool operator==(const Mailbox&) const = default;
    };

    // Items that hold no address (`Undisclosed recipients:;`, `<>`, a bare
    // word) give nothing.
    static std::vector<Mailbox> parse(QStringView list);
};

} // namespace tarnwick
