/*
 * Builds what the one-to-one panel shows from whichever preparation the meeting has. `make` picks
 * the first one present and passes it to one of three builders, which each start from an empty
 * presentation and fill it in. The brief builder weighs every point and source against the ids the
 * run observed, and words the evidence note accordingly. The artifact and template builders do no
 * such check: they label their content as saved notes or suggestions and share `suggestedPoints`.
 * No state is kept between calls, so the result depends on the arguments alone.
 */
#include "PreparationContract/OneToOnePrepPresentation.h"

#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Enum.h"
#include "Support/Text.h"
#include "Support/WebLink.h"

#include <algorithm>

namespace tarnwick {

namespace {

// A `std::size_t`, because `std::min` below needs the same type on both sides as the `size()` it
// is compared with.
constexpr std::size_t oneToOneContextLimit = 2;
constexpr QStringView oneToOneLocalChecklistNote = u"Local checklist · external updates not checked";

// An empty list passes, since `all_of` holds for no elements. A caller for which "cites nothing"
// must not count as backed has to test for that itself, as `oneToOneActionEvidence` does.
bool oneToOneAllObserved(const QStringList& sourceIDs, const std::set<QString>& observed)
{
    return std::ranges::all_of(sourceIDs, [&](const QString& id) { return observed.contains(id); });
}

// Each white-space separated word with its first character upper case and
// the rest lower case; the separators stay as written.
QString oneToOneCapitalisedWords(const QString& text)
{
    QString result;
    result.reserve(text.size());
    // Each pass takes the longest run of either spaces or non-spaces. The character at `i` always
    // matches its own class, so `end` moves on by at least one and the loop ends. "needs  REVIEW"
    // splits into "needs", two spaces and "REVIEW", and gives "Needs  Review".
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        const bool separator = text[i].isSpace();
        while (end < text.size() && text[end].isSpace() == separator)
            ++end;
        const QString run = text.sliced(i, end - i);
        if (separator) {
            result += run;
        } else {
            // The rest is cut by the size of `first` before it is upper-cased, because `toUpper`
            // can lengthen text: "ß" becomes "SS", and cutting by that size would lose a letter.
            const QString first = Text::graphemePrefix(run, 1);
            result += first.toUpper() + run.sliced(first.size()).toLower();
        }
        i = end;
    }
    return result;
}

// A "recorded" item is only called recorded when the run observed every
// source it cites; any other kind is shown as the agent named it.
QString oneToOneCitedEvidence(const BriefCandidate::Cited& item, const std::set<QString>& observed)
{
    // For these kinds the cited ids are not consulted at all, so "inferred" reads "Inferred"
    // whether or not its sources were observed.
    if (item.kind != QLatin1String("recorded"))
        return oneToOneCapitalisedWords(item.kind);
    return oneToOneAllObserved(item.source_ids, observed) ? QStringLiteral("Recorded in selected sources")
                                                           : QStringLiteral("Evidence unverified");
}

// A status with no observed source behind it is withheld rather than
// repeated as fact.
QString oneToOneActionEvidence(const BriefCandidate::Action& action, const std::set<QString>& observed)
{
    // The owner is shown either way; only the status depends on the backing. Owner "Ops" with
    // status "open" and no cited source gives "Ops · Status unknown".
    const bool backed = !action.source_ids.isEmpty() && oneToOneAllObserved(action.source_ids, observed);
    return action.owner.value_or(QStringLiteral("Owner unknown")) + QStringLiteral(" · ")
        + (backed ? action.status : QStringLiteral("Status unknown"));
}

OneToOnePrepPresentation oneToOneBriefPresentation(const ValidatedBrief& brief)
{
    const auto& candidate = brief.candidate;
    const auto& observed = brief.observedCitationIDs;
    OneToOnePrepPresentation result;
    result.summary = candidate.summary.text;
    // Replaces the default scope, which the two local builders leave as it is.
    result.scope = QStringLiteral("Prepared with ") + enumTitle(brief.provider);

    // 1. Conversation points: a talking point, a question, then the first
    // action, or the second question when there is no action.
    if (!candidate.talking_points.empty()) {
        const auto& point = candidate.talking_points.front();
        result.points.push_back({QStringLiteral("Discuss"), point.text, oneToOneCitedEvidence(point, observed)});
    }
    if (!candidate.questions.empty()) {
        const auto& question = candidate.questions.front();
        result.points.push_back({QStringLiteral("Question"), question.text, oneToOneCitedEvidence(question, observed)});
    }
    // The second question only fills the place an action would take. Three questions and one
    // action end in "Follow-up" and leave out questions two and three; one question and no action
    // add nothing here.
    if (!candidate.actions.empty()) {
        const auto& action = candidate.actions.front();
        result.points.push_back({QStringLiteral("Follow-up"), action.text, oneToOneActionEvidence(action, observed)});
    } else if (candidate.questions.size() >= 2) {
        const auto& question = candidate.questions[1];
        result.points.push_back({QStringLiteral("Ask"), question.text, oneToOneCitedEvidence(question, observed)});
    }

    // 2. Context points, unlabelled.
    const auto contextCount = std::min(candidate.context.size(), oneToOneContextLimit);
    // Takes the items from the front in the brief's own order: of five, the first two are shown.
    for (std::size_t i = 0; i < contextCount; ++i)
        result.context.push_back(
            {QString(), candidate.context[i].text, oneToOneCitedEvidence(candidate.context[i], observed)});

    // 3. Every source, linked only when the run observed it.
    for (const auto& source : candidate.sources) {
        // An unobserved source keeps its title but loses its link, and an observed one has a link
        // only if its address also parses. `source.url` is tested before it is dereferenced.
        const bool seen = observed.contains(source.id);
        const auto link = seen && source.url ? WebLink::parse(*source.url) : std::nullopt;
        result.sources.push_back({.id = source.id,
            .title = source.title,
            .url = link ? std::optional(link->url()) : std::nullopt,
            .detail = seen ? QStringLiteral("Observed source") : QStringLiteral("Unverified source")});
    }

    // 4. Limitations, led by an unbacked recorded summary.
    result.limitations = brief.limitations;
    // This has to follow the copy of the brief's limitations, which would otherwise overwrite the
    // prepended warning. The warning appears both under the summary and at the head of the list;
    // in all other cases `summaryDetail` stays empty.
    if (candidate.summary.kind == QLatin1String("recorded")
        && !oneToOneAllObserved(candidate.summary.source_ids, observed)) {
        result.summaryDetail = QStringLiteral("Summary evidence is unverified.");
        result.limitations.prepend(result.summaryDetail);
    }
    return result;
}

// `briefV1` is not read here: a researched brief reaches the panel through the `brief` argument of
// `make`.
OneToOnePrepPresentation oneToOneArtifactPresentation(const PrepArtifactV2& artifact, const QTimeZone& zone,
    const QLocale& locale)
{
    const auto& items = artifact.plan.context.items;
    OneToOnePrepPresentation result;
    result.summary = artifact.summary;
    result.summaryDetail = artifact.mode == QLatin1String("local_assisted")
        ? QStringLiteral("Prepared on this computer from supplied local data")
        : oneToOneLocalChecklistNote.toString();
    result.points = OneToOnePrepPresentation::suggestedPoints(artifact.topics, artifact.questions);
    // The reader's abbreviated day ("2 Mar 2025"), as the saved notes of the
    // prep document show it: Qt's short format is all digits, its long one
    // spells out the weekday.
    const auto contextCount = std::min(items.size(), oneToOneContextLimit);
    for (std::size_t i = 0; i < contextCount; ++i)
        result.context.push_back({QString(), items[i].text,
            QStringLiteral("Saved note · ")
                + MeetingBriefReaderDocument::abbreviatedDate(items[i].evidenceDate, zone, locale)});
    // A single entry stands for all local data. It has no address, so there is nothing to open,
    // and its title mentions saved notes only when the plan holds context items.
    result.sources.push_back({.id = QStringLiteral("local"),
        .title = items.empty() ? QStringLiteral("Meeting & topic library") : QStringLiteral("Meeting & saved notes"),
        .detail = oneToOneLocalChecklistNote.toString()});
    result.limitations = artifact.limitations;
    return result;
}

OneToOnePrepPresentation oneToOneTemplatePresentation(const MeetingPrep& prep)
{
    OneToOnePrepPresentation result;
    result.summary = prep.summary;
    result.summaryDetail = QStringLiteral("Topic-library suggestions · external updates not checked");
    result.points = OneToOnePrepPresentation::suggestedPoints(prep.topics, prep.questions);
    // The index makes the id, "topic-0", "topic-1" and so on, so two references with the same
    // title still differ.
    for (std::size_t i = 0; i < prep.sources.size(); ++i)
        result.sources.push_back({.id = QStringLiteral("topic-") + QString::number(i),
            .title = prep.sources[i].title,
            .url = prep.sources[i].url.url(),
            .detail = QStringLiteral("Topic reference, not meeting evidence")});
    result.limitations = {QStringLiteral("Topic-library suggestions. No external meeting updates checked.")};
    return result;
}

} // namespace

