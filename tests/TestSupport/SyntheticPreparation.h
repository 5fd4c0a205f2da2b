#pragma once

// The synthetic meeting and work profile that the bundled "synthetic-brief"
// is written for: together with the synthetic preparation's evidence, its
// answer passes the validator. This build has no demo mode; the pair serves
// the preparation tests and the packaged self-checks.

#include "DomainModel/Event.h"
#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Instant.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace tarnwick::testing {

inline const Instant syntheticMeetingStart = Instant::fromUnixSeconds(1773396000); // 2026-03-13T10:00:00Z

// A made-up meeting of 30 minutes with no guests, location or links.
inline Event syntheticMeeting(Instant start = syntheticMeetingStart)
{
    return Event{.id = QStringLiteral("synthetic-meeting"),
        .calendarID = QStringLiteral("synthetic"),
        .title = QStringLiteral("Synthetic planning sync"),
        .start = start,
        .end = start + 1800,
        .attendance = Attendance::unknown};
}

// A reviewed profile with one read-only notes source, whose links may point
// only at "notes.example.com".
inline ContextProfile syntheticContextProfile(PrepAssistant provider, Instant now = syntheticMeetingStart - 86400)
{
    ContextProfile profile;
    profile.id = QUuid(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    profile.provider = provider;
    profile.label = QStringLiteral("Synthetic work context");
    profile.executable = QStringLiteral("/synthetic/assistant");
    profile.workDirectory = QStringLiteral("/synthetic/work");
    profile.accountBinding = QStringLiteral("synthetic-account");
    profile.authMode = QStringLiteral("api");
    profile.trustAcknowledgedAt = now;
    profile.configurationScopesReviewed = true;
    profile.fingerprint = QStringLiteral("synthetic-policy-v1");
    profile.readiness = ContextReadiness::limitedContext;
    profile.sources = {SourcePolicy{.sourceID = QStringLiteral("work-notes"),
        .serverID = QStringLiteral("notes"),
        .exactTools = {QStringLiteral("search_notes"), QStringLiteral("read_note")},
        .schemaFingerprint = QStringLiteral("synthetic-read-v1"),
        .reviewedReadSemantics = true,
        .upstreamReadOnly = true,
        .required = true,
        .approvedHosts = {QStringLiteral("notes.example.com")}}};
    profile.reviewInventory = {
        {QStringLiteral("notes"), {QStringLiteral("search_notes"), QStringLiteral("read_note"), QStringLiteral("send_message")}}};
    return profile;
}

// An agent's answer that holds only what the calendar entry says, with
// `summary` as its summary: it passes the validator for any meeting.
inline QByteArray syntheticEventOnlyAnswer(const QString& summary)
{
    return QStringLiteral(R"({"schema_version":"tarnwick.prep.brief.v1","coverage":"event_only",
      "summary":{"text":"%1","kind":"suggested","source_ids":["event"]},
      "context":[],"actions":[],"talking_points":[],"questions":[],"limitations":[],
      "sources":[{"id":"event","source_id":"calendar","title":"Synthetic planning sync","url":null,"record_date":null}]})")
        .arg(summary)
        .toUtf8();
}

} // namespace tarnwick::testing
