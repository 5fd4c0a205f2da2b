#pragma once

#include "BriefViews/CompactBriefOptions.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace tarnwick {

class BriefDocumentTextView;
class BrowserWorkspace;

// What a click on a link of a brief document does. The reader surface copies
// its current values in on every update; the dispatcher keeps nothing else.
// Every link counts as handled, whatever it is, so the text view never opens
// one itself and the brief schemes never reach the desktop. Main thread.
class BriefLinkDispatcher {
public:
    using Source = MeetingBriefReaderDocument::Source;

    inline static const QString participationMenuTitle = QStringLiteral("My participation — this occurrence");

    std::optional<CompactBriefOptions> compact; // absent: the participation row opens no menu
    std::vector<Source> sources;                // the document's visible sources, which source links index
    bool allowsExternalLinks = false;           // whether web links in the text may open at all
    // Not owned; the model's, which outlives every view. Absent: no web link opens.
    BrowserWorkspace* browser = nullptr;
    std::function<void(Participation)> onParticipation;
    std::function<void()> onCalendar;
    std::function<void(const Source&)> onSource;
    // The reader surface's; it holds the surface weakly and does nothing once it is gone.
    std::function<void(const QString&)> toggleDetail;

    // Acts on `href`, clicked (or opened from the keyboard) at `characterIndex`
    // of `view`'s document:
    // - the participation link opens the participation menu under that character,
    //   when the options allow editing it;
    // - a detail link opens or shuts its disclosure row;
    // - the calendar action opens the meeting in its calendar;
    // - a web link opens in the browser only when external links are allowed and
    //   it passes the safe https test (plain http never opens);
    // - a source link within `sources` opens that source through the view;
    // - anything else does nothing.
    void handle(const QString& href, BriefDocumentTextView& view, int characterIndex) const;

    // The menu of the four roles, the options' role checked, parented to
    // `parent` and deleted when it closes. Choosing a role calls
    // `onParticipation` with it. Requires `compact`.
    QMenu* makeParticipationMenu(QWidget* parent) const;

private:
    void openParticipationMenu(BriefDocumentTextView& view, int characterIndex) const;
};

} // namespace tarnwick
