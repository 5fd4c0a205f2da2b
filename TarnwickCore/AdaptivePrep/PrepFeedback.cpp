/*
 * Builds feedback records and converts them to and from JSON. A new record gets its random id and
 * its length limit in make, while the codec carries the fields over as they are, so reading a
 * record back keeps its original id.
 */
#include "AdaptivePrep/PrepFeedback.h"

#include "Support/Text.h"

namespace tarnwick {

PrepFeedback PrepFeedback::make(const QString& scopeID, const QUuid& artifactID, const QUuid& runID,
                                FeedbackSignal signal, Instant date, const QString& text)
{
    // The text is cut by graphemes, not by bytes or UTF-16 units, so a character made of several
    // code points is not split at the limit. Longer text is shortened silently; no error is
    // reported.
    return PrepFeedback{.id = QUuid::createUuid(),
                        .scopeID = scopeID,
                        .artifactID = artifactID,
                        .runID = runID,
                        .signal = signal,
                        .date = date,
                        .text = Text::graphemePrefix(text, maximumTextLength)};
}

namespace json {

Value Codec<PrepFeedback>::encode(const PrepFeedback& f)
{
    return ObjectWriter()
        .field("id", f.id)
        .field("scopeID", f.scopeID)
        .field("artifactID", f.artifactID)
        .field("runID", f.runID)
        .field("signal", f.signal)
        .field("date", f.date)
        .field("text", f.text)
        .take();
}

PrepFeedback Codec<PrepFeedback>::decode(const Node& n)
{
    return PrepFeedback{
        .id = n.required<QUuid>("id"),
        .scopeID = n.required<QString>("scopeID"),
        .artifactID = n.required<QUuid>("artifactID"),
        .runID = n.required<QUuid>("runID"),
        .signal = n.required<FeedbackSignal>("signal"),
        .date = n.required<Instant>("date"),
        .text = n.required<QString>("text"),
    };
}

} // namespace json

} // namespace tarnwick
