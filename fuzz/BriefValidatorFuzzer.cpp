// Drives the brief validator with arbitrary answer bytes against one fixed
// request (with a plan holding a saved note, follow-up and prior draft), one
// reviewed profile and one ledger. Besides crashes and sanitizer reports it
// stops when an accepted brief breaks what the validator promises: the event
// observed, a known coverage, limitations distinct, sorted and within size,
// every action the evidence does not back marked "unknown", and the JSON form
// reading back equal; the Markdown export is written too. The same bytes,
// read as a writer's Markdown body, go through the brief body checks (the
// canonical body, the research agenda and the writer contract): a body any
// of them accepts must make, in the Markdown reader the brief views render
// with, only anchors and images that are safe https links, and so must every
// piece of it that a view renders on its own (a line without its source
// tags, an agenda item's lead, rest, details and source paragraphs).

#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefMarkdownLinks.h"
#include "MeetingBriefs/MeetingBriefWriterContract.h"
#include "PreparationContract/BriefValidator.h"
#include "PreparationContract/PromptCompiler.h"

#include "Support/LinkSafety.h"
#include "Support/Text.h"

#include <QTimeZone>
#include <QUrl>

#include <md4c.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarnwick;

namespace {

struct Fixture {
    ContextProfile profile;
    PrepRequest request;
    EvidenceLedger evidence;

    Fixture()
    {
        profile.id = QUuid(QStringLiteral("{6F1C2D3E-4A5B-4C6D-8E7F-101112131415}"));
        profile.provider = PrepAssistant::codex;
        profile.accountBinding = QStringLiteral("ana@example.com");
        profile.fingerprint = QStringLiteral("fp");
        profile.localContext = {QStringLiteral("/home/ana/notes")};
        profile.sources = {SourcePolicy{QStringLiteral("drive"), QStringLiteral("server"), {QStringLiteral("read")}, QStringLiteral("fp"), true,
                                        true, false, {QStringLiteral("docs.example.com")}}};

        Event event;
        event.id = QStringLiteral("occ-1");
        event.title = QStringLiteral("Roadmap review");
        event.start = Instant::fromUnixSeconds(1741078800);
        event.end = event.start + 1800;
        request = PrepRequest::build(event, profile, event.start - 3600, QTimeZone::utc());
        request.allowed_source_ids += {QStringLiteral("local-notes"), QStringLiteral("local-actions"), QStringLiteral("local-history")};

        // Fixed ids, so that the corpus and the dictionary can cite them.
        const QUuid workspace(QStringLiteral("{00000000-0000-4000-8000-000000000001}"));
        const QString binding = PromptCompiler::profileBinding(profile);
        CompiledPrepPlan plan;
        plan.scope.workspaceID = workspace;
        plan.profileBinding = binding;
        const HistoryKind kinds[] = {HistoryKind::outcome, HistoryKind::followup, HistoryKind::artifact};
        for (int i = 0; i < 3; ++i) {
            LocalHistoryItem item;
            item.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-00000000001%1}").arg(i));
            item.workspaceID = workspace;
            item.kind = kinds[i];
            item.eligibleProfiles = {binding};
            plan.context.items.push_back(item);
        }
        request.adaptive_plan = plan;

        evidence.observedURLs = {QStringLiteral("https://docs.example.com/plan")};
        evidence.observedSourceIDs = {QStringLiteral("calendar"), QStringLiteral("drive")};
    }
};

// Qt's `MarkdownDialectGitHub | MarkdownNoHTML`, the flags the brief views
// hand `QTextDocument::setMarkdown`, which passes them to md4c as they are.
constexpr unsigned qtReaderFlags = 0x0004 | 0x0008 | 0x0400 | 0x0100 | 0x0200 | 0x0800 | 0x4000 | 0x0020 | 0x0040;

// The target as Qt's document takes it: the attribute's bytes as written.
bool safeTarget(const MD_ATTRIBUTE& target)
{
    const QString text = QString::fromUtf8(target.text, qsizetype(target.size));
    return tarnwick::LinkResolver::safeHTTPS(QUrl(text, QUrl::StrictMode));
}

// Stops the walk at the first anchor or image that is not a safe https link.
bool readerMakesOnlySafeLinks(const QString& markdown)
{
    MD_PARSER parser{};
    parser.flags = qtReaderFlags;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void*) {
        if (type == MD_SPAN_A)
            return safeTarget(static_cast<MD_SPAN_A_DETAIL*>(detail)->href) ? 0 : 1;
        if (type == MD_SPAN_IMG)
            return safeTarget(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src) ? 0 : 1;
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    const QByteArray utf8 = markdown.toUtf8();
    return md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr) == 0;
}

void checkBodies(std::string_view bytes)
{
    const QString body = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const QStringList read{QStringLiteral("slack"), QStringLiteral("granola"), QStringLiteral("notion"), QStringLiteral("linear")};
    const QSet<QString> services(read.begin(), read.end());
    const Result<QString, BriefError> accepted[] = {
        BriefDocument::validatedBody(body),
        BriefDocument::validatedResearchAgendaBody(body, read, true, true),
        MeetingBriefWriterContract::validateResearch(body, read, true, services, std::nullopt),
    };
    for (const auto& result : accepted) {
        if (!result)
            continue;
        if (!readerMakesOnlySafeLinks(*result))
            std::abort();
        // The views render pieces of it on their own, each read afresh.
        for (const QString& piece : BriefMarkdownLinks::shownPieces(*result)) {
            if (!readerMakesOnlySafeLinks(piece))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Fixture fixture;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    checkBodies(answer);
    const Instant date = Instant::fromUnixSeconds(1741060800);
    const auto result = BriefValidator::validate(answer, fixture.request, fixture.profile, fixture.evidence, date, QStringLiteral("key"), std::nullopt);
    if (!result)
        return 0;

    const ValidatedBrief& brief = *result;
    if (!brief.observedCitationIDs.contains(QStringLiteral("event")))
        std::abort();
    if (brief.coverage != u"context_backed" && brief.coverage != u"partial" && brief.coverage != u"event_only")
        std::abort();
    for (qsizetype i = 0; i < brief.limitations.size(); ++i) {
        if (brief.limitations[i].toUtf8().size() > BriefValidator::maximumTextBytes)
            std::abort();
        if (i > 0 && !Text::codePointLess(brief.limitations[i - 1], brief.limitations[i]))
            std::abort();
    }
    for (const auto& action : brief.candidate.actions) {
        const bool backed = std::all_of(action.source_ids.begin(), action.source_ids.end(),
                                        [&brief](const QString& id) { return brief.observedCitationIDs.contains(id); });
        if (!backed && action.status != u"unknown")
            std::abort();
    }
    if (brief.markdown().isEmpty())
        std::abort();
    const auto written = json::encode(brief);
    if (!written)
        std::abort();
    const auto read = json::decode<ValidatedBrief>(*written);
    if (!read || !(*read == brief))
        std::abort();
    return 0;
}
