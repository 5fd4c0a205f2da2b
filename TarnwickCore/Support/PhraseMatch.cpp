#include "Support/PhraseMatch.h"

namespace tarnwick {

PhrasePattern::PhrasePattern(const QString& phrase)
    : m_phrase(phrase)
    , m_expression(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(phrase)
                   + QStringLiteral("(?![\\p{L}\\p{N}])"))
{
    m_expression.optimize();
}

} // namespace tarnwick
