/*
 * Finds the one word of a full name fit for a greeting, or gives nothing. firstName() first
 * refuses text that cannot be a person's name, then has givenName() pick a word, and last tests
 * that word by itself, since a passable full name can still yield a poor one.
 */
#include "AppModel/FirstName.h"

#include "Support/Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnwick {

namespace {

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Honorifics a name may start with; the given name follows them.
bool isHonorific(const QString& word)
{
    static const QStringList honorifics{"dr", "mr", "mrs", "ms", "mx", "miss", "prof", "sir", "dame"};
    // "Dr." and "DR" both become "dr"; one final dot is dropped, no more.
    QString bare = Text::lowerPosix(word);
    if (bare.endsWith(QLatin1Char('.')))
        bare.chop(1);
    return honorifics.contains(bare);
}

// Name components as a person-name parser would give the given name: "Family,
// Given" puts it after the comma, otherwise it is the first word after any
// honorific.
std::optional<QString> givenName(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // "Smith, Dr. Anna Maria" becomes "Dr. Anna Maria" and then "Anna". "Smith," leaves no words
    // and so no name.
    const auto comma = name.indexOf(QLatin1Char(','));
    const QString ordered = comma >= 0 ? name.mid(comma + 1) : name;
    auto words = Text::trimmed(ordered).split(blanks, Qt::SkipEmptyParts);
    // The last word is never removed, so a name that is just "Miss" stays "Miss".
    while (words.size() > 1 && isHonorific(words.first()))
        words.removeFirst();
    if (words.isEmpty())
        return std::nullopt;
    return words.first();
}

// Accepts both the straight and the curly apostrophe; digits and dots are refused.
bool isNameCharacter(QChar c)
{
    return c.isLetter() || c.isMark() || c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('\'') || c == QChar(0x2019);
}

} // namespace

std::optional<QString> firstName(const std::optional<QString>& fullName)
{
    if (!fullName)
        return std::nullopt;
    const QString trimmed = Text::trimmed(*fullName);
    if (trimmed.isEmpty() || Text::graphemeCount(trimmed) > 160 || trimmed.contains(QLatin1Char('@')) || hasControlCharacter(trimmed))
        return std::nullopt;

    const auto given = givenName(trimmed);
    if (!given)
        return std::nullopt;
    const QString name = Text::trimmed(*given);
    if (name.isEmpty())
        return std::nullopt;
    // The letter test refuses a word such as "-", which consists of allowed characters only.
    if (!std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }) || !std::all_of(name.begin(), name.end(), isNameCharacter))
        return std::nullopt;

    static const QStringList placeholders{"admin", "administrator", "guest", "user", "unknown", "unnamed"};
    // The whole word must match: "Guest" is refused, "Guestina" is not.
    if (placeholders.contains(Text::lowerPosix(name)))
        return std::nullopt;
    return name;
}

} // namespace tarnwick
