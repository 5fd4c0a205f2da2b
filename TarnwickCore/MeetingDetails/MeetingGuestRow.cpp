#include "MeetingDetails/MeetingGuestRow.h"

#include "DomainModel/AttendeeSummary.h"
#include "Support/Text.h"

#include <set>

namespace tarnwick {

namespace {

const QLatin1String unnamedPlaceholder("Unnamed participant");

bool separatesWords(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85)
        || c == QChar(0x2028) || c == QChar(0x2029);
}

QString capitalizedWord(const QString& word)
{
    const QString first = Text::graphemePrefix(word, 1);
    return first.toUpper() + word.mid(first.size()).toLower();
}

// Each word's first character upper-cased and the rest lower-cased; the
// blanks and line breaks between words stay as they are.
QString capitalizedWords(const QString& text)
{
    QString result;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        const bool separator = separatesWords(text[i]);
        while (end < text.size() && separatesWords(text[end]) == separator)
            ++end;
        const QString run = text.sliced(i, end - i);
        result += separator ? run : capitalizedWord(run);
        i = end;
    }
    return result;
}

QString tidied(QString text)
{
    text.replace(u'.', u' ').replace(u'_', u' ');
    return capitalizedWords(text);
}

QString firstPieceBeforeAt(const QString& text)
{
    const QStringList pieces = text.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString anonymous(qsizetype position)
{
    return QStringLiteral("anonymous:") + QString::number(position);
}

} // namespace

QString MeetingGuestRow::displayName() const
{
    if (person.isCurrentUser.value_or(false))
        return QStringLiteral("You");
    return readableName(person);
}

QString MeetingGuestRow::readableName(const Attendee& person)
{
    const QString name = person.name.trimmed();
    const QString email = person.email.value_or(QString()).trimmed();
    const QString local = firstPieceBeforeAt(email);

    // The sources name a guest they know nothing of with the placeholder: it
    // is no name of the guest's own.
    const bool unnamed = name.isEmpty() || name == unnamedPlaceholder;
    if (!local.isEmpty()
        && (unnamed || name.compare(email, Qt::CaseInsensitive) == 0 || name.compare(local, Qt::CaseInsensitive) == 0))
        return tidied(local);
    if (name.contains(u'@')) {
        const QString piece = firstPieceBeforeAt(name);
        return tidied(piece.isEmpty() ? name : piece);
    }
    if (name == name.toLower())
        return capitalizedWords(name);
    return name;
}

QString MeetingGuestRow::initials(const Attendee& person)
{
    const QString name = readableName(person);
    if (name == unnamedPlaceholder)
        return {};
    return Attendee{.name = name}.initials();
}

std::vector<MeetingGuestRow> MeetingGuestRow::make(const QList<Attendee>& guests)
{
    const AttendeeSummary summary(guests);

    std::set<QString> memberKeys;
    for (const auto& group : summary.groups()) {
        for (const auto& member : group.members.value_or(QList<Attendee>{})) {
            if (const auto key = member.identityKey())
                memberKeys.insert(*key);
        }
    }

    std::vector<MeetingGuestRow> rows;
    for (qsizetype p = 0; p < summary.people().size(); ++p) {
        const Attendee& person = summary.people()[p];
        const auto key = person.identityKey();
        // Listed under its group instead.
        if (key && memberKeys.contains(*key))
            continue;
        rows.push_back(MeetingGuestRow{.id = QStringLiteral("person:") + key.value_or(anonymous(p)), .person = person});
    }

    for (qsizetype g = 0; g < summary.groups().size(); ++g) {
        const Attendee& group = summary.groups()[g];
        const QString groupID = QStringLiteral("group:") + group.identityKey().value_or(anonymous(g));
        rows.push_back(MeetingGuestRow{.id = groupID, .person = group});
        if (!group.members)
            continue;
        std::set<QString> seen;
        for (qsizetype m = 0; m < group.members->size(); ++m) {
            const Attendee& member = (*group.members)[m];
            const auto key = member.identityKey();
            if (key && !seen.insert(*key).second)
                continue;
            rows.push_back(MeetingGuestRow{
                .id = groupID + u'/' + key.value_or(anonymous(m)),
                .person = member,
                .nested = true,
            });
        }
    }
    return rows;
}

} // namespace tarnwick
