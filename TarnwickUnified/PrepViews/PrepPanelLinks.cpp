#include "PrepViews/PrepPanelLinks.h"

#include "AppModel/PreparationFeatureState.h"
#include "BriefViews/BriefLinkOpener.h"
#include "PrepViews/MeetingPrepView.h"
#include "PrepViews/PrepPanelSources.h"

#include <algorithm>

namespace tarnwick::PrepPanelLinks {

bool openDocumentSource(const PrepPanelSources& sources, const MeetingBriefReaderDocument::Source& source)
{
    // A click can land after the panel moved on: the document is read again.
    const std::optional<MeetingBriefReaderDocument> document = MeetingPrepView::panelDocument(sources);
    if (!document || source.scopeID != document->scopeID)
        return false;
    const std::vector<MeetingBriefReaderDocument::Source> visible = document->visibleSources();
    if (std::ranges::find(visible, source) == visible.end())
        return false;
    if (!source.originalURL || sources.demo || sources.checkRun)
        return false;
    return openCheckedBriefLink(&sources.browser, *source.originalURL);
}

bool openReference(const PrepPanelSources& sources, const PrepSource& source)
{
    const std::optional<MeetingPrep>& prep = sources.preparation.prep();
    if (!prep || std::ranges::find(prep->sources, source) == prep->sources.end())
        return false;
    if (sources.demo) {
        sources.preparation.setPrepMessage(QStringLiteral("Demo: simulated reference link"));
        return false;
    }
    if (sources.checkRun)
        return false;
    // A template can name any scheme; only a safe https page opens, never a
    // file, a script or plain http.
    return openCheckedBriefLink(&sources.browser, source.url.url());
}

} // namespace tarnwick::PrepPanelLinks
