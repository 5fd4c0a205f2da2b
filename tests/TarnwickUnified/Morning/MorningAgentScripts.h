/*
 * Builds the text that drives a fake agent process through research, writing and review.
 * morningAgentScript joins the parts, each under a wheninput line whose words pick out the prompt
 * it answers. The research part is fixed text around one tool call. The writer and reviewer parts
 * are encoded from real MorningCandidate and MorningReview values, with named slots where the
 * run's own values belong, and their capture lines take those values from the prompt. The capture
 * patterns repeat the program's prompt wording, so a change to that wording has to be made here
 * too.
 */
#pragma once

// The stand-in agent's script for a whole morning run as Claude: its research
// reads a Granola meeting through the program's own tool hook, and its
// writer and reviewer answer from the prompts they are given, since every
// run is new.

#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningReview.h"
#include "Support/Json.h"
#include "TarnwickCore/MorningBrief/MorningFixtures.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"

#include <QByteArray>
#include <QString>

namespace tarnwick::testing {

// One constant feeds the init line's tool list, the hook line and the tool_use block of the
// research, so the three cannot drift apart.
inline const QByteArray morningAgentGranolaTool = "mcp__claude_ai_Granola__get_meetings";

// Text as the inside of a JSON string.
inline QByteArray morningAgentJSONText(const QString& text)
{
    // dump() writes the text as a JSON string with its quotes, and the line below drops the first
    // and last character. For a"b the dump is "a\"b" and the result a\"b. Empty text dumps as two
    // quotes, so the length is at least 2 and the result is empty.
    const std::string quoted = json::Value(text.toStdString()).dump();
    return QByteArray::fromStdString(quoted.substr(1, quoted.size() - 2));
}

// The argument is placed between quotes as it comes, so it must already be escaped for a JSON
// string. A bare quote or newline in it would break the line. The writer and reviewer pass theirs
// through morningAgentJSONText first; the research passes a plain sentence that needs no escaping.
inline QByteArray morningAgentResultLine(const QByteArray& escapedResult)
{
    return R"({"type":"result","subtype":"success","is_error":false,"result":")" + escapedResult + "\"}";
}

// The meeting the research reads, under the calendar's own account.
inline QByteArray morningAgentResearch()
{
    // The envelope's attributes hold quotes, so it goes through morningAgentJSONText before it
    // becomes the tool result's content. FakeAgentFolder::escape then works on the whole output
    // line, which is a second and separate layer.
    const QString envelope = QStringLiteral(
        "<connected_user_email>ada@example.com</connected_user_email><meetings_data><meeting url=\"https://notes.granola.ai/d/pilot\" "
        "title=\"Pilot sync\" updated_at=\"2025-01-05T16:00:00Z\"><summary>Priya: the pilot build goes to the internal group on "
        "Wednesday.</summary></meeting></meetings_data>");
    // The lines follow the order of a real tool call: the init line announces the tool, the hook
    // runs for it, then come the call, its result and the final answer. The call and its result
    // are paired by the same id, toolu_1.
    return "out {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[\"" + morningAgentGranolaTool + "\"]}\n"
           "hook " + morningAgentGranolaTool + "\n"
           "out " + FakeAgentFolder::escape("{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_1\",\"name\":\""
               + morningAgentGranolaTool + "\",\"input\":{}}]}}") + "\n"
           "out " + FakeAgentFolder::escape("{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_1\","
               "\"is_error\":false,\"content\":\"" + morningAgentJSONText(envelope) + "\"}]}}") + "\n"
           "endtool\n"
           "out " + FakeAgentFolder::escape(morningAgentResultLine("Shortlist: the pilot date.")) + "\n";
}

// A week of `system`'s `scope` searched for the account, not all of it.
inline MorningCandidate::Coverage morningPartialCoverage(const QString& system, const QString& account, const QString& scope)
{
    // The partial status goes with a limitation that says what was left out. The check time and
    // both checkpoints stay empty.
    return MorningCandidate::Coverage{.system = system,
        .account_scope = account,
        .scope = scope,
        .status = QStringLiteral("partial"),
        .checked_at = std::nullopt,
        .checkpoint_before = std::nullopt,
        .checkpoint_after = std::nullopt,
        .limitations = {QStringLiteral("Seven days were searched.")},
        .extensions = {}};
}

