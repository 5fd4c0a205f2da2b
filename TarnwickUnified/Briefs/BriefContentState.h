#pragma once

#include "MeetingBriefs/BriefDocument.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <map>

namespace tarnwick {

// The loaded meeting briefs' bookkeeping, keyed by event id. Every write
// sends `changes`; a field's own signal only on a real change.
class BriefContentState final : public QObject {
    Q_OBJECT

public:
    explicit BriefContentState(QObject* parent = nullptr) : QObject(parent) {}

    // Saved briefs of the meetings of interest, by event id.
    const std::map<QString, BriefDocument>& documents() const { return m_documents; }
    void setDocuments(std::map<QString, BriefDocument> value);
    const QSet<QString>& participationStale() const { return m_participationStale; }
    void setParticipationStale(QSet<QString> value);
    const QSet<QString>& relationshipStale() const { return m_relationshipStale; }
    void setRelationshipStale(QSet<QString> value);
    const QSet<QString>& preparationStale() const { return m_preparationStale; }
    void setPreparationStale(QSet<QString> value);
    const std::map<QString, QString>& rawFiles() const { return m_rawFiles; }
    void setRawFiles(std::map<QString, QString> value);
    const std::map<QString, QString>& agendaFailures() const { return m_agendaFailures; }
    void setAgendaFailures(std::map<QString, QString> value);

Q_SIGNALS:
    void changes();
    void documentsChanged();
    void participationStaleChanged();
    void relationshipStaleChanged();
    void preparationStaleChanged();
    void rawFilesChanged();
    void agendaFailuresChanged();

private:
    std::map<QString, BriefDocument> m_documents;
    QSet<QString> m_participationStale;
    QSet<QString> m_relationshipStale;
    QSet<QString> m_preparationStale;
    std::map<QString, QString> m_rawFiles;
    std::map<QString, QString> m_agendaFailures;
};

} // namespace tarnwick
