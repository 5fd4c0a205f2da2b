#include "PreparationContract/MeetingEvidenceEnvelope.h"

#include "Support/Iso8601.h"
#include "Support/Text.h"

#include <QXmlStreamReader>

namespace tarnwick {

namespace {

bool pathIs(const QStringList& path, std::initializer_list<const char*> names)
{
    if (path.size() != qsizetype(names.size()))
        return false;
    qsizetype i = 0;
    for (const char* name : names) {
        if (path[i++] != QLatin1String(name))
            return false;
    }
    return true;
}

} // namespace

bool MeetingEvidenceEnvelope::inMeeting() const
{
    return path.size() >= 4 && path[0] == u"response" && path[1] == u"meetings_data" && path[2] == u"meeting";
}

std::optional<MeetingEvidenceEnvelope> MeetingEvidenceEnvelope::parse(const QString& text)
{
    // 1. It must name the meetings list.
    if (!text.contains(QLatin1String("<meetings_data")))
        return std::nullopt;
    // 2. No declarations, in any letter case.
    if (text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) || text.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
        return std::nullopt;
    // 3. Read it inside a root element. The reader resolves nothing external;
    // a document type that slips past the check above is refused as well.
    const QString document = QStringLiteral("<response>") + text + QStringLiteral("</response>");
    QXmlStreamReader reader(document.toUtf8());
    MeetingEvidenceEnvelope envelope;
    while (!reader.atEnd() && !envelope.invalid) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            envelope.startElement(reader.name().toString(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            envelope.characters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            envelope.endElement();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            envelope.invalid = true;
            break;
        default:
            break;
        }
    }
    // 4. Only a complete, valid reading counts.
    if (envelope.invalid || reader.hasError())
        return std::nullopt;
    return envelope;
}

void MeetingEvidenceEnvelope::adoptAccount(const QString& text)
{
    // 1. Trimmed and lower case.
    const QString value = Text::lowerPosix(Text::trimmed(text));
    // 2. An address-like text without white space.
    bool acceptable = value.contains(QLatin1Char('@')) && value.size() <= 320;
    for (const QChar c : value) {
        if (c.isSpace())
            acceptable = false;
    }
    if (!acceptable) {
        invalid = true;
        return;
    }
    // 3. Two different accounts make the envelope invalid.
    if (account && *account != value) {
        invalid = true;
        return;
    }
    account = value;
}

void MeetingEvidenceEnvelope::startElement(const QString& name, const QXmlStreamAttributes& elementAttributes)
{
    // 1. Open it.
    path.append(name);
    // 2. Every child of a meeting is framed by line feeds.
    if (inMeeting())
        body += QLatin1Char('\n');
    // 3. Depth.
    if (path.size() > maximumDepth) {
        invalid = true;
        return;
    }
    // 4. The account element starts empty.
    if (pathIs(path, {"response", "connected_user_email"}))
        identity.clear();
    // 5. The list may name the account.
    if (pathIs(path, {"response", "meetings_data"}) && elementAttributes.hasAttribute(QStringLiteral("connected_user_email")))
        adoptAccount(elementAttributes.value(QStringLiteral("connected_user_email")).toString());
    // 6. A meeting keeps its attributes and starts a new text.
    if (pathIs(path, {"response", "meetings_data", "meeting"})) {
        attributes.clear();
        for (const auto& attribute : elementAttributes)
            attributes[attribute.qualifiedName().toString()] = attribute.value().toString();
        body.clear();
    }
}

void MeetingEvidenceEnvelope::characters(QStringView data)
{
    // 1. The account element's text.
    if (pathIs(path, {"response", "connected_user_email"}))
        identity += data;
    // 2. A meeting's summary or transcript, with everything nested in them.
    if (inMeeting() && (path[3] == u"summary" || path[3] == u"transcript"))
        body += data;
}

void MeetingEvidenceEnvelope::endElement()
{
    // 1. The account element is complete.
    if (pathIs(path, {"response", "connected_user_email"}))
        adoptAccount(identity);
    // 2. A meeting is complete.
    if (pathIs(path, {"response", "meetings_data", "meeting"})) {
        const QString text = Text::trimmed(body);
        const auto url = attributes.find(QStringLiteral("url"));
        const bool usable = url != attributes.end() && !text.isEmpty() && records.size() < EvidenceLedger::maximumExcerpts
            && Text::graphemeCount(text) <= maximumTextCharacters;
        if (usable) {
            std::optional<Instant> date;
            if (const auto it = attributes.find(QStringLiteral("updated_at")); it != attributes.end())
                date = Iso8601::dateTimeWithFractions(it->second);
            std::optional<QString> title;
            if (const auto it = attributes.find(QStringLiteral("title")); it != attributes.end())
                title = it->second;
            records.push_back({QString(), url->second, text, title, date, std::nullopt});
        }
    }
    // 3. The closing of a meeting's child ends with a line feed too.
    if (inMeeting())
        body += QLatin1Char('\n');
    // 4. Close it.
    if (!path.isEmpty())
        path.removeLast();
}

} // namespace tarnwick
