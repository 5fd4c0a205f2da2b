#include "Support/PhraseMatch.h"

namespace tarnwick {

PhrasePattern::PhrasePattern(const QString& phrase) : PhrasePattern(QStringList{phrase}) {}

PhrasePattern::PhrasePattern(const QStringList& phrases)
{
    if (phrases.isEmpty())
        return;
    QStringList escaped;
    escaped.reserve(phrases.size());
    for (const QString& phrase : phrases)
        escaped.push_back(QRegularExpression::escape(phrase));
    // A phrase whose neighbour is a letter gives way to the next alternative
    // at the same place, so the list finds what any one phrase would.
    m_expression.emplace(QStringLiteral("(?<![\\p{L}\\p{N}])(?:") + escaped.join(QLatin1Char('|'))
        + QStringLiteral(")(?![\\p{L}\\p{N}])"));
    m_expression->optimize();
}

} // namespace tarnwick