// A writer's answer with the run identity, the catalogue's first source,
// the calendar's one occurrence and the evidence cutoff copied from its
// prompt: a big picture titled `title`, a priority to prepare from the
// source and the occurrence worth preparing for.
inline QByteArray morningAgentWriter(const QString& title)
{
    // Fills the fields the three items share. The claims are taken by value because they go into
    // two lists, the item's own and those of its full text. The compact fields stay empty, in step
    // with include_in_compact being false.
    const auto item = [](const char* id, const char* section, const char* intent, const QString& heading, const QString& text,
                          QStringList claims, std::optional<QString> occurrence) {
        return MorningCandidate::Item{.item_id = QString::fromLatin1(id),
            .section = QString::fromLatin1(section),
            .intent = QString::fromLatin1(intent),
            .title = heading,
            .full_text = text,
            .claim_revision_ids = claims,
            .full_claim_revision_ids = claims,
            .required_condition_revision_ids = {},
            .include_in_compact = false,
            .compact_text = std::nullopt,
            .compact_claim_revision_ids = {},
            .uncertainty = std::nullopt,
            .meeting_occurrence_id = std::move(occurrence),
            .extensions = {}};
    };
    MorningCandidate candidate;
    candidate.schema_version = 1;
    candidate.kind = QStringLiteral("candidate");
    // The words ending in -HERE go through the encoder as ordinary strings and are turned into
    // slots afterwards. The source's own id stays fixed, because the meeting claim below cites
    // src-calendar by name.
    MorningCandidate::Source calendar = morningSource(QStringLiteral("src-calendar"), QStringLiteral("calendar"), QStringLiteral("EXCERPT-HERE"));
    calendar.account_scope = QStringLiteral("PROFILE-HERE");
    calendar.native_id = QStringLiteral("OCCURRENCE-HERE");
    calendar.origin_id = QStringLiteral("OCCURRENCE-HERE");
    calendar.source_version_at.reset();
    candidate.sources = {calendar};
    // This claim cites a source from the prompt's catalogue, which is why its source is a slot.
    // The candidate's own source list holds just the calendar.
    auto pilot = morningClaim(QStringLiteral("claim-pilot"), QStringLiteral("rev-pilot-1"), {QStringLiteral("SOURCE-HERE")},
        QStringLiteral("The pilot build goes to the internal group on Wednesday."));
    pilot.known_as_of = QStringLiteral("CUTOFF-HERE");
    pilot.work_state = QStringLiteral("not_applicable");
    auto meeting = morningClaim(QStringLiteral("claim-meeting"), QStringLiteral("rev-meeting-1"), {QStringLiteral("src-calendar")},
        QStringLiteral("The meeting is on today's calendar."));
    meeting.known_as_of = QStringLiteral("CUTOFF-HERE");
    meeting.work_state = QStringLiteral("not_applicable");
    candidate.claims = {pilot, meeting};
    // Both revisions are listed as active, and the items below cite no others. A claim renamed
    // here must be renamed in the items and in morningAgentReviewer's checked list as well.
    candidate.context = {.active_claim_revision_ids = {QStringLiteral("rev-pilot-1"), QStringLiteral("rev-meeting-1")}, .extensions = {}};
    // The meeting item alone names an occurrence. Its slot is the one used for the calendar
    // source's native_id, so both get the same value from the prompt.
    candidate.items = {
        item("item-thesis", "big_picture", "awareness", title, QStringLiteral("The pilot build goes to the internal group on Wednesday."),
            {QStringLiteral("rev-pilot-1")}, std::nullopt),
        item("item-pilot", "priorities", "prepare", QStringLiteral("Ready the pilot build"),
            QStringLiteral("Ready the pilot build for the internal group on Wednesday."), {QStringLiteral("rev-pilot-1")}, std::nullopt),
        item("item-meeting", "meetings", "prepare", QStringLiteral("Bring the pilot date"),
            QStringLiteral("Bring the pilot date to the meeting."), {QStringLiteral("rev-meeting-1"), QStringLiteral("rev-pilot-1")},
            QStringLiteral("OCCURRENCE-HERE")),
    };
    candidate.coverage = {morningPartialCoverage(QStringLiteral("claude_ai_Granola"), QStringLiteral("PROFILE-HERE"), QStringLiteral("meetings"))};
    QString text = QString::fromStdString(*MorningCandidate::encode(candidate));
    // candidate.run was left at its defaults, so its encoding equals that of an empty Run and can
    // be found in the text by exact match. The whole object is swapped for a bare word without
    // quotes, because the captured identity is itself a JSON object. Setting any run field above
    // would make this replacement find nothing.
    const QString emptyRun = QString::fromStdString(*MorningCandidate::encode(MorningCandidate::Run{}));
    text.replace(QStringLiteral("\"run\":") + emptyRun, QStringLiteral("\"run\":RUN-HERE"));
    // The answer is escaped as the inside of a JSON string first, since it travels in the result
    // line's "result" field. Replacing acts on each occurrence, so PROFILE-HERE is filled both in
    // the calendar source and in the coverage.
    QByteArray answer = morningAgentJSONText(text);
    answer.replace("RUN-HERE", "{{RUN}}").replace("SOURCE-HERE", "{{SOURCE}}").replace("CUTOFF-HERE", "{{CUTOFF}}")
        .replace("PROFILE-HERE", "{{PROFILE}}").replace("OCCURRENCE-HERE", "{{OCCURRENCE}}").replace("EXCERPT-HERE", "{{EXCERPT}}");
    // In each capture line the text before and after \t marks off the value in the prompt. RUN,
    // for example, is what lies between "(copy exactly): " and the line break before "Evidence
    // cutoff". The occurrence pattern expects the first key of the excerpts object and the excerpt
    // pattern the closing brace right after its value, which fits a calendar with one occurrence.
    return "capture RUN App-owned run identity (copy exactly): \\t\\nEvidence cutoff and generated_at: \n"
           "capture CUTOFF Evidence cutoff and generated_at: \\t\\nEditorial preference\n"
           "capture SOURCE \"source_id\":\"\\t\"\n"
           "capture PROFILE All account_scope fields must equal \\t. Treat draft\n"
           "capture OCCURRENCE Calendar excerpts by exact occurrence ID: {\"\\t\":\"\n"
           "captureafter EXCERPT \":\"\\t\"}\\nApp-owned\n"
           "outfill " + FakeAgentFolder::escape(morningAgentResultLine(answer)) + "\n";
}

