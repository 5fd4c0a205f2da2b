/*
 * Fills two tables on demand, one emptied whenever the rules passed in differ from the last ones,
 * the other keyed by title alone.
 */
#include "TitleColorPolicy/TitleKindMemo.h"

#include "TitleColorPolicy/TitleColorCacheKey.h"

namespace tarnwick {

std::optional<TitleColorKind> TitleKindMemo::kind(const QString& title, const TitleColorRules& rules)
{
    if (rules != m_rules) {
        m_kinds.clear();
        m_rules = rules;
    }
    if (const auto found = m_kinds.constFind(title); found != m_kinds.constEnd())
        return *found;
    if (m_kinds.size() >= maximumTitles)
        m_kinds.clear();
    // A title without a kind is stored too, so it is not classified again.
    const std::optional<TitleColorKind> result = TitleColorPolicy::classify(title, rules);
    m_kinds.insert(title, result);
    return result;
}

const QString& TitleKindMemo::savedKey(const QString& title)
{
    if (const auto found = m_savedKeys.constFind(title); found != m_savedKeys.constEnd())
        return *found;
    if (m_savedKeys.size() >= maximumTitles)
        m_savedKeys.clear();
    // The reference points into the table, so copy it before another savedKey call inserts or
    // clears.
    return *m_savedKeys.insert(title, titleColorCacheKey(title));
}

} // namespace tarnwick
