/*
 * Replaces the brief state's fields whole, one setter per field, each moving its new value into
 * `Observable::write` together with that field's own signal. No setter merges: a caller that adds
 * one brief passes the complete new map, or the other entries are lost. The setters leave one
 * another's fields alone, so an event dropped from one stays in the others until they are set too.
 */
#include "Briefs/BriefContentState.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void BriefContentState::setDocuments(std::map<QString, BriefDocument> value)
{
    Observable::write(this, m_documents, std::move(value), &BriefContentState::documentsChanged);
}

void BriefContentState::setParticipationStale(QSet<QString> value)
{
    Observable::write(this, m_participationStale, std::move(value), &BriefContentState::participationStaleChanged);
}

void BriefContentState::setRelationshipStale(QSet<QString> value)
{
    Observable::write(this, m_relationshipStale, std::move(value), &BriefContentState::relationshipStaleChanged);
}

void BriefContentState::setPreparationStale(QSet<QString> value)
{
    Observable::write(this, m_preparationStale, std::move(value), &BriefContentState::preparationStaleChanged);
}

void BriefContentState::setRawFiles(std::map<QString, QString> value)
{
    Observable::write(this, m_rawFiles, std::move(value), &BriefContentState::rawFilesChanged);
}

void BriefContentState::setAgendaFailures(std::map<QString, QString> value)
{
    Observable::write(this, m_agendaFailures, std::move(value), &BriefContentState::agendaFailuresChanged);
}

} // namespace tarnwick
