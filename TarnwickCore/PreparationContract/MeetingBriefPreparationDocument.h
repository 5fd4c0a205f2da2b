#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefLegacyAdapter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "Support/Result.h"

#include <QString>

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

} // namespace tarnwick::MeetingBriefLegacyAdapter
