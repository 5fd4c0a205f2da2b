#pragma once

// What laying out a piece of brief Markdown costs, read by the same reader
// the brief views render with:
//   if (!BriefMarkdownCost::of(markdown).affordable()) document.setPlainText(markdown);
// A text document lays out each run of emphasis, and each level of it, as a
// format of its own: an answer holding thousands of nested runs in one
// bullet ("**_" 4,900 times) took seconds on the GUI thread. Past the
// limits below a view shows the text as it is written, and breaks a line
// anywhere where a run of text without a space is longer than any word.

#include <QString>

namespace tarnwick {

struct BriefMarkdownCost {
    // Far more than a brief needs (a bold lead and a few links per item,
    // dozens of items), and well under what lays out in 100 ms.
    static constexpr int spanLimit = 600;
    static constexpr int depthLimit = 8;
    // Quotes and lists within each other, the document itself counted: a
    // brief's lists three deep are seven.
    static constexpr int blockDepthLimit = 24;

    // A text layout looks for a word's end before it breaks a word anywhere,
    // each time again: 14,791 characters without a space took a second to
    // lay out at the reading width, Markdown or not. Past this, lines break
    // anywhere (no real word or address is this long).
    static constexpr int runLimit = 200;

    int spans = 0;      // inline spans: emphasis, strong, code, links, images...
    int depth = 0;      // the deepest nesting of spans
    int blockDepth = 0; // the deepest nesting of blocks
    int longestRun = 0; // the most characters in a row without white space

    static BriefMarkdownCost of(const QString& markdown);
    bool affordable() const { return spans <= spanLimit && depth <= depthLimit && blockDepth <= blockDepthLimit; }
    bool breaksAnywhere() const { return longestRun > runLimit; }
};

} // namespace tarnwick
