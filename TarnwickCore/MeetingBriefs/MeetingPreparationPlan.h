#pragma once

#include "AdaptivePrep/PrepVocabulary.h"
#include "AdaptivePrep/PurposeGuidance.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "Support/Instant.h"
#include "Support/Enum.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tarnwick {

// What kind of conversation a meeting is, for its preparation, and why. The
// purpose and the participation are independent: neither says anything about
// authority, attendance or agreement.
struct MeetingPreparationPlan {
    static constexpr auto policyVersion = "meeting-purpose.v1";

    enum class Origin {
        explicitOccurrenceChoice, // the user's saved choice for this occurrence
        titleHint,                // the title suggested one specific purpose
        ambiguousTitle,           // the title suggested several, or was unclear
        noClearSignal,            // the title suggested none
        preparationUnavailable,   // no plan could be read; a failed preparation's stand-in brief
        localContextUnavailable,  // the saved context could not be read; nothing was resolved
    };

    PrepPurpose purpose = PrepPurpose::general;
    Origin origin = Origin::noClearSignal;

    bool operator==(const MeetingPreparationPlan&) const = default;

    // The user's saved choice for the occurrence when one is honoured at
    // `date` (read only with a binding; the automatic choice does not
    // count), else what the title suggests.
    static MeetingPreparationPlan resolve(const Event& event, const std::optional<MeetingContextSnapshot>& snapshot,
                                          const std::optional<QString>& binding, Instant date);

    // The routing block added to a preparation prompt: a short form for the
    // purposes without guidance of their own, else the aim, questions, close
    // and evidence constraints for the participation.
    QString instructions(Participation participation, bool preserveCustomFormat) const;

    // The catalogue's guidance for the participation, or fixed general
    // texts (with a few purposes of their own) when the purpose has none.
    PurposeGuidance::Content content(Participation participation) const;

    // Changes with the occurrence, the binding, the event's content, the
    // purpose, the origin and the wording of the purpose's guidance.
    QUuid fingerprint(const Event& event, const QString& binding) const;
};

template <>
struct EnumTraits<MeetingPreparationPlan::Origin> {
    using O = MeetingPreparationPlan::Origin;
    static constexpr std::array entries{
        EnumEntry<O>{O::explicitOccurrenceChoice, "explicit_occurrence_choice"},
        EnumEntry<O>{O::titleHint, "title_hint"},
        EnumEntry<O>{O::ambiguousTitle, "ambiguous_title"},
        EnumEntry<O>{O::noClearSignal, "no_clear_signal"},
        EnumEntry<O>{O::preparationUnavailable, "preparation_unavailable"},
        EnumEntry<O>{O::localContextUnavailable, "local_context_unavailable"},
    };
};

namespace json {
template <>
struct Codec<MeetingPreparationPlan> {
    static Value encode(const MeetingPreparationPlan& plan);
    static MeetingPreparationPlan decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
