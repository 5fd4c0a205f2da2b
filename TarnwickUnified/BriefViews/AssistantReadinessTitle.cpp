/*
 * Shows a headline picked from the stored title and the morning control's busy state, read afresh
 * on each refresh. Construction and title changes both end in the same refresh, which alone writes
 * the text and accessible name.
 */
#include "BriefViews/AssistantReadinessTitle.h"

#include "Briefs/MorningBriefControl.h"
#include "TimelineViews/TimelineTypeface.h"

namespace tarnwick {

AssistantReadinessTitle::AssistantReadinessTitle(const MorningBriefControl& morning, QString title, QWidget* parent)
    : QLabel(parent)
    , m_morning(morning)
    , m_title(std::move(title))
{
    setFont(TimelineTypeface::systemFont(TextStyle::headline));
    morningChanged();
}

void AssistantReadinessTitle::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    // Stored even while busy, so the refresh after the work ends shows the newest title.
    m_title = title;
    morningChanged();
}

void AssistantReadinessTitle::morningChanged()
{
    const QString shown = shownTitle(m_morning.busy(), m_title);
    // Unchanged text is left alone: a screen reader hears every new name.
    if (text() == shown)
        return;
    setText(shown);
    setAccessibleName(shown);
}

} // namespace tarnwick
