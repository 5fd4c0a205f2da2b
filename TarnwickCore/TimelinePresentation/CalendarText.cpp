#include "TimelinePresentation/CalendarText.h"

#include "Support/Text.h"

#include <QStringList>

namespace tarnwick::CalendarText {

namespace {

bool trimmedAtCut(const QString& grapheme)
{
    if (grapheme.size() == 1 && grapheme.front().isSpace())
        return true;
    return grapheme == QLatin1String(".") || grapheme == QLatin1String(",") || grapheme == QLatin1String(";")
        || grapheme == QLatin1String(":") || grapheme == QStringLiteral("…");
}

} // namespace

QString shortened(const QString& text, int limit)
{
    if (limit < 1)
        return {};
    const QString joined = Text::collapsedWhitespace(text);
    QStringList characters = Text::graphemes(joined);
    if (characters.size() <= limit)
        return joined;
    if (limit == 1)
        return QStringLiteral("…");

    const QString next = characters.at(limit - 1);
    characters = characters.mid(0, limit - 1);
    if (next != QLatin1String(" ")) {
        // The cut falls inside a word: go back to the last space, if any.
        const qsizetype space = characters.lastIndexOf(QStringLiteral(" "));
        if (space >= 0)
            characters = characters.mid(0, space);
    }
    while (!characters.isEmpty() && trimmedAtCut(characters.back()))
        characters.removeLast();
    while (!characters.isEmpty() && trimmedAtCut(characters.front()))
        characters.removeFirst();
    return characters.join(QString()) + QStringLiteral("…");
}

} // namespace tarnwick::CalendarText
