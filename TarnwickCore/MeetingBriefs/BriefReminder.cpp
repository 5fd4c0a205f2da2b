#include "MeetingBriefs/BriefReminder.h"

#include "MeetingBriefs/BriefRules.h"
#include "Support/Text.h"

#include <algorithm>

namespace tarnwick {

std::optional<BriefReminder> BriefReminder::plan(const Event& event, const BriefDocument& document, std::int64_t leadMinutes)
{
    // 1. A meeting that counts, at a time of day, with its own brief.
    if (!event.eligible() || event.allDay || event.category != Category::meeting || document.eventUID != event.id)
        return std::nullopt;
    // 2. and 3. At most an hour ahead, never after the start.
    const std::int64_t lead = std::clamp<std::int64_t>(leadMinutes, 0, maximumLeadMinutes);
    return BriefReminder{.event = event, .document = document, .fireDate = event.start - double(lead * 60)};
}

std::optional<BriefReminder> BriefReminder::make(const Event& event, const BriefDocument& document, Instant now,
    std::int64_t leadMinutes)
{
    auto reminder = plan(event, document, leadMinutes);
    if (!reminder || !(reminder->fireDate > now))
        return std::nullopt;
    return reminder;
}

QString BriefReminder::identifier() const
{
    return QStringLiteral("meeting-brief:") + BriefRules::fileKey(event.id);
}

QString BriefReminder::signature() const
{
    return Text::shortestDecimal(fireDate.unixSeconds()) + QLatin1Char('|')
        + Text::shortestDecimal(document.generatedAt.unixSeconds()) + QLatin1Char('|')
        + BriefRules::fileKey(event.title + document.preview());
}

} // namespace tarnwick