OneToOnePrepPresentation OneToOnePrepPresentation::make(const std::optional<ValidatedBrief>& brief,
    const std::optional<PrepArtifactV2>& artifact, const std::optional<MeetingPrep>& prep, const QTimeZone& zone,
    const QLocale& locale)
{
    // The order of these tests is the precedence. `zone` and `locale` matter only to the artifact,
    // the one kind that prints dates.
    if (brief)
        return oneToOneBriefPresentation(*brief);
    if (artifact)
        return oneToOneArtifactPresentation(*artifact, zone, locale);
    if (prep)
        return oneToOneTemplatePresentation(*prep);
    return {};
}

std::vector<OneToOnePrepPresentation::Point> OneToOnePrepPresentation::suggestedPoints(const QStringList& topics,
    const QStringList& questions)
{
    std::vector<Point> points;
    if (!topics.isEmpty())
        points.push_back({QStringLiteral("Discuss"), topics.front(), QStringLiteral("Suggested focus")});
    if (!questions.isEmpty())
        points.push_back({QStringLiteral("Question"), questions.front(), QStringLiteral("Suggested question")});
    // The size test guards the access to index 1. With no topics and three questions the result is
    // "Question" with the first and "Ask" with the second.
    if (questions.size() >= 2)
        points.push_back({QStringLiteral("Ask"), questions[1], QStringLiteral("Suggested question")});
    return points;
}

} // namespace tarnwick
