#pragma once

#include "PreparationContract/EvidenceLedger.h"

#include <QString>
#include <QXmlStreamAttributes>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// A tool result written as markup: meetings with link, title, update date and
// summary or transcript, and the account the source is connected to. The
// markup is untrusted: no document type or entity declaration, nothing
// external resolved, at most 16 open elements.
struct MeetingEvidenceEnvelope {
    static constexpr int maximumDepth = 16; // the added root element counts
    static constexpr qsizetype maximumTextCharacters = 8000;

    std::optional<QString> account; // trimmed, lower case
    std::vector<EvidenceLedger::RecordExcerpt> records; // source id and account left empty for the ledger
    QStringList path;
    std::map<QString, QString> attributes;
    QString body;
    QString identity;
    bool invalid = false;

    // The envelope, or nothing when the text is not a valid one.
    static std::optional<MeetingEvidenceEnvelope> parse(const QString& text);

    void adoptAccount(const QString& text);

    // Event handlers of the reader.
    void startElement(const QString& name, const QXmlStreamAttributes& elementAttributes);
    void characters(QStringView data);
    void endElement();

private:
    bool inMeeting() const;
};

} // namespace tarnwick
