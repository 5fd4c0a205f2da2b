/*
 * Compares titles made of printable ASCII the way a collator would, without calling one. compare
 * first asks covers whether both titles are within what the weight table can decide, and returns
 * no value otherwise, leaving the caller to order them by other means. Covered titles are walked
 * in step, digit runs by value and other characters by weight.
 */
#include "Support/AsciiTitleOrder.h"

#include <array>
#include <string_view>

namespace tarnwick::AsciiTitleOrder {

namespace {

// The collator's order of the printable characters that are neither digits
// nor letters, space first.
constexpr std::string_view punctuationOrder = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
// The 33 punctuation characters take weights 0 to 32, digits share 33, and letters run from 34 to
// 59.
constexpr int digitWeight = int(punctuationOrder.size());
constexpr int letterBase = digitWeight + 1;
// Within this, a run's value is certain; the collator splits far longer runs.
constexpr qsizetype longestRun = 40;

constexpr std::array<int, 128> weights = [] {
    std::array<int, 128> table{};
    // Characters left at -1, such as control characters, are the ones covers rejects.
    table.fill(-1);
    for (std::size_t i = 0; i < punctuationOrder.size(); ++i)
        table[std::size_t(punctuationOrder[i])] = int(i);
    for (char c = '0'; c <= '9'; ++c)
        table[std::size_t(c)] = digitWeight;
    for (char c = 'a'; c <= 'z'; ++c) {
        // Both cases get one weight, so "Standup" and "standup" compare as equal.
        table[std::size_t(c)] = letterBase + (c - 'a');
        table[std::size_t(c - 'a' + 'A')] = letterBase + (c - 'a');
    }
    return table;
}();

int weight(QChar c)
{
    return c.unicode() < weights.size() ? weights[c.unicode()] : -1;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype runEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

// Runs compare by value: leading zeros do not count.
int compareRuns(QStringView a, QStringView b)
{
    // One digit is kept, so "000" becomes "0" and not an empty run.
    while (a.size() > 1 && a.front() == u'0')
        a = a.sliced(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.sliced(1);
    // Without leading zeros the longer run is the larger number: "007" against "12" is 1 digit
    // against 2, hence -1. Runs of equal length can then be compared as text, with no integer to
    // overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

bool covers(QStringView title)
{
    for (qsizetype i = 0; i < title.size();) {
        if (weight(title[i]) < 0)
            return false;
        if (isDigit(title[i])) {
            const qsizetype end = runEnd(title, i);
            if (end - i > longestRun)
                return false;
            i = end;
        } else {
            ++i;
        }
    }
    return true;
}

std::optional<int> compare(QStringView a, QStringView b)
{
    if (!covers(a) || !covers(b))
        return std::nullopt;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const qsizetype aEnd = runEnd(a, i);
            const qsizetype bEnd = runEnd(b, j);
            if (const int order = compareRuns(a.sliced(i, aEnd - i), b.sliced(j, bEnd - j)); order != 0)
                return order;
            // Equal runs may differ in length, as "07" and "7" do, so each index moves to its own
            // end.
            i = aEnd;
            j = bEnd;
            continue;
        }
        const int aWeight = weight(a[i]);
        const int bWeight = weight(b[j]);
        if (aWeight != bWeight)
            return aWeight < bWeight ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size())
        return 0;
    // The title that ran out first is a prefix of the other in this order and sorts before it.
    return i == a.size() ? -1 : 1;
}

} // namespace tarnwick::AsciiTitleOrder
