#pragma once

#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/PrepTemplate.h"

namespace tarnwick {

struct PrepPanelSources;

// What the prep panel lets the reader open. Only a safe https page ever
// reaches the model's browser, and nothing opens in a self-check run.
namespace PrepPanelLinks {

// A source the panel's document cites: only one of the document's own
// scope that the reader can see there, exactly as shown. Whether it opened.
bool openDocumentSource(const PrepPanelSources& sources, const MeetingBriefReaderDocument::Source& source);

// A topic reference of the local preparation: only one the preparation
// holds. Whether it opened.
bool openReference(const PrepPanelSources& sources, const PrepSource& source);

} // namespace PrepPanelLinks

} // namespace tarnwick
