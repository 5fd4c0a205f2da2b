/*
 * Turns three kinds of meeting preparation (an agent's validated brief, an adaptive artifact and a
 * local template preparation) into the one document shape the reader displays. Each entry point
 * checks scope, and where the input names one the occurrence, before building anything, then fills
 * a list of sections and sets a ready or stale status. The adaptive path reuses the agent path
 * when its artifact holds a brief and appends its own sections to that result. On the agent path
 * one set of observed citation ids drives everything: labels, action statuses, which citations an
 * item keeps, and whether a source is listed or only mentioned as a limitation.
 */
#include "PreparationContract/MeetingBriefPreparationDocument.h"

#include "MeetingBriefs/MeetingBriefWriterContract.h"
#include "Support/Enum.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"
#include "Support/WebLink.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <set>

namespace tarnwick::MeetingBriefLegacyAdapter {

namespace {

using ReaderDocument = MeetingBriefReaderDocument;
using Style = ReaderDocument::Style;

// Sets neither label nor citations, so text built here carries no claim about evidence. Cited
// entries go through ObservedCitations::cited instead.
ReaderDocument::Item preparationItem(QString id, Style style, QString body)
{
    return ReaderDocument::Item{.id = std::move(id), .style = style, .body = std::move(body)};
}

// One item per entry, ids prefix + "-" + position.
std::vector<ReaderDocument::Item> preparationListItems(const QString& prefix, const QStringList& entries, Style style)
{
    std::vector<ReaderDocument::Item> items;
    // The position counts blank entries too, and a caller may drop those later. In localDocument
    // the topics "A", " ", "B" become topic-0, topic-1, topic-2, and after the blank one goes the
    // reader sees topic-0 and topic-2.
    for (qsizetype i = 0; i < entries.size(); ++i)
        items.push_back(preparationItem(prefix + u'-' + QString::number(i), style, entries[i]));
    return items;
}

// The services agent sources name, by lower-case source id.
std::optional<QString> agentSourceService(const QString& sourceID)
{
    static const std::array<std::pair<const char*, const char*>, 6> services{{
        {"slack", "Slack"},
        {"granola", "Granola"},
        {"notion", "Notion"},
        {"linear", "Linear"},
        {"calendar", "Calendar"},
        {"local context", "Local context"},
    }};
    // The table keys are lower case, so the id must be folded before the comparison: "Slack" finds
    // the "slack" row.
    const QString key = Text::lowerPosix(sourceID);
    for (const auto& [id, name] : services) {
        if (key == QLatin1String(id))
            return QString::fromLatin1(name);
    }
    // An unlisted id is not an error; the source is then shown without a service.
    return std::nullopt;
}

// What the agent was seen to read decides what a citation is worth.
struct ObservedCitations {
    // A reference into the brief, not a copy, so this object must not outlive the brief it was
    // made from.
    const std::set<QString>& ids;

    // Verified: cited, and every citation observed.
    bool verified(const QStringList& sourceIDs) const
    {
        // The empty check is needed because all_of holds for an empty range; without it an entry
        // that cites nothing would count as verified.
        return !sourceIDs.isEmpty()
            && std::all_of(sourceIDs.begin(), sourceIDs.end(), [&](const QString& id) { return ids.contains(id); });
    }

    // The observed citations in order, duplicates kept.
    QStringList part(const QStringList& sourceIDs) const
    {
        QStringList observed;
        // Walks the entry's citations rather than the set, which would lose their order and
        // repeats. With only a and b observed, the citations b, x, a, b give b, a, b.
        for (const auto& id : sourceIDs) {
            if (ids.contains(id))
                observed.append(id);
        }
        return observed;
    }

