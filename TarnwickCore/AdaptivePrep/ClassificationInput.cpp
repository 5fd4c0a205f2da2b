/*
 * Condenses an event into a small, size-limited summary and converts that summary to and from
 * JSON. The limits are applied when the summary is made from an event, not when it is decoded.
 */
#include "AdaptivePrep/ClassificationInput.h"

#include "DomainModel/Event.h"
#include "Support/PromptText.h"
#include "Support/Text.h"

#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

// Truncated toward zero; a span no int can hold is pinned to the nearest end
// rather than converted out of range.
int wholeMinutes(double seconds)
{
    // Rounds toward zero on both sides: 119 seconds give 1 and -90 seconds give -1.
    const double minutes = std::trunc(seconds / 60);
    // Tested first because NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(minutes))
        return 0;
    if (minutes <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (minutes >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(minutes);
}

} // namespace

ClassificationInput ClassificationInput::make(const Event& event)
{
    // A missing description is treated as an empty one. The cleaning limit counts bytes, while the
    // prefix taken below counts characters.
    const QString cleaned = PromptText::clean(event.detail.value_or(QString()), agendaLimit);
    return ClassificationInput{
        .title = Text::graphemePrefix(event.title, titleLimit),
        .agenda = Text::graphemePrefix(cleaned, agendaLimit),
        .duration = wholeMinutes(event.end - event.start),
        .recurring = event.seriesID.has_value(),
        .attendeeCount = event.attendees ? int(event.attendees->size()) : 0,
    };
}

namespace json {

Value Codec<ClassificationInput>::encode(const ClassificationInput& input)
{
    return ObjectWriter()
        .field("title", input.title)
        .field("agenda", input.agenda)
        .field("duration", input.duration)
        .field("recurring", input.recurring)
        .field("attendeeCount", input.attendeeCount)
        .take();
}

ClassificationInput Codec<ClassificationInput>::decode(const Node& node)
{
    // Values are taken as stored; neither text is cleaned or shortened again.
    return ClassificationInput{
        .title = node.required<QString>("title"),
        .agenda = node.required<QString>("agenda"),
        .duration = node.required<int>("duration"),
        .recurring = node.required<bool>("recurring"),
        .attendeeCount = node.required<int>("attendeeCount"),
    };
}

} // namespace json

} // namespace tarnwick
