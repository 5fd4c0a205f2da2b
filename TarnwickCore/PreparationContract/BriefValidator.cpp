#include "PreparationContract/BriefValidator.h"

#include "MeetingBriefs/BriefWords.h"
#include "PreparationContract/PromptCompiler.h"
#include "Support/Iso8601.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"
#include "Support/WebLink.h"

#include <algorithm>
#include <array>
#include <set>

namespace tarnwick::BriefValidator {

namespace {

using Cited = BriefCandidate::Cited;

const QString event = QStringLiteral("event");
const QString calendar = QStringLiteral("calendar");
const QString localContext = QStringLiteral("local-context");

const QString priorArtifact = QStringLiteral("Prior generated history is not independent evidence.");
const QString recordAfterMeeting = QStringLiteral("A context record is dated after the selected meeting; review its relevance.");
const QString unobservedSources =
    QStringLiteral("Some source links were supplied by the assistant and were not observed in the runtime stream.");
const QString unavailableSources = QStringLiteral("Some approved sources were unavailable or denied; they were not successfully searched.");
const QString eventOnly = QStringLiteral("Only event input was observed. This is a draft, not a history-backed brief.");
const QString loweredStatus = QStringLiteral("Action status lacks observed evidence; confirm it in the source record.");

Failure<BriefValidationError> malformed() { return Failure{BriefValidationError{AgentPrepFailure::malformed}}; }

// Plain text only: no markup, no NUL, no embedded image.
bool textPasses(const QString& text)
{
    return !text.isEmpty() && text.toUtf8().size() <= maximumTextBytes && !text.contains(QLatin1Char('<')) && !text.contains(QChar(0))
        && !text.contains(QLatin1String("![]("));
}

// A full internet date-time, or a bare day written exactly as "yyyy-MM-dd".
bool datePasses(const std::optional<QString>& text)
{
    if (!text)
        return true;
    if (Iso8601::dateTime(*text))
        return true;
    return text->size() == 10 && Iso8601::day(*text);
}

bool hasExactKeys(const json::Value& object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object() || object.size() != keys.size())
        return false;
    return std::all_of(keys.begin(), keys.end(), [&object](std::string_view key) { return object.contains(key); });
}

bool citedKeysExact(const json::Value& item) { return hasExactKeys(item, {"text", "kind", "source_ids"}); }
bool actionKeysExact(const json::Value& action) { return hasExactKeys(action, {"text", "owner", "status", "recorded_at", "source_ids"}); }
bool sourceKeysExact(const json::Value& source) { return hasExactKeys(source, {"id", "source_id", "title", "url", "record_date"}); }

bool allOf(const json::Value& array, bool (*exact)(const json::Value&)) { return std::all_of(array.begin(), array.end(), exact); }

std::vector<const Cited*> citedItems(const BriefCandidate& candidate)
{
    std::vector<const Cited*> items{&candidate.summary};
    for (const auto* list : {&candidate.context, &candidate.talking_points, &candidate.questions}) {
        for (const auto& item : *list)
            items.push_back(&item);
    }
    return items;
}

bool allIn(const QStringList& ids, const std::set<QString>& set)
{
    return std::all_of(ids.begin(), ids.end(), [&set](const QString& id) { return set.contains(id); });
}

// The history kind that a local source label stands for.
std::optional<HistoryKind> localKind(const QString& sourceID)
{
    if (sourceID == u"local-notes")
        return HistoryKind::outcome;
    if (sourceID == u"local-actions")
        return HistoryKind::followup;
    if (sourceID == u"local-history")
        return HistoryKind::artifact;
    return std::nullopt;
}

const LocalHistoryItem* historyItem(const std::vector<LocalHistoryItem>& items, const QString& id)
{
    const auto found = std::find_if(items.begin(), items.end(), [&id](const LocalHistoryItem& item) { return uuidText(item.id) == id; });
    return found == items.end() ? nullptr : &*found;
}

// A cited https link on the default port, without user information, whose
// host the profile's policy for that source approves as written.
bool linkApproved(const QString& text, const QString& sourceID, const ContextProfile& profile)
{
    const auto link = WebLink::parse(text);
    if (!link || !text.startsWith(QLatin1String("https:")) || link->url().scheme() != u"https")
        return false;
    const QUrl& url = link->url();
    if (!url.userInfo().isNull() || !url.userName().isNull() || !url.password().isNull())
        return false;
    if (url.port() != -1 && url.port() != 443)
        return false;
    const QString host = link->writtenHost();
    if (host.isEmpty())
        return false;
    const auto policy = std::find_if(profile.sources.begin(), profile.sources.end(),
                                     [&sourceID](const SourcePolicy& candidate) { return candidate.sourceID == sourceID; });
    return policy != profile.sources.end() && policy->approvedHosts.contains(host);
}

// When the meeting starts, as far as its start text says: the instant and the
// day written in its first ten characters.
struct MeetingStart {
    std::optional<Instant> instant;
    std::optional<QDate> day;
};

// Compared as instants, not as text: a record stamped earlier on the
// meeting's own day is not after the meeting.
bool datedAfter(const QString& recordDate, const MeetingStart& meeting)
{
    if (const auto stamp = Iso8601::dateTime(recordDate))
        return meeting.instant && *stamp > *meeting.instant;
    const auto day = Iso8601::day(recordDate);
    return day && meeting.day && *day > *meeting.day;
}

int wordCount(const std::vector<const Cited*>& items)
{
    int words = 0;
    for (const auto* item : items)
        words += int(BriefWords::count(item->text));
    return words;
}

QStringList distinctSorted(QStringList texts)
{
    std::sort(texts.begin(), texts.end(), Text::codePointLess);
    texts.erase(std::unique(texts.begin(), texts.end(), [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) == 0; }),
                texts.end());
    return texts;
}

} // namespace

