#pragma once

#include "AdaptivePrep/PrepVocabulary.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "Support/Instant.h"

#include <QString>

#include <optional>
#include <vector>

// The preparation purpose the user chose for one occurrence, kept as a
// meeting-context fact and read back from a snapshot.
namespace tarnwick::MeetingPreparationPreference {

inline constexpr auto predicate = "meeting_preparation_purpose_v1";

// `unknown` (the automatic choice), the catalogue's purposes in its order,
// then `general`.
const std::vector<PrepPurpose>& choices();

// The fact that records the choice: the user's own entry for the
// occurrence, honoured from `date` until the meeting ends.
MeetingContextFact fact(PrepPurpose purpose, const Event& event, const QString& binding, Instant date);

// The per-occurrence choices the assembly treats apart from other facts:
// the saved purpose and the saved participation.
bool isPreparationPreference(const MeetingContextFact& fact);

// The purpose saved for this occurrence under this binding, or none when the
// snapshot belongs elsewhere or is from the future, no honoured choice is
// saved, two honoured choices disagree, or the value is not a choice.
std::optional<PrepPurpose> resolve(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event, const QString& binding,
                                   Instant date);

} // namespace tarnwick::MeetingPreparationPreference
