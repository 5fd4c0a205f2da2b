/*
 * Decides from a file's name whether it goes with an event, and formats the text taken from it. An
 * event is first reduced to two key sets, which can then be tested against one file name after
 * another. Names and titles pass through the same normalisation as the file name, so both sides
 * must keep using it. No state is kept between calls.
 */
#include "MeetingBriefs/LocalNotesMatch.h"

#include "MeetingBriefs/BriefTemplate.h"
#include "Support/Text.h"

namespace tarnwick::LocalNotesMatch {

namespace {

// The name and extension of a file name; a leading dot starts a hidden
// name, not an extension.
std::pair<QString, QString> notesNameParts(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0). Only the last dot splits, so "plan.v2.md"
    // gives "plan.v2" and "md".
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

QString notesAddressKey(const QString& text)
{
    return Text::lowerPosix(Text::trimmed(text));
}

} // namespace

QString normalizedMatchKey(const QString& text)
{
    return Text::alphanumericRuns(Text::folded(text)).join(QLatin1Char(' '));
}

QString sanitizedFileLabel(const QString& text)
{
    QString label;
    label.reserve(text.size());
    // Walks whole code points, so a character stored as a surrogate pair is judged by its own
    // category.
    for (const char32_t scalar : text.toUcs4()) {
        const auto category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format || scalar == U'[' || scalar == U']')
            continue;
        label.append(QString::fromUcs4(&scalar, 1));
    }
    return label;
}

Keys keys(const Event& event)
{
    Keys keys;
    // 1. Names of two or more words, then the title.
    if (event.attendees) {
        for (const Attendee& attendee : *event.attendees) {
            const QString key = normalizedMatchKey(attendee.name);
            // Words are counted after normalisation, so "O'Neil" becomes "o neil" and passes as
            // two.
            if (key.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 2)
                keys.names.insert(key);
        }
    }
    // A one-word title is accepted, unlike a one-word name. An empty key must stay out, since a
    // file such as "---.md" also normalises to nothing and would match.
    if (const QString title = normalizedMatchKey(event.title); !title.isEmpty())
        keys.names.insert(title);
    // 2. Addresses as written, trimmed and in lower case.
    if (event.attendees) {
        for (const Attendee& attendee : *event.attendees) {
            if (!attendee.email)
                continue;
            if (const QString address = notesAddressKey(*attendee.email); !address.isEmpty())
                keys.addresses.insert(address);
        }
    }
    return keys;
}

bool matches(const Keys& keys, const QString& fileName)
{
    const auto [name, extension] = notesNameParts(fileName);
    if (Text::lowerPosix(extension) != QLatin1String("md"))
        return false;
    return keys.names.contains(normalizedMatchKey(name)) || keys.addresses.contains(Text::lowerPosix(name));
}

QString excerpt(const QString& fileName, const QString& text)
{
    // Cleaning comes before cutting, so removed characters don't use up the label's limit.
    return QStringLiteral("Matched local file: ") + Text::graphemePrefix(sanitizedFileLabel(fileName), fileLabelCharacters)
        + QLatin1Char('\n') + BriefTemplate::trimParagraphs(text, excerptCharacters);
}

} // namespace tarnwick::LocalNotesMatch
