/*
 * Holds five keyed collections about meeting briefs and hands them out by const reference, so a
 * change has to go through a setter that takes the whole new value. To add or drop one key, a
 * caller copies the collection, edits the copy and sets it back.
 */
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <map>

namespace tarnwick {

// The loaded meeting briefs' bookkeeping, keyed by brief key. Every write
// sends `changes`; a field's own signal only on a real change.
class BriefContentState final : public QObject {
    Q_OBJECT

public:
    explicit BriefContentState(QObject* parent = nullptr) : QObject(parent) {}

    // The reference is to the member itself and no snapshot: copy the set before a loop that may
    // set the same field.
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
    void participationStaleChanged();
    void relationshipStaleChanged();
    void preparationStaleChanged();
    void rawFilesChanged();
    void agendaFailuresChanged();

private:
    QSet<QString> m_participationStale;
    QSet<QString> m_relationshipStale;
    QSet<QString> m_preparationStale;
    std::map<QString, QString> m_rawFiles;
    std::map<QString, QString> m_agendaFailures;
};

} // namespace tarnwick
