#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "OnDevice/OnDeviceAccess.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stop_token>
#include <variant>

namespace tarnwick {

// Why a draft gave no body: `BriefError::unavailable` when the model cannot
// be asked or its 30 s passed, the call guard's refusal, the caller's stop
// (of the guard, or of the model as its `cancelled`), or the model's error as
// it came.
using AppleBriefDraftError = std::variant<BriefError, AssistantCallBlock, GuardedCallCancelled, LanguageModelError>;

// Whether the draft ended because its caller stopped it.
bool isCancellation(const AppleBriefDraftError& error);

// The on-device brief writer. The model is asked only for a few named
// plain-text fields, never for Markdown; the body is built here from them, so
// an answer cannot add headings, labels or links of its own. Every request
// goes through the call guard's on-device pool and races a fixed limit; the
// losing side is stopped and awaited, so no request outlives its operation.
// Keeps nothing between calls. Main thread.
class AppleBriefWriter {
public:
    static constexpr std::chrono::seconds classificationLimit{3};
    static constexpr std::chrono::seconds draftLimit{30};
    static constexpr std::chrono::seconds rateLimitWait{5};
    static constexpr int classificationTokens = 40;
    static constexpr int contractTokens = 1100;
    static constexpr int legacyTokens = 700;
    static constexpr qsizetype promptCharacters = 10000;
    static constexpr qsizetype overflowPromptCharacters = 5000;
    static constexpr qsizetype titleCharacters = 160;
    // The answer form of the reader-contract fields; every other number asks
    // for the legacy fields.
    static constexpr int contractSchema = 2;

    explicit AppleBriefWriter(OnDeviceAccess access) : m_access(std::move(access)) {}

    // The model can be asked now, and its status line; read afresh each time.
    bool available() const;
    QString statusText() const;

    // The kind of meeting, for an event the brief rules left `unknown`. Never
    // fails: no model, a refusal, an error, an answer outside the list or the
    // 3 s limit all give `unknown`.
    QCoro::Task<BriefMeetingType> classifyMeetingType(Event event, std::stop_token stop = {}) const;

    // The Markdown body of a brief from an assembled prompt. A context-window
    // overflow is asked again once with the prompt cut to 5000 characters, a
    // rate limit once after a 5 s wait; at most one retry per draft.
    QCoro::Task<Result<QString, AppleBriefDraftError>> draft(QString prompt, QString instructions, std::optional<BriefDocument> previous,
                                                             int outputSchema, Participation participation, bool localContextAvailable,
                                                             std::stop_token stop = {}) const;

    // What a request is made of, one function each, so each can be read on
    // its own.
    static QString classificationInstructions();
    static GenerationSchema classificationSchema();
    static GenerationOptions classificationOptions();
    // The four-key JSON object of the event; none when it cannot be written.
    static std::optional<QString> classificationPrompt(const Event& event);

    static QString draftInstructions(const QString& instructions, int outputSchema);
    static GenerationSchema draftSchema(int outputSchema, bool localContextAvailable);
    static GenerationOptions draftOptions(int outputSchema);

private:
    OnDeviceAccess m_access;
};

} // namespace tarnwick
