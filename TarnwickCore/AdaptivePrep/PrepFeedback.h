/*
 * Defines a user's judgement of a generated preparation, the signals it can carry and its JSON
 * codec. PrepFeedback is a plain aggregate, so the text limit is applied by make and not by the
 * type itself.
 */
#pragma once

#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/JsonUuid.h"

#include <QString>
#include <QUuid>

#include <array>

namespace tarnwick {

enum class FeedbackSignal { useful, too_long, too_short, too_generic, missing_followups, wrong_emphasis, negative };

template <>
struct EnumTraits<FeedbackSignal> {
    // Pairs each signal with its text form. A new enumerator needs a row here as well, and
    // changing a text changes how that signal is spelled.
    static constexpr std::array entries{
        EnumEntry<FeedbackSignal>{FeedbackSignal::useful, "useful"},
        EnumEntry<FeedbackSignal>{FeedbackSignal::too_long, "too_long"},
        EnumEntry<FeedbackSignal>{FeedbackSignal::too_short, "too_short"},
        EnumEntry<FeedbackSignal>{FeedbackSignal::too_generic, "too_generic"},
        EnumEntry<FeedbackSignal>{FeedbackSignal::missing_followups, "missing_followups"},
        EnumEntry<FeedbackSignal>{FeedbackSignal::wrong_emphasis, "wrong_emphasis"},
        EnumEntry<FeedbackSignal>{FeedbackSignal::negative, "negative"},
    };
};

// Signals that count against the last accepted preference change.
constexpr bool countsAsNegative(FeedbackSignal signal)
{
    // Complaints about length and missing follow-ups return false here, just like `useful`.
    return signal == FeedbackSignal::too_generic || signal == FeedbackSignal::wrong_emphasis
           || signal == FeedbackSignal::negative;
}

// One judgement of the user about one generated preparation.
struct PrepFeedback {
    QUuid id;
    QString scopeID; // the instruction scope judged
    QUuid artifactID;
    QUuid runID;
    FeedbackSignal signal = FeedbackSignal::useful;
    Instant date;
    QString text; // at most 1000 user-perceived characters; decoding keeps what it reads

    // Compares the id too, so two records made from the same arguments are unequal.
    bool operator==(const PrepFeedback&) const = default;

    // Counted in graphemes, so the QString may hold more than 1000 UTF-16 units.
    static constexpr qsizetype maximumTextLength = 1000;

    static PrepFeedback make(const QString& scopeID, const QUuid& artifactID, const QUuid& runID, FeedbackSignal signal,
                             Instant date, const QString& text);
};

namespace json {
template <>
struct Codec<PrepFeedback> {
    static Value encode(const PrepFeedback& feedback);
    static PrepFeedback decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
