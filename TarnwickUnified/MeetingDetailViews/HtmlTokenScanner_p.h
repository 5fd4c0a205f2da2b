#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

struct HtmlToken {
    qsizetype start = 0;
    qsizetype end = 0; // one past the last character

    bool operator==(const HtmlToken&) const = default;
};

// Finds the tokens of a description's HTML, first to last: a comment "<!--"
// up to the next "-->" (or to the end when unterminated), or a tag "<",
// optional "/", an ASCII letter, then anything up to the first ">" outside
// single or double quotes. These are the matches of
//   <!--[\s\S]*?(?:-->|$)|</?[A-Za-z](?:[^'">]|"[^"]*"|'[^']*')*>
// found by hand: a backtracking engine retries every unclosed tag to the end
// of the text, quadratic on hostile input. Here a tag that fails remembers the
// quotes it crossed, and the next special character is looked up, not
// searched, so the whole scan is linear.
class HtmlTokenScanner {
public:
    explicit HtmlTokenScanner(const QString& text);

    std::optional<HtmlToken> next();

private:
    std::optional<qsizetype> tagEnd(qsizetype open);

    const QString& m_text;
    const qsizetype m_size;
    qsizetype m_position = 0;
    std::vector<qsizetype> m_nextSpecial;   // first ">", '"' or "'" at or after each position
    std::vector<qsizetype> m_nextSameQuote; // for a quote: the next quote of its kind
    std::vector<bool> m_failingQuote;       // opening this quote outside quotes ends in no tag
    std::vector<qsizetype> m_crossed;
};

} // namespace tarnwick
