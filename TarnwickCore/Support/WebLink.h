#pragma once

#include "Support/Json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwick {

// A link as it was written. Its text is what is compared, stored and shown;
// its parsed form is what is checked and what opens. QUrl rewrites what it
// parses (the host folded to lower case, "%7e" turned into "~", an
// international host into its ASCII form), so the parsed form never stands in
// for the text: two links that differ only in host case stay two links, and
// stored events keep their exact text.
class WebLink {
public:
    // A link when the text parses strictly as a URL (relative ones included).
    // Raw braces and double quotes, which links written in descriptions carry
    // in their queries (a Teams link's `context={"Tid":"…"}`), are
    // percent-encoded for the parse only; the text keeps them.
    static std::optional<WebLink> parse(const QString& text);

    const QString& text() const { return m_text; }
    const QUrl& url() const { return m_url; }

    // The host exactly as the text writes it (letter case kept), without user
    // information and port; empty when the text has no authority.
    QString writtenHost() const;

    bool operator==(const WebLink& other) const { return m_text == other.m_text; }

private:
    WebLink(QString text, QUrl url) : m_text(std::move(text)), m_url(std::move(url)) {}

    QString m_text;
    QUrl m_url; // parsed from m_text, never set apart from it
};

} // namespace tarnwick

namespace tarnwick::json {

// A link travels as its text; a text that does not parse is not a link.
template <>
struct Codec<WebLink> {
    static Value encode(const WebLink& value) { return Codec<QString>::encode(value.text()); }
    static WebLink decode(const Node& node)
    {
        auto link = WebLink::parse(Codec<QString>::decode(node));
        if (!link)
            node.fail(DecodeError::Kind::InvalidValue, "not a valid URL");
        return *std::move(link);
    }
};

} // namespace tarnwick::json
