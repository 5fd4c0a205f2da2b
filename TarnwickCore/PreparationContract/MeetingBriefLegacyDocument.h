#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/MeetingBriefLegacyAdapter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>

// The saved-brief half of the adapter. It reads the brief's source registry,
// which the preparation contract decodes, so it sits here rather than beside
// the Markdown split in the brief model.
namespace tarnwick::MeetingBriefLegacyAdapter {

// A saved brief as the reader shows it for `event`: the event's title, the
// caller's metadata line and participation, stale or ready, and the body's
// sections (under the writer contract's presentation rules for schema 2).
// Citations become sources: a schema-2 brief's links to records of a
// registry trusted under `verifiedNamespace` (absent: none is trusted); in a
// brief without registry, its safe https links behind a service label; and
// in every brief, bare service labels in the text. A registry that is present
// but not trusted leaves the links as written.
// Fails when the brief is of another occurrence or the scope is empty.
Result<MeetingBriefReaderDocument, AdapterError> document(const BriefDocument& brief, const Event& event,
    const QString& scopeID, const QString& metadata, Instant now, MeetingBriefReaderDocument::Participation participation,
    const std::optional<QUuid>& verifiedNamespace);

} // namespace tarnwick::MeetingBriefLegacyAdapter
