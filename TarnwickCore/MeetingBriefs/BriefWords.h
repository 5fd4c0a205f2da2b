#pragma once

#include <QStringView>

namespace tarnwick::BriefWords {

// The words of a brief's text: maximal runs of characters that are not
// white space (line breaks included), as every brief limit counts them.
inline qsizetype count(QStringView text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace tarnwick::BriefWords
