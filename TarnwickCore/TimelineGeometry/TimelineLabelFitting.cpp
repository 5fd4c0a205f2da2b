#include "TimelineGeometry/TimelineLabelFitting.h"

#include "Support/Text.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <vector>

namespace tarnwick::TimelineLabelFitting {

namespace {

constexpr qsizetype maximumCharacters = 512;

QString trimmedOfBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

QString fit(const QString& label, double width, const TextMeasure& measure)
{
    const QString normalized = Text::collapsedWhitespace(label);
    if (!std::isfinite(width) || width <= 0)
        return {};

    // Code-unit offsets of the end of each of the first 512 characters.
    std::vector<qsizetype> ends;
    bool longer = false;
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, normalized);
        qsizetype start = 0;
        for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
            if (next <= start)
                continue;
            if (qsizetype(ends.size()) == maximumCharacters) {
                longer = true;
                break;
            }
            ends.push_back(next);
            start = next;
        }
    }

    if (!longer && measure(normalized) <= width)
        return normalized;
    const QString period = QStringLiteral(".");
    if (measure(period) > width)
        return {};

    const auto candidate = [&](qsizetype count) {
        const qsizetype length = count == 0 ? 0 : ends[size_t(count - 1)];
        return trimmedOfBlanks(QStringView(normalized).first(length)) + period;
    };
    qsizetype lo = 0;
    qsizetype hi = qsizetype(ends.size());
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (measure(candidate(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

} // namespace tarnwick::TimelineLabelFitting
