#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefLegacyAdapter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

// The preparation half of the adapter: local template preparations, agent
// briefs and adaptive artifacts become reader documents. The last two are
// preparation contract values, so the whole half sits here.
namespace tarnwick::MeetingBriefLegacyAdapter {

// A local template preparation of `event`: its summary, topics under the
// participation's main heading, questions, and where it came from. Items
// with a blank body and sections left empty are dropped. Fails when the
// preparation is of another occurrence or the scope is blank.
Result<MeetingBriefReaderDocument, AdapterError> localDocument(
    const MeetingPrep& preparation, const Event& event, const QString& scopeID, const QString& metadata);

// A validated agent brief: the candidate's summary, context, actions,
// talking points and questions, then its limitations and provenance. Only
// what the run was seen to read counts: an entry or action whose sources
// were not all observed is shown as unverified, cites only the observed
// ones, and an unobserved source is a limitation line, never a source.
// Stale more than 1800 s after generation. Fails when the scope is blank.
Result<MeetingBriefReaderDocument, AdapterError> agentDocument(const ValidatedBrief& brief, const Event& event,
    const QString& scopeID, const QString& metadata, Instant now);

// An adaptive artifact: its agent brief as `agentDocument` shows it, or its
// local checklist; then the saved notes still valid for this workspace and
// scope (their days in `zone` and `locale`), the user's goal and where the
// preparation came from. Stale once expired or when the meeting has moved.
// Fails when the plan is of another occurrence or another scope.
Result<MeetingBriefReaderDocument, AdapterError> adaptiveDocument(const PrepArtifactV2& artifact, const Event& event,
    const QString& scopeID, const QString& metadata, Instant now, const QTimeZone& zone, const QLocale& locale);

} // namespace tarnwick::MeetingBriefLegacyAdapter
