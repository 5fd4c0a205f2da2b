/*
 * Checks how a prepared brief becomes text and widgets, from the static functions that word single
 * lines up to the whole content drawn as an image. The line tests call those functions directly
 * with hand-made entries. The widget tests put a brief, a run or a failure into the assistant
 * state of a model, build the content on it, call refresh and read the resulting widgets back.
 * Refresh carries the model's state into the widgets, so it has to follow each change before
 * anything is looked up. The helpers find sections and source buttons by object name or accessible
 * name, which makes those names part of what is tested.
 */
#include "PrepViews/AgentBriefContent.h"
#include "PrepViews/MeetingPrepView.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Cited = BriefCandidate::Cited;
using Action = BriefCandidate::Action;
using Source = BriefCandidate::Source;

// Citations are matched by `id`, not by the "-doc" id derived from it: the observed sets below
// hold "s1", never "s1-doc". A missing `url` and an empty one are different inputs, and both are
// tried further down.
Source agentContentSource(const QString& id, const QString& title, std::optional<QString> url,
    std::optional<QString> date = std::nullopt)
{
    return Source{.id = id, .source_id = id + QStringLiteral("-doc"), .title = title, .url = std::move(url), .record_date = std::move(date)};
}

// A brief with only a summary and the given sources, "s1" observed.
ValidatedBrief agentContentBrief(std::vector<Source> sources = {})
{
    ValidatedBrief brief;
    brief.provider = PrepAssistant::claude;
    // Only these two ids count as observed, so in every brief made here a recorded entry that
    // cites "s2" is marked as unverified, while one that cites "s1" is not.
    brief.observedCitationIDs = {QStringLiteral("event"), QStringLiteral("s1")};
    brief.candidate.summary = {.text = QStringLiteral("The release slipped a week."), .kind = QStringLiteral("recorded"),
        .source_ids = {QStringLiteral("s1")}};
    brief.candidate.sources = std::move(sources);
    brief.coverage = QStringLiteral("context_backed");
    // Five minutes before the timeline's start, which the captions built from this brief show as
    // 08:55; it expires an hour after that start.
    brief.generatedAt = TimelineModel::start - 300;
    brief.expiresAt = TimelineModel::start + 3600;
    return brief;
}

// Every kind of row: context, an action, talking points, questions, sources
// with and without a safe link, limitations.
ValidatedBrief agentContentFullBrief()
{
    // The second source has neither link nor date and is not observed. The context row below cites
    // it, which makes that row show the evidence mark, while the action cites "s1" and keeps its
    // status.
    ValidatedBrief brief = agentContentBrief({
        agentContentSource(QStringLiteral("s1"), QStringLiteral("Release plan"), QStringLiteral("https://docs.example.com/plan"),
            QStringLiteral("2025-03-03")),
        agentContentSource(QStringLiteral("s2"), QStringLiteral("Old notes"), std::nullopt),
    });
    brief.candidate.context = {{.text = QStringLiteral("QA found two blockers."), .kind = QStringLiteral("recorded"),
        .source_ids = {QStringLiteral("s2")}}};
    brief.candidate.actions = {{.text = QStringLiteral("Send the revised plan"), .owner = QStringLiteral("Dana"),
        .status = QStringLiteral("open"), .recorded_at = QStringLiteral("2025-03-03"), .source_ids = {QStringLiteral("s1")}}};
    brief.candidate.talking_points = {{.text = QStringLiteral("Agree the new date"), .kind = QStringLiteral("suggested"), .source_ids = {}}};
    brief.candidate.questions = {{.text = QStringLiteral("Who owns the blockers?"), .kind = QStringLiteral("suggested"), .source_ids = {}}};
    brief.limitations = {QStringLiteral("No ticket history was available.")};
    return brief;
}

// Lists the section titles in the order findChildren returns the widgets, so comparing the list
// checks the order of the sections as well as their presence. Without a brief body the list is
// empty.
QStringList agentContentSections(const AgentBriefContent& content)
{
    QStringList titles;
    if (content.briefBody())
        for (const QWidget* section : content.briefBody()->findChildren<QWidget*>(QStringLiteral("agentBriefSection")))
            titles << section->accessibleName();
    return titles;
}

