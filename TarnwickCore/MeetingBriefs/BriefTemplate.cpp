#include "MeetingBriefs/BriefTemplate.h"

#include "Support/Text.h"

namespace tarnwick::BriefTemplate {

namespace {

constexpr int maximumDepth = 8;

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char('.') || c.category() == QChar::Punctuation_Connector;
}

// The name of "{{name}}" starting at `at` + `offset`, and where the tag ends.
struct Tag {
    QString name;
    qsizetype end = -1;
};

Tag readTag(const QString& text, qsizetype nameStart)
{
    qsizetype i = nameStart;
    while (i < text.size() && isNameCharacter(text[i]))
        ++i;
    if (i == nameStart || !QStringView(text).mid(i).startsWith(QLatin1String("}}")))
        return {};
    return {text.mid(nameStart, i - nameStart), i + 2};
}

bool isSet(const QString& name, const Values& values, const Lists& lists)
{
    if (const auto it = values.find(name); it != values.end() && !it->second.isEmpty())
        return true;
    const auto list = lists.find(name);
    return list != lists.end() && !list->second.empty();
}

QString renderAt(const QString& text, const Values& values, const Lists& lists, int depth)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), i);
        if (open < 0) {
            out.append(QStringView(text).mid(i));
            break;
        }
        out.append(QStringView(text).mid(i, open - i));
        const qsizetype afterBraces = open + 2;
        const QChar marker = afterBraces < text.size() ? text[afterBraces] : QChar();

        // A section, when its closing tag of the same name follows.
        if ((marker == QLatin1Char('#') || marker == QLatin1Char('^')) && depth < maximumDepth) {
            const Tag tag = readTag(text, afterBraces + 1);
            if (tag.end >= 0) {
                const QString closing = QStringLiteral("{{/") + tag.name + QStringLiteral("}}");
                const qsizetype close = text.indexOf(closing, tag.end);
                if (close >= 0) {
                    const QString inner = text.mid(tag.end, close - tag.end);
                    const bool set = isSet(tag.name, values, lists);
                    if (marker == QLatin1Char('^')) {
                        if (!set)
                            out.append(renderAt(inner, values, lists, depth + 1));
                    } else if (const auto list = lists.find(tag.name); list != lists.end()) {
                        // Each item sees the values with its own entries on top, and no lists.
                        for (const auto& item : list->second) {
                            Values merged = item;
                            merged.insert(values.begin(), values.end());
                            out.append(renderAt(inner, merged, {}, depth + 1));
                        }
                    } else if (set) {
                        out.append(renderAt(inner, values, lists, depth + 1));
                    }
                    i = close + closing.size();
                    continue;
                }
                // Unclosed: the tag is text, and so is not a variable either.
                out.append(QStringView(text).mid(open, tag.end - open));
                i = tag.end;
                continue;
            }
        }
        // A variable; its value goes in as it is.
        const Tag variable = readTag(text, afterBraces);
        if (variable.end >= 0) {
            if (const auto it = values.find(variable.name); it != values.end())
                out.append(it->second);
            i = variable.end;
            continue;
        }
        out.append(text[open]);
        i = open + 1;
    }
    return out;
}

} // namespace

QString render(const QString& text, const Values& values, const Lists& lists)
{
    return renderAt(text, values, lists, 0);
}

QString trimParagraphs(const QString& text, qsizetype maxCharacters)
{
    // 1. Paragraphs, split at every blank line.
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    // 2. Whole paragraphs while they fit, each counted with a separator.
    QString result;
    qsizetype length = 0;
    for (const auto& paragraph : paragraphs) {
        const qsizetype count = Text::graphemeCount(paragraph);
        if (length + count + 2 > maxCharacters)
            return result;
        if (!result.isEmpty()) {
            result += QStringLiteral("\n\n");
            length += 2;
        }
        result += paragraph;
        length += count;
    }
    // 3. Everything fitted.
    return result;
}

} // namespace tarnwick::BriefTemplate
