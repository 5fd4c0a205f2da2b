#include "PrepViews/PrepPanelLinks.h"

#include "AppModel/AppModel.h"
#include "BriefViews/BriefLinkOpener.h"
#include "PrepViews/MeetingPrepView.h"

#include <algorithm>

namespace tarnwick::PrepPanelLinks {

bool openDocumentSource(AppModel& model, const MeetingBriefReaderDocument::Source& source)
{
    // A click can land after the panel moved on: the document is read again.
    const std::optional<MeetingBriefReaderDocument> document = MeetingPrepView::panelDocument(model);
    if (!document || source.scopeID != document->scopeID)
        return false;
    const std::vector<MeetingBriefReaderDocument::Source> visible = document->visibleSources();
    if (std::ranges::find(visible, source) == visible.end())
        return false;
    if (!source.originalURL || model.demo() || model.checkRun())
        return false;
    return openCheckedBriefLink(&model.browserWorkspace(), *source.originalURL);
}

bool openReference(AppModel& model, const PrepSource& source)
{
    const std::optional<MeetingPrep>& prep = model.preparationState().prep();
    if (!prep || std::ranges::find(prep->sources, source) == prep->sources.end())
        return false;
    if (model.demo()) {
        model.preparationState().setPrepMessage(QStringLiteral("Demo: simulated reference link"));
        return false;
    }
    if (model.checkRun())
        return false;
    // A template can name any scheme; only a safe https page opens, never a
    // file, a script or plain http.
    return openCheckedBriefLink(&model.browserWorkspace(), source.url.url());
}

} // namespace tarnwick::PrepPanelLinks
