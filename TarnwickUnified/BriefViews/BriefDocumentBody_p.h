#pragma once

#include "BriefViews/BriefDocumentWriter_p.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Instant.h"

#include <optional>
#include <vector>

namespace tarnwick::BriefDocumentBody {

// Writes the sections with their citations, the sources and (in the full
// reader) the update line after the header blocks; ends the compact document
// without a final line break. Citations number `visibleSources`, the
// document's own. `uniformAnnotation` marks the whole document: with it,
// neither section labels nor item markers are shown.
void write(BriefDocumentWriter& writer, const MeetingBriefReaderDocument& document,
           const std::vector<MeetingBriefReaderDocument::Source>& visibleSources,
           std::optional<MeetingBriefReaderDocument::Annotation> uniformAnnotation, Instant now);

} // namespace tarnwick::BriefDocumentBody