// A review echoing the three digests it was given and checking `claims`;
// a rejection carries one finding.
inline QString morningReviewAnswer(const QString& candidateHash, const QString& promptHash, const QString& evidenceHash,
    QStringList claims, bool accept, const QString& finding = QStringLiteral("The date is inflated."))
{
    // An accepted review has no findings and a rejected one has exactly one, so the verdict and
    // the list agree.
    const MorningReview review{.candidateHash = candidateHash,
        .promptHash = promptHash,
        .evidenceHash = evidenceHash,
        .checkedClaimIDs = std::move(claims),
        .accepted = accept,
        .findings = accept ? QStringList{} : QStringList{finding}};
    // A review that cannot be encoded gives an empty string.
    const auto encoded = json::encode(review);
    return encoded ? QString::fromStdString(*encoded) : QString();
}

// A reviewer echoing the digests it was given, captured from its prompt.
inline QByteArray morningAgentReviewer(bool accept)
{
    // The digests are slots rather than values, and braces pass through JSON escaping unchanged.
    // The checked claims are the two revisions morningAgentWriter puts in its candidate.
    const QString review = morningReviewAnswer(QStringLiteral("{{CH}}"), QStringLiteral("{{PH}}"), QStringLiteral("{{EH}}"),
        {QStringLiteral("rev-pilot-1"), QStringLiteral("rev-meeting-1")}, accept);
    // The patterns are chained: the text that ends CH, ", promptHash=", is also the text that
    // begins PH, and likewise from PH to EH. The last digest ends at the full stop before the
    // candidate.
    return "capture CH candidateHash=\\t, promptHash=\n"
           "capture PH , promptHash=\\t, evidenceHash=\n"
           "capture EH , evidenceHash=\\t.\\nCandidate: \n"
           "outfill " + FakeAgentFolder::escape(morningAgentResultLine(morningAgentJSONText(review))) + "\n";
}

// The whole script: research, then the writer and the reviewer, the
// reviewer accepting every candidate at 0 `rejections`, only the final
// repair's at 2, none at 3.
inline QByteArray morningAgentScript(int rejections)
{
    // The narrower words come before the broader ones: the final repair before the ordinary
    // writer, and "Pilot final" before the general reviewer. That order lets the titles "Pilot
    // final" and "Pilot draft" tell the reviewer's two answers apart.
    QByteArray script = "read\n";
    script += "wheninput Gather a bounded evidence shortlist\n" + morningAgentResearch();
    script += "wheninput FINAL REPAIR\n" + morningAgentWriter(QStringLiteral("Pilot final"));
    script += "wheninput Write one candidate JSON\n" + morningAgentWriter(QStringLiteral("Pilot draft"));
    if (rejections == 2)
        script += "wheninput Pilot final\n" + morningAgentReviewer(true);
    // The number works as a mode rather than a count. At 2 this general reviewer rejects while the
    // branch above accepts the candidate titled "Pilot final". At 1 the script is the same as at
    // 3, since neither condition holds.
    script += "wheninput Required hashes:\n" + morningAgentReviewer(rejections == 0);
    return script;
}

} // namespace tarnwick::testing
