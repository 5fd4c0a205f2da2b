#include "Support/TextPool.h"

namespace tarnwick {

QString TextPool::shared(const QString& text)
{
    // A null text stays null, an empty one empty: neither holds characters.
    if (text.isEmpty())
        return text;
    if (const auto found = m_texts.constFind(text); found != m_texts.cend())
        return *found;
    return *m_texts.insert(text);
}

} // namespace tarnwick
