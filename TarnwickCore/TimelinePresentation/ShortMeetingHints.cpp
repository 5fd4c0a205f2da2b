/*
 * Decides whether a block can show its own title, cuts the text for a label beside it and finds
 * that label a free spot. The cuts count grapheme clusters through one shared helper, while the
 * fit tests work only on the sizes passed in. The placer keeps state between calls: a placed
 * rectangle joins its obstacles, so earlier meetings take room from later ones and the order of
 * calls shapes the result.
 */
#include "TimelinePresentation/ShortMeetingHints.h"

#include "Support/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace tarnwick::ShortMeetingHints {

namespace {

// UTF-16 offsets of the ends of the first `limit` user-perceived characters.
std::vector<qsizetype> graphemeEnds(const QString& text, qsizetype limit)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1 && qsizetype(ends.size()) < limit;
         next = finder.toNextBoundary()) {
        if (next > start)
            ends.push_back(next);
        start = next;
    }
    return ends;
}

} // namespace

QString hintTitle(const QString& title)
{
    // Counting stops at 19: that is all the decision needs.
    const std::vector<qsizetype> ends = graphemeEnds(title, 19);
    // A title of 18 characters stays whole, since 17 and the ellipsis would be no shorter. From 19
    // on, ends[16] is the end of the 17th character.
    if (ends.size() < 19)
        return title;
    return title.left(ends[16]) + QStringLiteral("\u2026");
}

QString titleSample(const QString& title, int count)
{
    const QString collapsed = Text::collapsedWhitespace(title);
    const std::vector<qsizetype> ends = graphemeEnds(collapsed, count);
    return ends.empty() ? QString() : collapsed.left(ends.back());
}

bool nativeTitleFits(const QRectF& block, int clippedEdges, double lineHeight, double scale)
{
    const double s = scale;
    // At scale 1 a block 35 wide with one clipped edge leaves 35 - 12 - 9 = 14 and just passes;
    // with two it leaves 5 and fails.
    const double available = block.width() - 12 * s - 9 * s * clippedEdges;
    return available >= 14 * s && block.height() >= 2 * s + lineHeight;
}

bool layeredTitleFits(const QRectF& block, double availableWidth, double sampleWidth, bool sampleEmpty, double scale)
{
    const double s = scale;
    if (block.height() < 10 * s || sampleEmpty)
        return false;
    if (!std::isfinite(availableWidth) || availableWidth <= 0)
        return false;
    // The fade stops growing at a width of 40 × scale: at scale 1, a width of 30 loses 9 and
    // leaves 21, while 50 loses 12 and leaves 38.
    return availableWidth - std::min(12 * s, 0.3 * availableWidth) >= sampleWidth;
}

Placer::Placer(double plotWidth, double scale, std::vector<QRectF> obstacles, double highestTop)
    : m_plotWidth(plotWidth)
    , m_scale(scale)
    , m_highestTop(highestTop)
    , m_obstacles(std::move(obstacles))
{
}

bool Placer::accepts(const QRectF& hint, const QRectF& block, const std::vector<QRectF>& own) const
{
    const double s = m_scale;
    if (hint.left() < 0 || hint.right() > m_plotWidth)
        return false;
    const QRectF room = hint.adjusted(-3 * s, -2 * s, 3 * s, 2 * s);
    return std::none_of(m_obstacles.begin(), m_obstacles.end(), [&](const QRectF& obstacle) {
        // Exempt tiles are found by comparing rectangles, so they must be passed with the
        // coordinates they have among the obstacles. Without the exemption a hint would be refused
        // because of its own block, which it overlaps.
        return obstacle != block && std::find(own.begin(), own.end(), obstacle) == own.end()
            && room.intersects(obstacle);
    });
}

std::optional<ShortMeetingHint> Placer::place(const QString& id, const QString& title, const QRectF& block,
    const Measure& measure, const std::vector<QRectF>& own)
{
    const double s = m_scale;
    const QString shown = hintTitle(title);
    const double width = std::min(64 * s, measure(shown)) + 13 * s;
    const double height = 26 * s;
    const double y = std::max(block.center().y() - 13 * s, m_highestTop);
    // The hint overlaps its block by 2 × scale so the connector touches it.
    for (const bool right : {true, false}) {
        const double x = right ? block.right() - 2 * s : block.left() - width + 2 * s;
        const QRectF rect(x, y, width, height);
        if (!accepts(rect, block, own))
            continue;
        // Recorded only on success, so a meeting that gets no hint takes no room from the next.
        m_obstacles.push_back(rect);
        return ShortMeetingHint{.id = id, .title = shown, .rect = rect, .right = right};
    }
    return std::nullopt;
}

} // namespace tarnwick::ShortMeetingHints