// The texts of a section's labels, its title first.
QStringList agentContentSectionTexts(const AgentBriefContent& content, const QString& title)
{
    // Needs a brief body, so call it only after a refresh with a brief set. A title that no
    // section carries gives an empty list, which differs from a section with only its header: that
    // one gives a list holding just the title.
    QStringList texts;
    for (const QWidget* section : content.briefBody()->findChildren<QWidget*>(QStringLiteral("agentBriefSection")))
        if (section->accessibleName() == title)
            for (const QLabel* label : section->findChildren<QLabel*>())
                texts << label->text();
    return texts;
}

// A source that may be opened is a button whose accessible name is its title; one that may not is
// a plain label, so the search ends in null for it. Callers rely on that null to tell the two
// apart.
QAbstractButton* agentContentSourceButton(const AgentBriefContent& content, const QString& title)
{
    for (QAbstractButton* button : content.findChildren<QAbstractButton*>())
        if (button->accessibleName() == title)
            return button;
    return nullptr;
}

} // namespace

TEST(AgentBriefContent, CaptionAgesAfterHalfAnHourAndSpellsTheCoverage)
{
    ValidatedBrief brief = agentContentBrief();
    brief.provider = PrepAssistant::codex;
    struct Case {
        const char* name;
        double minutes;
        QString coverage;
        QString expected;
    };
    // The limit includes its last minute: at 30 minutes, 1800 seconds, the brief is still recent,
    // and at 31, 1860 seconds, it is potentially outdated. Coverage is shown with its underscores
    // turned into spaces, so "context_backed" reads "context backed" and "partial" stays as it is.
    const std::vector<Case> cases{
        {"exactly thirty minutes", 30, QStringLiteral("context_backed"),
            QStringLiteral("Prepared with OpenAI Codex \u00B7 08:55\nPrepared recently \u00B7 context backed")},
        {"thirty-one minutes", 31, QStringLiteral("event_only"),
            QStringLiteral("Prepared with OpenAI Codex \u00B7 08:55\nPotentially outdated \u00B7 refresh explicitly \u00B7 event only")},
        {"no underscores", 1, QStringLiteral("partial"),
            QStringLiteral("Prepared with OpenAI Codex \u00B7 08:55\nPrepared recently \u00B7 partial")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brief.coverage = c.coverage;
        // The clock text is passed in rather than worked out from the brief, so the expected lines
        // do not depend on the time zone of the machine.
        EXPECT_EQ(AgentBriefContent::captionLine(brief, QStringLiteral("08:55"), brief.generatedAt + c.minutes * 60), c.expected);
    }
}

TEST(AgentBriefContent, DetailLinesMarkWhatTheEvidenceDoesNotBack)
{
    const std::set<QString> observed{QStringLiteral("s1"), QStringLiteral("event")};
    const QStringList backed{QStringLiteral("s1")};
    // One unobserved id is enough to leave an entry unbacked: "s1" is in the set, "s9" is not.
    const QStringList partly{QStringLiteral("s1"), QStringLiteral("s9")};

    struct CitedCase {
        const char* name;
        Cited entry;
        QString expected;
    };
    // The mark needs both a kind of exactly "recorded" and an unobserved source. "RECORDED" is
    // still displayed as "Recorded" but gets no mark, and neither does a suggestion. With no
    // sources there is nothing unobserved, so the line is the kind alone, without a trailing
    // separator.
    const std::vector<CitedCase> cited{
        {"recorded and observed", {.text = {}, .kind = QStringLiteral("recorded"), .source_ids = backed}, QStringLiteral("Recorded \u00B7 s1")},
        {"recorded, one source unobserved", {.text = {}, .kind = QStringLiteral("recorded"), .source_ids = partly},
            QStringLiteral("Recorded \u00B7 s1, s9 \u00B7 evidence unverified")},
        {"suggested, unobserved", {.text = {}, .kind = QStringLiteral("suggested"), .source_ids = partly},
            QStringLiteral("Suggested \u00B7 s1, s9")},
        {"recorded without sources", {.text = {}, .kind = QStringLiteral("recorded"), .source_ids = {}}, QStringLiteral("Recorded")},
        {"a kind in another case is not recorded", {.text = {}, .kind = QStringLiteral("RECORDED"), .source_ids = partly},
            QStringLiteral("Recorded \u00B7 s1, s9")},
    };
    for (const CitedCase& c : cited) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentBriefContent::citedDetail(c.entry, observed), c.expected);
    }

    struct ActionCase {
        const char* name;
        Action action;
        QString expected;
    };
    // An unobserved source withdraws the status: "done" citing s1 and s9 reads "Status unknown",
    // while "done" citing nothing stays "done". A missing owner or date has its own wording, so
    // the line keeps three parts in each case.
    const std::vector<ActionCase> actions{
        {"observed", {.text = {}, .owner = QStringLiteral("Dana"), .status = QStringLiteral("open"), .recorded_at = QStringLiteral("2025-03-03"), .source_ids = backed},
            QStringLiteral("Dana \u00B7 open \u00B7 2025-03-03")},
        {"a source unobserved", {.text = {}, .owner = std::nullopt, .status = QStringLiteral("done"), .recorded_at = std::nullopt, .source_ids = partly},
            QStringLiteral("Owner unknown \u00B7 Status unknown \u00B7 Date unknown")},
        {"citing nothing", {.text = {}, .owner = std::nullopt, .status = QStringLiteral("done"), .recorded_at = std::nullopt, .source_ids = {}},
            QStringLiteral("Owner unknown \u00B7 done \u00B7 Date unknown")},
    };
    for (const ActionCase& c : actions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentBriefContent::actionDetail(c.action, observed), c.expected);
    }
}

