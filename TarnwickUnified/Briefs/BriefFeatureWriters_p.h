#pragma once

#include "Briefs/BriefFeatureRun_p.h"
#include "MeetingBriefs/BriefJob.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "PreparationContract/BriefProviderOutput.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace tarnwick {

// What one generation asks its writers with, taken once before the first
// writer: the meeting's context as the run read it.
struct BriefFeature::WriterContext {
    PreparationRequest request;
    Instant now;
    QTimeZone zone;
    BriefConfiguration configuration;
    std::optional<BriefDocument> previous; // the brief shown when the generation began
    BriefMeetingType type = BriefMeetingType::unknown; // the effective type
    std::uint64_t calendarRevision = 0;
    bool localContext = false; // the local-context switch at the start
    std::optional<MeetingContextSnapshot> snapshot;
    QString relationship;
    MeetingBriefReaderDocument::Participation participation = MeetingBriefReaderDocument::Participation::unknown;
    MeetingPreparationPlan plan;
    std::optional<QUuid> fingerprint; // the plan's, none once the model had ended
    bool localContextAvailable = false;
    // ---- writer chain
    // ---- validation
};

// One writer's attempt: what it was asked and how, kept for its one repair.
struct BriefFeature::WriterAttempt {
    BriefWriter writer = BriefWriter::claude;
    Instant start;             // the wall clock; the brief's duration runs from it
    std::int64_t revision = 0; // the feature's, for the progress forwarding
    bool demo = false;
    bool customPrompt = false;
    QString promptID;
    BriefJob job;
    std::shared_ptr<BriefProvider> provider; // none: the synthetic answer of a demo
    std::optional<QUuid> usageCall;          // the on-device call's usage record
    bool returned = false;                   // the provider answered
    // ---- writer chain
    // ---- validation
    bool repaired = false; // the one repair was sent; a second rejection is final
};

} // namespace tarnwick
