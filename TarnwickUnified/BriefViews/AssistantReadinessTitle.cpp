#include "BriefViews/AssistantReadinessTitle.h"

#include "Morning/MorningBriefFeature.h"
#include "TimelineViews/TimelineTypeface.h"

namespace tarnwick {

AssistantReadinessTitle::AssistantReadinessTitle(const MorningBriefFeature& morning, QString title, QWidget* parent)
    : QLabel(parent)
    , m_morning(morning)
    , m_title(std::move(title))
{
    setFont(TimelineTypeface::systemFont(TextStyle::headline));
    morningChanged();
}

void AssistantReadinessTitle::morningChanged()
{
    const QString shown = shownTitle(m_morning.busy(), m_title);
    setText(shown);
    setAccessibleName(shown);
}

} // namespace tarnwick