TEST(AgentBriefContent, OnlyASafeHttpsSourceIsALinkWhileEveryHostIsNamed)
{
    const std::set<QString> observed{QStringLiteral("s1")};
    struct Case {
        const char* name;
        Source source;
        QString detail;
        bool link;
    };
    // Naming the host and offering a link are separate decisions. Plain http and an address with
    // credentials still name docs.example.com, without the user name and password, but give no
    // link. A file path, a script, a broken address and an empty one have no host to name, so the
    // line ends after the source's standing. The look-alike host contains a Cyrillic letter and is
    // shown in its ASCII form, app.xn--slck-63d.com, which makes the difference visible although
    // the link is offered.
    const std::vector<Case> cases{
        {"safe https, observed", agentContentSource(QStringLiteral("s1"), {}, QStringLiteral("https://docs.example.com/plan"), QStringLiteral("2025-03-03")),
            QStringLiteral("2025-03-03 \u00B7 Observed source \u00B7 docs.example.com"), true},
        {"a look-alike host", agentContentSource(QStringLiteral("s1"), {}, QStringLiteral("https://app.sl\u0430ck.com/x"), QStringLiteral("2025-03-03")),
            QStringLiteral("2025-03-03 \u00B7 Observed source \u00B7 app.xn--slck-63d.com"), true},
        {"no link", agentContentSource(QStringLiteral("s2"), {}, std::nullopt),
            QStringLiteral("Date unknown \u00B7 Unverified source link"), false},
        {"plain http", agentContentSource(QStringLiteral("s2"), {}, QStringLiteral("http://docs.example.com/plan")),
            QStringLiteral("Date unknown \u00B7 Unverified source link \u00B7 docs.example.com"), false},
        {"a local file", agentContentSource(QStringLiteral("s2"), {}, QStringLiteral("file:///etc/passwd")),
            QStringLiteral("Date unknown \u00B7 Unverified source link"), false},
        {"a script", agentContentSource(QStringLiteral("s2"), {}, QStringLiteral("javascript:alert(1)")),
            QStringLiteral("Date unknown \u00B7 Unverified source link"), false},
        {"https with credentials", agentContentSource(QStringLiteral("s2"), {}, QStringLiteral("https://me:pw@docs.example.com/")),
            QStringLiteral("Date unknown \u00B7 Unverified source link \u00B7 docs.example.com"), false},
        {"does not parse", agentContentSource(QStringLiteral("s2"), {}, QStringLiteral("https://[broken")),
            QStringLiteral("Date unknown \u00B7 Unverified source link"), false},
        {"empty", agentContentSource(QStringLiteral("s2"), {}, QString()), QStringLiteral("Date unknown \u00B7 Unverified source link"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentBriefContent::sourceDetail(c.source, observed), c.detail);
        // The link is decided from the source alone; the observed set, which the detail line
        // needs, is not passed here.
        EXPECT_EQ(AgentBriefContent::sourceLink(c.source).has_value(), c.link);
    }
}

TEST(AgentBriefContent, RunFailureStalenessAndGuidanceFollowTheModel)
{
    struct Case {
        const char* name;
        std::function<void(AppModel&)> arrange;
        // This and the four flags below say which parts must exist after a refresh. The run row is
        // always there and only hidden, while the failure, stale and guidance labels and the brief
        // body are null when absent.
        std::optional<QString> stage; // none: no run row
        bool failure;
        bool stale;
        bool guidance;
        bool brief;
    };
    const QString review = QStringLiteral("review");
    // Guidance appears when there is neither a run nor a brief; a failure alone does not remove
    // it. Both cases with a brief expect the stale line too, and the brief stays on display under
    // a run or a failure instead of giving way to it. A run without a stage falls back to the
    // preparing text.
    const std::vector<Case> cases{
        {"nothing", [](AppModel&) {}, std::nullopt, false, false, true, false},
        {"a run without a stage", [&](AppModel& m) { m.assistantState().setAgentRunEventID(review); }, AgentBriefContent::preparingText, false, false, false, false},
        {"a run with its stage",
            [&](AppModel& m) {
                m.assistantState().setAgentRunEventID(review);
                m.assistantState().setAgentStage(QStringLiteral("Reading approved context"));
            },
            QStringLiteral("Reading approved context"), false, false, false, false},
        {"a failure without a brief", [](AppModel& m) { m.assistantState().setAgentFailure(AgentPrepFailure::quota); }, std::nullopt, true, false, true, false},
        {"a failure over a brief that no profile backs",
            [](AppModel& m) {
                m.assistantState().setAgentBrief(agentContentBrief());
                m.assistantState().setAgentFailure(AgentPrepFailure::quota);
            },
            std::nullopt, true, true, false, true},
        {"a run over a brief",
            [&](AppModel& m) {
                m.assistantState().setAgentBrief(agentContentBrief());
                m.assistantState().setAgentRunEventID(review);
            },
            AgentBriefContent::preparingText, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps a run, failure or brief set by one case from showing up
        // in the next.
        PrepPanelModel fixture;
        AppModel& model = *fixture.model;
        model.preparationState().setPrepEvent(fixture.eligible(review));
        c.arrange(model);
        AgentBriefContent content(MeetingPrepView::sources(model));
        content.refresh();
        // The content is never shown in this test, so isVisible would be false for every child;
        // isHidden tells whether the row itself was hidden.
        EXPECT_EQ(!content.runRow()->isHidden(), c.stage.has_value());
        if (c.stage) {
            EXPECT_EQ(content.stageLabel()->text(), *c.stage);
            EXPECT_EQ(content.cancelButton()->accessibleName(), QStringLiteral("Cancel"));
        }
        // These presence checks are assertions because the lines after them dereference the label;
        // a mismatch ends the whole test, remaining cases included.
        ASSERT_EQ(content.failureLabel() != nullptr, c.failure);
        if (c.failure) {
            EXPECT_EQ(content.failureLabel()->text(), message(AgentPrepFailure::quota));
        }
        ASSERT_EQ(content.staleLabel() != nullptr, c.stale);
        if (c.stale) {
            EXPECT_EQ(content.staleLabel()->text(), AgentBriefContent::staleText);
        }
        ASSERT_EQ(content.guidanceLabel() != nullptr, c.guidance);
        if (c.guidance) {
            EXPECT_EQ(content.guidanceLabel()->text(), AgentBriefContent::guidanceText);
        }
        ASSERT_EQ(content.briefBody() != nullptr, c.brief);
        if (c.brief) {
            EXPECT_EQ(content.captionLabel()->text(),
                QStringLiteral("Prepared with Claude \u00B7 08:55\nPrepared recently \u00B7 context backed"));
        }
    }
}

TEST(AgentBriefContent, SectionsShowWhatTheBriefHoldsAndKeepTheAlwaysShownHeaders)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    AgentBriefContent content(MeetingPrepView::sources(model));

    // The summary cites "s1", but the brief lists only "s2" as a source. The number in the
    // "Sources (1)" title therefore counts the listed sources, not the cited ids.
    model.assistantState().setAgentBrief(agentContentBrief({agentContentSource(QStringLiteral("s2"), QStringLiteral("Old notes"), std::nullopt)}));
    content.refresh();
    EXPECT_EQ(agentContentSections(content),
        (QStringList{"Summary", "Suggested talking points", "Suggested questions", "Sources (1)"}))
        << "empty context and actions hide their sections; empty talking points and questions do not";
    // Only the title comes back, so the section stands there as a header without rows.
    EXPECT_EQ(agentContentSectionTexts(content, QStringLiteral("Suggested questions")), QStringList{"Suggested questions"});
    EXPECT_EQ(agentContentSectionTexts(content, QStringLiteral("Sources (1)")),
        (QStringList{"Sources (1)", "Old notes", "Date unknown \u00B7 Unverified source link"}));

    // The body is compared by address: a change of stage must leave the very same widget in place,
    // whereas equal texts would also pass after a rebuild.
    const QWidget* shortBody = content.briefBody();
    model.assistantState().setAgentStage(QStringLiteral("Checking sources"));
    content.refresh();
    EXPECT_EQ(content.briefBody(), shortBody) << "the same brief is not built again";

    // A different brief must replace the body. The summary, talking points, questions and sources
    // stay, and the three sections that had nothing to show, context, actions and limitations, now
    // join them in their places.
    model.assistantState().setAgentBrief(agentContentFullBrief());
    content.refresh();
    EXPECT_EQ(agentContentSections(content),
        (QStringList{"Summary", "Since last time", "Actions to confirm", "Suggested talking points", "Suggested questions",
            "Sources (2)", "Missing context"}));
    EXPECT_EQ(agentContentSectionTexts(content, QStringLiteral("Since last time")),
        (QStringList{"Since last time", "QA found two blockers.", "Recorded \u00B7 s2 \u00B7 evidence unverified"}));
    EXPECT_EQ(agentContentSectionTexts(content, QStringLiteral("Actions to confirm")),
        (QStringList{"Actions to confirm", "Send the revised plan", "Dana \u00B7 open \u00B7 2025-03-03"}));
    EXPECT_EQ(agentContentSectionTexts(content, QStringLiteral("Missing context")),
        (QStringList{"Missing context", "No ticket history was available."}));
    const QStringList summary = agentContentSectionTexts(content, QStringLiteral("Summary"));
    for (const QLabel* label : content.briefBody()->findChildren<QLabel*>()) {
        // testFlags is true only if both flags are set, so these rows must be selectable with the
        // mouse and with the keyboard. The check covers one context row and one limitation.
        if (label->text() == u"QA found two blockers." || label->text() == u"No ticket history was available.") {
            EXPECT_TRUE(label->textInteractionFlags().testFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
                << label->text().toStdString();
        }
    }
    EXPECT_EQ(summary, (QStringList{"Summary", "The release slipped a week.", "Recorded \u00B7 s1"}));
}

TEST(AgentBriefContent, SourcesOpenOnlyAsSafeHttpsLinksThroughTheCheckedOpener)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    const std::vector<Source> sources{
        agentContentSource(QStringLiteral("s1"), QStringLiteral("Release plan"), QStringLiteral("https://docs.example.com/plan")),
        agentContentSource(QStringLiteral("s2"), QStringLiteral("Local file"), QStringLiteral("file:///etc/passwd")),
        agentContentSource(QStringLiteral("s3"), QStringLiteral("Script"), QStringLiteral("javascript:alert(document.cookie)")),
        agentContentSource(QStringLiteral("s4"), QStringLiteral("Plain web"), QStringLiteral("http://docs.example.com/plan")),
        agentContentSource(QStringLiteral("s5"), QStringLiteral("Q&A notes"), QStringLiteral("https://[broken")),
    };
    // Apart from the first, each source fails for a reason of its own: a local file, a script,
    // plain http and an address that does not parse.
    model.assistantState().setAgentBrief(agentContentBrief(sources));
    AgentBriefContent content(MeetingPrepView::sources(model));
    content.refresh();

    QAbstractButton* link = agentContentSourceButton(content, QStringLiteral("Release plan"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->toolTip(), QStringLiteral("docs.example.com"));
    // Strong focus lets the link be reached with the Tab key as well as by clicking.
    EXPECT_EQ(link->focusPolicy(), Qt::StrongFocus);
    const QStringList shownTitles = [&] {
        QStringList titles;
        for (const QLabel* label : content.findChildren<QLabel*>())
            titles << label->text();
        return titles;
    }();
    // Starts at the second source, since the first is the one that becomes a link. Each of the
    // others must have no button, still show its title as a label, and be refused when openSource
    // is called directly, so the missing button is not the only barrier.
    for (const Source& source : std::span(sources).subspan(1)) {
        SCOPED_TRACE(source.title.toStdString());
        EXPECT_EQ(agentContentSourceButton(content, source.title), nullptr);
        EXPECT_TRUE(shownTitles.contains(source.title)) << "shown as plain text";
        EXPECT_FALSE(AgentBriefContent::openSource(MeetingPrepView::sources(model), source));
    }
    // Clicks whatever buttons the content has, not just the known link, so the single opened
    // address below also proves that no other button opens anything. Cancel is left out because it
    // acts on the run.
    for (QAbstractButton* button : content.findChildren<QAbstractButton*>())
        if (button != content.cancelButton())
            button->click();
    EXPECT_EQ(fixture.browser->opened, QList<QUrl>{QUrl(QStringLiteral("https://docs.example.com/plan"))});

    // A source the brief no longer holds opens nothing, safe or not.
    model.assistantState().setAgentBrief(agentContentBrief());
    // The same source was opened by the click above. It is refused now because the model's current
    // brief has no sources, even though the content was not refreshed; the count stays at the 1
    // from that click.
    EXPECT_FALSE(AgentBriefContent::openSource(MeetingPrepView::sources(model), sources[0]));
    EXPECT_EQ(fixture.browser->opened.size(), 1);
}

TEST(AgentBriefContent, CancelEndsTheRun)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    model.assistantState().setAgentRunEventID(QStringLiteral("review"));
    AgentBriefContent content(MeetingPrepView::sources(model));
    content.refresh();
    ASSERT_FALSE(content.runRow()->isHidden());
    // The run is gone from the model as soon as the click returns, without a turn of the event
    // loop. The row is checked only after the next refresh, and with neither run nor brief left
    // the guidance comes back.
    content.cancelButton()->click();
    EXPECT_FALSE(model.assistantState().agentRunEventID().has_value());
    content.refresh();
    EXPECT_TRUE(content.runRow()->isHidden());
    EXPECT_NE(content.guidanceLabel(), nullptr);
}

TEST(AgentBriefContent, RendersEveryKindOfRowWithTheWarningInOrange)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    // A run, a failure and a full brief are set together so that one picture holds the cancel
    // button, the warning and each kind of section.
    model.assistantState().setAgentRunEventID(QStringLiteral("review"));
    model.assistantState().setAgentFailure(AgentPrepFailure::quiet);
    model.assistantState().setAgentBrief(agentContentFullBrief());
    AgentBriefContent content(MeetingPrepView::sources(model));
    content.refresh();
    // The host's dark palette arrives after the content was built.
    content.setPalette(BriefChromeColors::readerPalette(true, content.palette()));
    // heightForWidth gives -1 for a widget whose height does not depend on its width, and the
    // larger of the two values then falls back to the size hint. Otherwise wrapped text gets the
    // height it needs at 440 pixels.
    content.resize(440, std::max(content.heightForWidth(440), content.sizeHint().height()));
    content.show();
    prepPanelTurns();

    const QImage image = renderOver(content, QColor(0x1E, 0x20, 0x26));
    QTemporaryDir folder;
    ASSERT_TRUE(saveRender(image, folder.path(), QStringLiteral("agent-brief-content.png")));

    // A label's own position is relative to its parent, so it is mapped to the content, whose
    // coordinates the image is read in.
    const QRect failure(content.failureLabel()->mapTo(&content, QPoint()), content.failureLabel()->size());
    EXPECT_GT(countPixels(image, failure, orangeish), 20) << "the failure line is orange";
    const QRect caption(content.captionLabel()->mapTo(&content, QPoint()), content.captionLabel()->size());
    // No orange at all in the caption shows that the warning colour stays with the failure line
    // and is not spread over the other text.
    EXPECT_EQ(countPixels(image, caption, orangeish), 0);
    EXPECT_GT(countPixels(image, caption, greyish), 20) << "the caption is secondary text";
    QAbstractButton* link = agentContentSourceButton(content, QStringLiteral("Release plan"));
    ASSERT_NE(link, nullptr);
    const QColor linkColour = BriefChromeColors::link(content.palette());
    // The first test asks for a blue close to the link's, the second for clearly more blue than
    // red, which rules out grey and white text. With a link blue of 240, a pixel of 90, 150, 210
    // counts, being 30 off and 120 above its red; a grey of 210, 210, 210 passes the first test
    // and fails the second.
    EXPECT_GT(countPixels(image, QRect(link->mapTo(&content, QPoint()), link->size()),
                  [&](const QColor& c) { return std::abs(c.blue() - linkColour.blue()) < 40 && c.blue() > c.red() + 60; }),
        10)
        << "the safe source is drawn as a link";
    EXPECT_FALSE(content.cancelButton()->isHidden());
}
