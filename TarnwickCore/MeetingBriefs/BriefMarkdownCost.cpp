#include "MeetingBriefs/BriefMarkdownCost.h"

#include "MeetingBriefs/BriefMarkdownLinks.h"

#include <md4c.h>

#include <algorithm>

namespace tarnwick {

namespace {

struct CostWalk {
    BriefMarkdownCost cost;
    int open = 0;
    int openBlocks = 0;
};

} // namespace

namespace {

int longestRunOf(const QString& text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

BriefMarkdownCost BriefMarkdownCost::of(const QString& markdown)
{
    MD_PARSER parser{};
    parser.flags = BriefMarkdownLinks::readerFlags;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* data) {
        auto& walk = *static_cast<CostWalk*>(data);
        walk.cost.blockDepth = std::max(walk.cost.blockDepth, ++walk.openBlocks);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void* data) {
        --static_cast<CostWalk*>(data)->openBlocks;
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE, void*, void* data) {
        auto& walk = *static_cast<CostWalk*>(data);
        ++walk.cost.spans;
        walk.cost.depth = std::max(walk.cost.depth, ++walk.open);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE, void*, void* data) {
        --static_cast<CostWalk*>(data)->open;
        return 0;
    };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    CostWalk walk;
    const QByteArray utf8 = markdown.toUtf8();
    // A parser that gives up (out of memory) is no text to lay out as Markdown.
    walk.cost.longestRun = longestRunOf(markdown);
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &walk) != 0)
        return {.spans = spanLimit + 1, .longestRun = walk.cost.longestRun};
    return walk.cost;
}

} // namespace tarnwick
