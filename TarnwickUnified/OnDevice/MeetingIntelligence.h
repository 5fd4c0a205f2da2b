#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TitleColorKind.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "MeetingBriefs/ParticipationSuggestion.h"
#include "MeetingBriefs/ParticipationSuggestionInput.h"
#include "MeetingBriefs/PrepTemplate.h"
#include "OnDevice/IntelligenceFailure.h"
#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stop_token>

namespace tarnwick {

// The one seam through which the app model asks the on-device model for
// short structured texts. Operations start on the main thread; each takes
// what it needs by value and may outlive the object that started it. A
// triggered `stop` ends the request with the caller's cancellation.
class MeetingIntelligence {
public:
    virtual ~MeetingIntelligence() = default;

    // One line on the model's availability, read afresh.
    virtual QString statusText() const = 0;
    // Whether generation can be attempted now.
    virtual bool available() const = 0;

    virtual QCoro::Task<IntelligenceResult<TitleColorKind>> titleCategory(QString title, std::stop_token stop = {}) = 0;
    // A given name clearly present in the address's local part, or none.
    virtual QCoro::Task<IntelligenceResult<std::optional<QString>>> givenName(QString email, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<IntelligenceResult<MeetingPrep>> prepDraft(Event event, PrepTemplate from, Instant date,
                                                                   MeetingBriefReaderDocument::Participation participation,
                                                                   std::stop_token stop = {}) = 0;
    virtual QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event event, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput input,
                                                                                                  std::stop_token stop = {}) = 0;
};

} // namespace tarnwick