Result<ValidatedBrief, BriefValidationError> validate(std::string_view answer, const PrepRequest& request, const ContextProfile& profile,
                                                      const EvidenceLedger& evidence, Instant date, const QString& key,
                                                      const std::optional<QString>& session)
{
    // 1. Size, before anything is read.
    if (answer.size() > std::size_t(maximumAnswerBytes))
        return Failure{BriefValidationError{AgentPrepFailure::overflow}};

    // 2. Standard JSON, whose top level is an object or an array; a bare
    // value is the reader's error, as a strict reader reports it.
    auto parsed = json::parse(answer);
    if (!parsed)
        return Failure{BriefValidationError{parsed.error()}};
    const json::Value& root = *parsed;
    if (!root.is_object() && !root.is_array())
        return Failure{BriefValidationError{json::DecodeError{json::DecodeError::Kind::Syntax, {}, "the top level is neither an object nor an array"}}};

    // 3. An object.
    if (!root.is_object())
        return malformed();

    // 4. Exactly the nine keys.
    if (!hasExactKeys(root, {"schema_version", "coverage", "summary", "context", "actions", "talking_points", "questions", "limitations", "sources"}))
        return malformed();

    // 5. The candidate's shape, with the decoder's own error.
    auto decoded = json::fromValue<BriefCandidate>(root);
    if (!decoded)
        return Failure{BriefValidationError{decoded.error()}};
    BriefCandidate candidate = *std::move(decoded);

    // 6. Schema and 7. coverage.
    if (candidate.schema_version != BriefCandidate::schemaVersion)
        return malformed();
    static const std::array<QString, 3> coverages{QStringLiteral("context_backed"), QStringLiteral("partial"), QStringLiteral("event_only")};
    if (std::find(coverages.begin(), coverages.end(), candidate.coverage) == coverages.end())
        return malformed();

    // 8. Counts.
    if (candidate.context.size() > 5 || candidate.actions.size() > 5 || candidate.talking_points.size() > 5 || candidate.questions.size() > 5
        || candidate.sources.size() > 11 || candidate.limitations.size() > 10)
        return malformed();

    // 9. Distinct source ids; they and "event" are what may be cited.
    std::set<QString> sourceIDs;
    for (const auto& source : candidate.sources) {
        if (!sourceIDs.insert(source.id).second)
            return malformed();
    }
    std::set<QString> known = sourceIDs;
    known.insert(event);

    // 10. Cited items.
    const auto cited = citedItems(candidate);
    for (const auto* item : cited) {
        if (!textPasses(item->text) || item->source_ids.size() > 11 || !allIn(item->source_ids, known))
            return malformed();
        if (item->kind != u"recorded" && item->kind != u"suggested" && item->kind != u"unknown")
            return malformed();
        if (item->kind == u"recorded" && item->source_ids.isEmpty())
            return malformed();
    }

    // 11. Actions.
    for (const auto& action : candidate.actions) {
        if (!textPasses(action.text) || (action.owner && !textPasses(*action.owner)) || !datePasses(action.recorded_at))
            return malformed();
        if (action.status != u"open" && action.status != u"done" && action.status != u"unknown")
            return malformed();
        if (action.source_ids.isEmpty() || !allIn(action.source_ids, known))
            return malformed();
    }

    // 12. Exact nested keys, on the parsed object: a null value still counts as present.
    if (!citedKeysExact(root.at("summary")) || !allOf(root.at("context"), citedKeysExact) || !allOf(root.at("talking_points"), citedKeysExact)
        || !allOf(root.at("questions"), citedKeysExact) || !allOf(root.at("actions"), actionKeysExact) || !allOf(root.at("sources"), sourceKeysExact))
        return malformed();

    // 13. History binding: saved items reach only the profile and workspace they were compiled for.
    const auto& plan = request.adaptive_plan;
    static const std::vector<LocalHistoryItem> noHistory;
    const auto& history = plan ? plan->context.items : noHistory;
    if (!history.empty()) {
        const QString binding = PromptCompiler::profileBinding(profile);
        if (plan->profileBinding != binding)
            return malformed();
        for (const auto& item : history) {
            if (item.workspaceID != plan->scope.workspaceID || !item.eligibleProfiles.contains(binding) || item.revoked)
                return malformed();
        }
    }

    // 14. Sources, in order.
    QStringList limitations = candidate.limitations;
    std::set<QString> observed{event};
    const MeetingStart meeting{Iso8601::dateTime(request.meeting.start), Iso8601::day(request.meeting.start.left(10))};
    for (const auto& source : candidate.sources) {
        // 14.1 Permitted, titled, dated and named.
        if (source.source_id != calendar && !request.allowed_source_ids.contains(source.source_id))
            return malformed();
        if (!textPasses(source.title) || !datePasses(source.record_date) || Text::graphemeCount(source.id) > maximumSourceIDCharacters)
            return malformed();
        if (source.id == event && source.source_id != calendar)
            return malformed();

        // 14.2 Saved local history: it must name an item of the plan.
        if (source.source_id.startsWith(QLatin1String("local-")) && source.source_id != localContext) {
            if (source.url || !plan)
                return malformed();
            const auto* item = historyItem(history, source.id);
            if (!item || !localKind(source.source_id))
                return malformed();
            if (item->kind == HistoryKind::artifact) {
                limitations.append(priorArtifact);
                continue;
            }
        }

        bool seen = false;
        if (source.url) {
            // 14.3 A link: approved for its source and seen in the stream as written.
            if (!linkApproved(*source.url, source.source_id, profile))
                return malformed();
            seen = evidence.observedURLs.contains(*source.url) && evidence.observedSourceIDs.contains(source.source_id);
        } else if (source.source_id == calendar) {
            // 14.4 Without a link: the calendar, local context the stream saw, or a saved item of the matching kind.
            seen = true;
        } else if (source.source_id == localContext) {
            seen = evidence.observedSourceIDs.contains(localContext);
        } else if (plan) {
            const auto* item = historyItem(history, source.id);
            seen = item && localKind(source.source_id) == item->kind;
        }

        // 14.5 Observed.
        if (seen)
            observed.insert(source.id);

        // 14.6 A record dated after the meeting.
        if (source.record_date && source.source_id != calendar && datedAfter(*source.record_date, meeting))
            limitations.append(recordAfterMeeting);
    }

    // 15. Links the stream never showed.
    if (std::any_of(candidate.sources.begin(), candidate.sources.end(), [&observed](const auto& source) { return !observed.contains(source.id); }))
        limitations.append(unobservedSources);

    // 16. Sources that could not be searched.
    if (!evidence.unavailable.empty())
        limitations.append(unavailableSources);

    // 17. Partial when recorded context or an action rests on something unobserved.
    QString coverage = candidate.coverage;
    bool unbacked = !evidence.unavailable.empty();
    for (const auto& item : candidate.context) {
        if (item.kind == u"recorded" && !allIn(item.source_ids, observed))
            unbacked = true;
    }
    for (const auto& action : candidate.actions) {
        if (!allIn(action.source_ids, observed))
            unbacked = true;
    }
    if (unbacked)
        coverage = QStringLiteral("partial");

    // 18. Event only, over partial, when nothing but the calendar and prior drafts was seen.
    const bool onlyCalendar = std::all_of(evidence.observedSourceIDs.begin(), evidence.observedSourceIDs.end(),
                                          [](const QString& id) { return id == calendar; });
    const bool onlyArtifacts =
        std::all_of(history.begin(), history.end(), [](const LocalHistoryItem& item) { return item.kind == HistoryKind::artifact; });
    if (onlyCalendar && onlyArtifacts) {
        limitations.append(eventOnly);
        coverage = QStringLiteral("event_only");
    }

    // 19. Statuses the evidence does not back become "unknown", and 20. say so.
    bool lowered = false;
    for (auto& action : candidate.actions) {
        if (allIn(action.source_ids, observed))
            continue;
        if (action.status != u"unknown")
            lowered = true;
        action.status = QStringLiteral("unknown");
    }
    if (lowered)
        limitations.append(loweredStatus);

    // 21. Limitation sizes; the candidate's own are otherwise free text.
    if (std::any_of(limitations.begin(), limitations.end(), [](const QString& text) { return text.toUtf8().size() > maximumTextBytes; }))
        return malformed();

    // 22. Words of all cited texts.
    if (wordCount(cited) > maximumWords)
        return malformed();

    // 23. The brief.
    return ValidatedBrief{
        .evidence = evidence,
        .participation = request.participation,
        .candidate = std::move(candidate),
        .observedCitationIDs = std::move(observed),
        .limitations = distinctSorted(std::move(limitations)),
        .coverage = coverage,
        .generatedAt = date,
        .provider = profile.provider,
        .model = profile.model.isEmpty() ? QStringLiteral("Runtime default") : profile.model,
        .sessionID = session,
        .cacheKey = key,
        .expiresAt = date + ValidatedBrief::validitySeconds,
    };
}

} // namespace tarnwick::BriefValidator
