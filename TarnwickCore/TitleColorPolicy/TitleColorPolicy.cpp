#include "TitleColorPolicy/TitleColorPolicy.h"

#include "Support/Text.h"

#include <initializer_list>
#include <set>

namespace tarnwick::TitleColorPolicy {

namespace {

QString padded(const QString& text)
{
    return QLatin1Char(' ') + text + QLatin1Char(' ');
}

// A title's match text with its words, computed once per classification.
struct Words {
    QString paddedText;
    std::set<QString> words;

    explicit Words(const QString& matchText)
        : paddedText(padded(matchText))
    {
        for (const auto& word : matchText.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words.insert(word);
    }

    bool anyWord(std::initializer_list<const char*> candidates) const
    {
        for (const char* candidate : candidates) {
            if (words.contains(QString::fromLatin1(candidate)))
                return true;
        }
        return false;
    }

    bool anyPhrase(std::initializer_list<const char*> phrases) const
    {
        for (const char* phrase : phrases) {
            if (containsPhrase(QString::fromLatin1(phrase)))
                return true;
        }
        return false;
    }

    bool containsPhrase(const QString& phraseMatchText) const
    {
        return paddedText.contains(padded(phraseMatchText));
    }
};

QString matchTextOfKey(const QString& key)
{
    return Text::alphanumericRuns(key).join(QLatin1Char(' '));
}

} // namespace

QString key(const QString& title)
{
    const QString collapsed = Text::collapsedWhitespace(Text::folded(title));
    return Text::graphemePrefix(collapsed, maximumKeyLength);
}

QString matchText(const QString& title)
{
    return matchTextOfKey(key(title));
}

std::optional<TitleColorKind> classify(const QString& title)
{
    const QString titleKey = key(title);
    const Words t(matchTextOfKey(titleKey));

    if (t.anyWord({"interview"}) || t.anyPhrase({"candidate debrief", "hiring debrief"}))
        return TitleColorKind::interview;
    if (t.anyWord({"1on1"}) || t.anyPhrase({"1 1", "1 on 1", "one on one", "one to one", "people weekly", "people sync"}))
        return TitleColorKind::people;
    if (t.anyWord({"daily"}))
        return TitleColorKind::daily;
    if (t.anyWord({"standup"}) || t.anyPhrase({"stand up"}))
        return TitleColorKind::work;
    if (t.anyWord({"shipped"}) || t.anyPhrase({"show and tell", "show tell"}))
        return TitleColorKind::celebration;
    if (t.anyWord({"lunch", "mittagspause"}) || t.anyPhrase({"meal break"}))
        return TitleColorKind::lunch;
    if (t.anyWord({"focus", "prep", "preparation"}) || t.anyPhrase({"deep work"}))
        return TitleColorKind::focus;
    if (t.anyPhrase({"eng leads", "engineering leads", "all hands", "dependency sync"})
        || t.anyWord({"leadership", "allhands", "dependencies"}))
        return TitleColorKind::leadership;

    // "Ana / Ben weekly" is a pairing of two people, not a team sync: it
    // decides "no kind" before the work rows can claim the word "sync".
    const bool paired = titleKey.contains(QLatin1Char('/')) || titleKey.contains(QLatin1Char('&')) || t.anyWord({"and"});
    if (paired && (t.anyWord({"weekly", "biweekly", "sync"}) || t.anyPhrase({"bi weekly"})))
        return std::nullopt;

    if (t.anyWord({"sync", "planning", "review", "retro", "retrospective"}))
        return TitleColorKind::work;
    if (t.anyWord({"workshop"}))
        return TitleColorKind::work;
    return std::nullopt;
}

std::optional<TitleColorKind> classify(const QString& title, const TitleColorRules& rules)
{
    const Words t(matchText(title));
    for (const auto kind : allCases<TitleColorKind>()) {
        const auto entry = rules.find(rawText(kind));
        if (entry == rules.end())
            continue;
        for (const auto& line : entry->second.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString phrase = matchText(line);
            if (!phrase.isEmpty() && t.containsPhrase(phrase))
                return kind;
        }
    }
    return classify(title);
}

bool enabled(const QString& source, int selectedCalendarCount, bool useEventColors)
{
    return source == QLatin1String("apple") && selectedCalendarCount > 0 && useEventColors;
}

} // namespace tarnwick::TitleColorPolicy