    // Only the kind "recorded" depends on the evidence. An entry of that kind citing a and b, with
    // only a observed, is labelled "Evidence unverified" yet still cites a. A suggestion keeps its
    // label whatever was observed, since it does not claim to be on record.
    ReaderDocument::Item cited(QString id, Style style, const BriefCandidate::Cited& entry) const
    {
        // Stays in place for any kind other than the two compared below; the comparison is exact,
        // including letter case.
        QString label = QStringLiteral("Unknown");
        if (entry.kind == QLatin1String("recorded"))
            label = verified(entry.source_ids) ? QStringLiteral("Recorded") : QStringLiteral("Evidence unverified");
        else if (entry.kind == QLatin1String("suggested"))
            label = QStringLiteral("Suggested");
        return ReaderDocument::Item{
            .id = std::move(id), .style = style, .label = label, .body = entry.text, .sourceIDs = part(entry.source_ids)};
    }

    std::vector<ReaderDocument::Item> citedList(const QString& prefix, const std::vector<BriefCandidate::Cited>& entries) const
    {
        std::vector<ReaderDocument::Item> items;
        // The section's own id serves as prefix, as in context-0 or questions-1, which keeps item
        // ids apart between the sections of one document.
        for (std::size_t i = 0; i < entries.size(); ++i)
            items.push_back(cited(prefix + u'-' + QString::number(i), Style::bullet, entries[i]));
        return items;
    }
};

} // namespace

// Actions and limitation lines are built before the section table because the table takes them
// over, hence the order of the step numbers. The status at the end compares the brief's age with
// recentSeconds strictly: a brief exactly that old is still ready, and one generated after `now`
// is too.
Result<MeetingBriefReaderDocument, AdapterError> agentDocument(const ValidatedBrief& brief, const Event& event,
    const QString& scopeID, const QString& metadata, Instant now)
{
    // 1. Every source needs a scope; a brief names no occurrence to check.
    if (Text::trimmed(scopeID).isEmpty())
        return Failure{AdapterError::missingScope};

    // 2. The participation the request named.
    const auto participation = brief.participation.value_or(Participation::unknown);
    const auto& candidate = brief.candidate;
    const ObservedCitations observed{brief.observedCitationIDs};

    // 4. Actions, their status only as far as the evidence goes.
    std::vector<ReaderDocument::Item> actions;
    for (std::size_t i = 0; i < candidate.actions.size(); ++i) {
        const auto& action = candidate.actions[i];
        // The agent's status is shown only when all of the action's citations were observed; one
        // unobserved citation, or none at all, replaces it.
        const QString status = observed.verified(action.source_ids)
            ? action.status
            : QStringLiteral("Status unknown · evidence unverified");
        // The body is two lines: the text, then owner, status and date. An action "Send draft"
        // without owner or date, citing a and b with only a observed, reads "Owner unknown ·
        // Status unknown · evidence unverified · Date unknown" on its second line and cites a
        // alone.
        actions.push_back(ReaderDocument::Item{.id = QStringLiteral("action-") + QString::number(i),
            .style = Style::bullet,
            .body = action.text + u'\n' + action.owner.value_or(QStringLiteral("Owner unknown")) + QStringLiteral(" · ")
                + status + QStringLiteral(" · ") + action.recorded_at.value_or(QStringLiteral("Date unknown")),
            .sourceIDs = observed.part(action.source_ids)});
    }

    // 5. Limitations, the provenance line, then every unobserved source.
    QStringList limitationLines = brief.limitations;
    // Added unconditionally, so the limitations section survives the removal of empty sections.
    // The coverage is copied first because replace changes the string in place and the brief is
    // const; a value such as "some_value" reads "some value".
    limitationLines.append(enumTitle(brief.provider) + QStringLiteral(" · ") + QString(brief.coverage).replace(u'_', u' ')
        + QStringLiteral(". Observed sources do not independently verify every claim."));
    // Uses the same test as the source loop further down, so each candidate source ends up in
    // exactly one place: here as a line of text, or there as a source.
    for (const auto& source : candidate.sources) {
        if (!brief.observedCitationIDs.contains(source.id))
            limitationLines.append(QStringLiteral("Unverified source: ") + source.title + QStringLiteral(" · ")
                + source.record_date.value_or(QStringLiteral("Date unknown")));
    }

    // 3. The sections in reading order.
    std::vector<ReaderDocument::Section> sections{
        {.id = QStringLiteral("summary"),
            .heading = QStringLiteral("Context"),
            .items = {observed.cited(QStringLiteral("summary"), Style::inlineLead, candidate.summary)}},
        {.id = QStringLiteral("context"),
            .heading = QStringLiteral("Since last time"),
            .items = observed.citedList(QStringLiteral("context"), candidate.context)},
        {.id = QStringLiteral("actions"), .heading = QStringLiteral("Actions to confirm"), .items = std::move(actions)},
        {.id = QStringLiteral("points"),
            .heading = MeetingBriefWriterContract::mainHeading(participation),
            .items = observed.citedList(QStringLiteral("points"), candidate.talking_points)},
        {.id = QStringLiteral("questions"),
            .heading = QStringLiteral("Questions to consider"),
            .items = observed.citedList(QStringLiteral("questions"), candidate.questions)},
        {.id = QStringLiteral("limitations"),
            .heading = QStringLiteral("Missing context and provenance"),
            .items = preparationListItems(QStringLiteral("limit"), limitationLines, Style::paragraph)},
    };
    // 6. Empty sections go.
    std::erase_if(sections, [](const ReaderDocument::Section& section) { return section.items.empty(); });

    // 7. Observed sources, with the excerpt the ledger vouches for.
    std::vector<ReaderDocument::Source> sources;
    for (const auto& source : candidate.sources) {
        // Items cite by source.id, and their citations were filtered by this same set, so the two
        // filters must stay in step.
        if (!brief.observedCitationIDs.contains(source.id))
            continue;
        // A missing or unparsable address costs the source only its link; the source itself is
        // still listed.
        const auto link = source.url ? WebLink::parse(*source.url) : std::nullopt;
        // Two ids are in play: source.id is what citations refer to, while source.source_id names
        // where the record came from and selects the service and, with the unparsed address, the
        // ledger's excerpt. Without a ledger there is no excerpt.
        sources.push_back(ReaderDocument::Source{.id = source.id,
            .scopeID = scopeID,
            .title = source.title,
            .excerpt = brief.evidence ? brief.evidence->originalExcerpt(source.source_id, source.url) : std::nullopt,
            .originalURL = link ? std::optional(link->url()) : std::nullopt,
            .service = agentSourceService(source.source_id),
            .dateLabel = source.record_date});
    }

    // 8. Dates and status: stale once no longer recent.
    return ReaderDocument{.occurrenceID = event.id,
        .scopeID = scopeID,
        .title = event.title,
        .metadata = metadata,
        .participation = participation,
        .generatedAt = brief.generatedAt,
        .status = now - brief.generatedAt > ValidatedBrief::recentSeconds ? ReaderDocument::Status::Kind::stale
                                                                          : ReaderDocument::Status::Kind::ready,
        .sections = std::move(sections),
        .sources = std::move(sources)};
}

// Sections are appended in reading order: the brief or checklist first, then notes, goal and
// provenance. The last step can only turn the status to stale, so a brief that agentDocument
// already found too old stays stale even while the artifact itself has not expired.
Result<MeetingBriefReaderDocument, AdapterError> adaptiveDocument(const PrepArtifactV2& artifact, const Event& event,
    const QString& scopeID, const QString& metadata, Instant now, const QTimeZone& zone, const QLocale& locale)
{
    // 1. The plan must be of this occurrence and this very scope.
    const auto& plan = artifact.plan;
    if (plan.scope.occurrenceID != event.id)
        return Failure{AdapterError::occurrenceMismatch};
    // The empty check stands apart because an empty scope would otherwise match an empty binding
    // in the plan.
    if (scopeID.isEmpty() || scopeID != plan.scope.calendarBinding)
        return Failure{AdapterError::missingScope};

    // 2. The brief's document, or the checklist's.
    ReaderDocument result;
    if (artifact.briefV1) {
        auto agent = agentDocument(*artifact.briefV1, event, scopeID, metadata, now);
        // Passes the failure on unchanged. It can still happen here: a scope of white space alone
        // may equal the plan's binding but is refused by agentDocument, which trims it first.
        if (!agent)
            return agent;
        result = std::move(agent).value();
    } else {
        // The checklist has no participation of its own and dates from the artifact's creation.
        // Its sections are added only when they have content, so no clean-up pass follows.
        result = ReaderDocument{.occurrenceID = event.id,
            .scopeID = scopeID,
            .title = event.title,
            .metadata = metadata,
            .participation = Participation::unknown,
            .generatedAt = artifact.createdAt,
            .status = ReaderDocument::Status::Kind::ready};
        if (!artifact.summary.isEmpty())
            result.sections.push_back({.id = QStringLiteral("context"),
                .heading = QStringLiteral("Context"),
                .items = {preparationItem(QStringLiteral("summary"), Style::paragraph, artifact.summary)}});
        if (!artifact.topics.isEmpty())
            result.sections.push_back({.id = QStringLiteral("topics"),
                .heading = QStringLiteral("Suggested focus"),
                .items = preparationListItems(QStringLiteral("topics"), artifact.topics, Style::bullet)});
        if (!artifact.questions.isEmpty())
            result.sections.push_back({.id = QStringLiteral("questions"),
                .heading = QStringLiteral("Conversation points"),
                .items = preparationListItems(QStringLiteral("questions"), artifact.questions, Style::bullet)});
    }

    // 3. Saved notes of this workspace and scope that are still valid now.
    std::vector<ReaderDocument::Item> notes;
    for (const auto& note : plan.context.items) {
        // A note must pass every condition. Expiry is inclusive: a note expiring exactly at `now`
        // is already hidden, while one without an expiry date stays until it is revoked.
        if (note.workspaceID != plan.scope.workspaceID || note.calendarBinding != scopeID || note.revoked
            || (note.expiresAt && *note.expiresAt <= now))
            continue;
        // The day shown is that of the evidence, not of the expiry.
        QString body = note.text + u'\n' + note.provenance + QStringLiteral(" · ")
            + ReaderDocument::abbreviatedDate(note.evidenceDate, zone, locale);
        if (note.kind == HistoryKind::followup)
            body += QStringLiteral(" · status: ") + rawText(note.state);
        // The note's own id is used instead of a position, so it does not shift when other notes
        // are hidden.
        notes.push_back(preparationItem(uuidText(note.id), Style::paragraph, std::move(body)));
    }
    // Must be taken before the notes are moved into their section, after which their count is no
    // longer reliable. With three notes in the plan and two kept, 2 < 3 makes the provenance
    // mention the hidden one.
    const bool notesHidden = notes.size() < plan.context.items.size();
    if (!notes.empty())
        result.sections.push_back(
            {.id = QStringLiteral("saved-notes"), .heading = QStringLiteral("From saved notes"), .items = std::move(notes)});

    // 4. The user's goal: the occurrence's own instruction layer.
    if (!plan.instructions.isEmpty() && !plan.instructions.last().isEmpty())
        result.sections.push_back({.id = QStringLiteral("goal"),
            .heading = QStringLiteral("Your preparation goal"),
            .items = {preparationItem(QStringLiteral("goal"), Style::paragraph, plan.instructions.last())}});

    // 5. Where the preparation came from, always shown.
    QStringList provenance = artifact.limitations;
    // The mode is tested first, so a locally assisted artifact gets this line even if it holds a
    // brief. Exactly one of the three lines is added, which is why the provenance section is never
    // empty.
    if (artifact.mode == QLatin1String("local_assisted"))
        provenance.append(QStringLiteral("Prepared on this computer from supplied local data."));
    else if (!artifact.briefV1)
        provenance.append(QStringLiteral("Local checklist · external updates not checked."));
    else
        provenance.append(QStringLiteral("Research coverage: ") + artifact.availability);
    if (notesHidden)
        provenance.append(QStringLiteral(
            "Some saved context is expired, revoked or outside this workspace and is not displayed."));
    // The prefix "limitation" differs from the "limit" used by agentDocument, whose items may
    // already be in the same document.
    result.sections.push_back({.id = QStringLiteral("adaptive-provenance"),
        .heading = QStringLiteral("Preparation context"),
        .items = preparationListItems(QStringLiteral("limitation"), provenance, Style::paragraph)});

    // 6. Stale once expired, or when the meeting no longer starts when planned.
    if (artifact.expiresAt <= now || plan.scope.start != event.start)
        result.status = ReaderDocument::Status::Kind::stale;
    return result;
}

Result<MeetingBriefReaderDocument, AdapterError> localDocument(
    const MeetingPrep& preparation, const Event& event, const QString& scopeID, const QString& metadata)
{
    // 1. The preparation must be of this occurrence and have a scope.
    if (preparation.eventID != event.id)
        return Failure{AdapterError::occurrenceMismatch};
    // Trimming serves only the test; the document receives the scope as it was passed.
    if (Text::trimmed(scopeID).isEmpty())
        return Failure{AdapterError::missingScope};

    // 2. Summary, topics, questions and provenance.
    QStringList references;
    // These sources are general references, not evidence, so they become lines of one paragraph
    // and not sources the reader can cite. With none, the joined text is empty and the item is
    // dropped below.
    for (const auto& source : preparation.sources)
        references.append(source.title + QStringLiteral(" · ") + source.url.text());
    // All four sections are built without regard to content and pruned afterwards. The last one
    // always stays, because its origin item has fixed text.
    std::vector<ReaderDocument::Section> sections{
        {.id = QStringLiteral("summary"),
            .heading = QStringLiteral("Suggested preparation"),
            .items = {preparationItem(QStringLiteral("summary"), Style::paragraph, preparation.summary)}},
        {.id = QStringLiteral("topics"),
            .heading = MeetingBriefWriterContract::mainHeading(preparation.participation),
            .items = preparationListItems(QStringLiteral("topic"), preparation.topics, Style::bullet)},
        {.id = QStringLiteral("questions"),
            .heading = QStringLiteral("Questions to consider"),
            .items = preparationListItems(QStringLiteral("question"), preparation.questions, Style::bullet)},
        {.id = QStringLiteral("provenance"),
            .heading = QStringLiteral("About this preparation"),
            .items = {preparationItem(QStringLiteral("origin"), Style::paragraph,
                          preparation.origin
                              + QStringLiteral(" · Suggestions to review. Topic references are general guidance, "
                                               "not evidence about this meeting.")),
                preparationItem(QStringLiteral("references"), Style::paragraph, references.join(u'\n'))}},
    };

    // 3. Blank items go, then the sections they leave empty.
    for (auto& section : sections)
        std::erase_if(section.items, [](const ReaderDocument::Item& item) { return Text::trimmed(item.body).isEmpty(); });
    // Has to follow the item pass: a topics list holding only " " still has one item until that
    // pass removes it, and its heading would otherwise remain with nothing under it.
    std::erase_if(sections, [](const ReaderDocument::Section& section) { return section.items.empty(); });

    // 4. The document, ready and without sources.
    return ReaderDocument{.occurrenceID = event.id,
        .scopeID = scopeID,
        .title = event.title,
        .metadata = metadata,
        .participation = preparation.participation,
        .generatedAt = preparation.generatedAt,
        .status = ReaderDocument::Status::Kind::ready,
        .sections = std::move(sections)};
}

} // namespace tarnwick::MeetingBriefLegacyAdapter
