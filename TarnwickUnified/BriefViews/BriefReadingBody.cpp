/*
 * Shows the preparation state of one meeting as a column of widgets: its time, a failure notice,
 * progress, and a body picked by contentCase. setInputs brings what the embedding view knows,
 * while signals from the feature, its content state and the clock ask for a rebuild through
 * m_rebuilds. Both paths end in rebuild, which compares the snapshot m_shown with the live state
 * and replaces the whole content widget only when they differ. The add helpers append to m_content
 * in call order, so it and its layout must exist first.
 */
#include "BriefViews/BriefReadingBody.h"

#include "AppModel/CalendarBindings.h"
#include "AppModel/PresentationClock.h"
#include "BriefViews/BriefAgendaRows.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefFailureNotice.h"
#include "BriefViews/BriefMarkdownLine.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefPreparationProgress.h"
#include "BriefViews/BriefWaitingActivity.h"
#include "Briefs/BriefFeature.h"
#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/BriefResearch.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "Support/Enum.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// White at alpha 160 of 255, about 63 percent, for text that should stand behind the pure white
// headings.
const QColor bodySecondary(255, 255, 255, 160);
// Shared by the agenda and refresh cases, so that an older brief reads the same way in both while
// a new one is being made.
const QString previousUpdating = QStringLiteral("Previous preparation · updating");

QFont bodyFont(TextStyle style, std::optional<FontWeight> weight = std::nullopt)
{
    return TimelineTypeface::systemFont(style, weight);
}

} // namespace

// Builds no content yet: the layout stays empty until the first setInputs, and a rebuild asked for
// before then returns early because m_inputs is absent.
BriefReadingBody::BriefReadingBody(Sources sources, BriefFeature& feature, OpenBriefLink openLink, QWidget* parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_feature(&feature)
    , m_openLink(std::move(openLink))
{
    setObjectName(QStringLiteral("briefReadingBody"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // What the body shows beyond its inputs moves with the run, the queue
    // and the saved files.
    for (auto signal : {&BriefFeature::runningChanged, &BriefFeature::queueChanged})
        connect(&feature, signal, this, &BriefReadingBody::scheduleRebuild);
    connect(&feature.contentState(), &BriefContentState::changes, this, &BriefReadingBody::scheduleRebuild);
    // Each clock revision asks for a rebuild, but the widgets are replaced only if the staleness
    // line or another part of m_shown came out different.
    connect(&m_sources.presentation, &PresentationClock::revisionChanged, this, &BriefReadingBody::scheduleRebuild);
}

BriefReadingBody::~BriefReadingBody() = default;

// Equal inputs still ask for a rebuild, since the feature's state may have moved on, but that one
// keeps the widgets if m_shown still matches. Changed inputs rebuild at once.
void BriefReadingBody::setInputs(Inputs inputs)
{
    // Taken before the inputs are moved into m_inputs below, after which the parameter's event can
    // no longer be relied on.
    m_event = inputs.event;
    if (m_inputs == inputs)
        return scheduleRebuild();
    m_inputs = std::move(inputs);
    // The snapshot does not hold the agenda lines, the failure or the reader width, so without
    // this reset a change in those alone would look like nothing to do and rebuild would return
    // early.
    m_shown.reset();
    rebuild();
}

// The order of the tests matters. A saved brief with agenda lines wins even while a new run is
// under way. Otherwise an idle meeting is empty, even with a saved brief. A running one shows the
// old sections only if it is both saved and persisted. What remains, such as a meeting that is
// queued but not running, gives none, leaving just the meeting line, notice and progress.
BriefReadingBody::ContentCase BriefReadingBody::contentCase(bool hasAgenda, bool saved, bool running, bool queued, bool persisted)
{
    if (hasAgenda && saved)
        return ContentCase::agenda;
    if (!running && !queued)
        return ContentCase::empty;
    if (running && saved && persisted)
        return ContentCase::refresh;
    return ContentCase::none;
}

// Absent when the brief gives no reason. Any reason other than a calendar change gets the age
// wording. Since rebuild keeps the result in m_shown, the passing of time replaces the content
// only when this text changes.
std::optional<QString> BriefReadingBody::stalenessLine(const BriefDocument& saved, const Event& event, Instant now)
{
    const auto reason = saved.stalenessReason(event, now);
    if (!reason)
        return std::nullopt;
    if (*reason == BriefDocument::StalenessReason::calendarChanged)
        return QStringLiteral("Calendar details changed since preparation · generate again to refresh");
    return QStringLiteral("Prepared over 12 hours ago · refresh for recent context");
}

// Names only the checked sources that BriefResearch also lists, with the prefix cut off; a name
// that was nothing but the prefix is dropped. An absent list counts as empty, and no names give an
// empty string, so the caller can append the result as it is. Three names A, B and C read "A and B
// and C".
QString BriefReadingBody::sourcesQueriedSuffix(const std::optional<QStringList>& checked)
{
    const QStringList research = BriefResearch::sources();
    QStringList names;
    for (const QString& source : checked.value_or(QStringList())) {
        if (!research.contains(source))
            continue;
        QString name = source;
        name.remove(QStringLiteral("claude_ai_"));
        if (!name.isEmpty())
            names << name;
    }
    return names.isEmpty() ? QString() : QStringLiteral(" · sources queried: ") + names.join(QStringLiteral(" and "));
}

// Unlike the suffix above, this names each checked source without filtering by BriefResearch,
// joined by commas.
std::optional<QString> BriefReadingBody::sourcesQueriedLine(const std::optional<QStringList>& checked)
{
    if (!checked || checked->isEmpty())
        return std::nullopt;
    QStringList names;
    // The loop takes a copy on purpose: remove edits the string in place, and the list is const.
    for (QString source : *checked)
        names << source.remove(QStringLiteral("claude_ai_"));
    return QStringLiteral("Sources queried: ") + names.join(QStringLiteral(", "));
}

// The reader's width less 48, held between 280 and 440: 300 gives 252 and so 280, 400 gives 352,
// and 600 gives 552 and so 440.
double BriefReadingBody::contextWidth(double readerWidth) { return std::clamp(readerWidth - 48, 280.0, 440.0); }

// Enabled states and the cancel entry are worked out once, here, so the menu has to be filled anew
// to reflect a later run, queue or clock. The actions hold the event and its id by value, so they
// do not depend on the caller's references.
void BriefReadingBody::fillActionsMenu(QMenu& menu, const Sources& sources, BriefFeature& feature, const Event& event, bool hasSavedBrief)
{
    // The menu may outlive the feature; each action checks this pointer, which turns null when the
    // feature is destroyed, and then does nothing.
    const QPointer<BriefFeature> guarded(&feature);
    const QString id = event.id;
    // 1. Cancel, only while this meeting runs or waits.
    if (feature.runningEvent() == event.id || feature.queuePosition(event.id)) {
        menu.addAction(QStringLiteral("Cancel preparation"), &menu, [guarded, id] {
            if (guarded)
                guarded->cancelPreparation(id);
        });
    }
    // 2. The meeting becomes the model's selection.
    menu.addAction(QStringLiteral("Open event details"), &menu, [openDetails = sources.openDetails, id] {
        if (openDetails)
            openDetails(id);
    });
    // 3.-4. Disabled, not hidden, without a saved brief.
    QAction* copy = menu.addAction(QStringLiteral("Copy as markdown"), &menu, [guarded, event] {
        if (guarded)
            guarded->copyMarkdown(event);
    });
    copy->setEnabled(hasSavedBrief);
    QAction* compare = menu.addAction(QStringLiteral("Compare with previous"), &menu, [guarded, event] {
        if (guarded)
            guarded->compareWithPrevious(event);
    });
    compare->setEnabled(hasSavedBrief);
    // 5. The purpose, for a meeting with local context that has not ended.
    QMenu* purposes = menu.addMenu(QStringLiteral("Preparation purpose"));
    for (const PrepPurpose purpose : MeetingPreparationPreference::choices()) {
        purposes->addAction(MeetingPreparationPreference::title(purpose), &menu, [guarded, purpose, event] {
            if (guarded)
                guarded->setPreparationPurpose(purpose, event);
        });
    }
    // The callback is tested before it is called, as calling an empty std::function throws. A
    // meeting that ends exactly now already counts as over.
    purposes->menuAction()->setEnabled(sources.localContextEnabled && sources.localContextEnabled()
                                       && sources.bindings.calendarBinding(event).has_value()
                                       && event.end > sources.presentation.currentDate());
    // 6. The activity sheet.
    menu.addSeparator();
    menu.addAction(QStringLiteral("Activity"), &menu, [guarded] {
        if (guarded)
            guarded->setShowActivity(true);
    });
}

void BriefReadingBody::scheduleRebuild() { m_rebuilds.schedule(); }

// Returns without touching the widgets when the snapshot is unchanged, which also keeps the
// "Sources and details" row open if the user opened it; a real rebuild shuts it again.
void BriefReadingBody::rebuild()
{
    // Reported before the early returns, so that m_rebuilds hears of each run, including the
    // direct call from setInputs.
    m_rebuilds.ran();
    if (!m_inputs || !m_feature)
        return;
    const Inputs& inputs = *m_inputs;
    BriefFeature& feature = *m_feature;
    const Event& event = inputs.event;
    const BriefContentState& content = feature.contentState();
    const Instant now = m_sources.presentation.currentDate();
    // running holds the id of whichever meeting is being prepared, not just this one, so a run
    // moving between two other meetings also replaces the content.
    Shown shown{
        .running = feature.runningEvent(),
        .queued = feature.queuePosition(event.id),
        .persisted = feature.persisted().contains(event.id),
        .rawFile = content.rawFiles().contains(event.id),
        .staleness = inputs.saved ? stalenessLine(*inputs.saved, event, now) : std::nullopt,
    };
    // The clock only matters through the staleness line.
    if (m_shown == shown)
        return;
    m_shown = shown;

    // Assigning deletes the previous content widget with all its children, and Qt takes a deleted
    // widget out of its layout by itself. The pointer is the owner although the widget also has a
    // parent: members are destroyed before the QWidget base, so the base finds no child left to
    // delete twice.
    m_content = std::make_unique<QWidget>(this);
    m_layout->addWidget(m_content.get());
    auto* column = new QVBoxLayout(m_content.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    addMeetingLine(event);

    // 2. The failure notice, then the progress row of this meeting.
    if (inputs.failure && (!inputs.dismissedFailure || *inputs.dismissedFailure != *inputs.failure)) {
        auto* notice = new BriefFailureNotice(feature, m_content.get());
        notice->setFailure(event, *inputs.failure, inputs.readerWidth);
        const QPointer<BriefReadingBody> self(this);
        connect(notice, &BriefFailureNotice::detailsRequested, this, &BriefReadingBody::detailsRequested);
        connect(notice, &BriefFailureNotice::dismissRequested, this, &BriefReadingBody::dismissRequested);
        column->addWidget(notice);
    }
    column->addWidget(new BriefPreparationProgress(feature, m_sources.clock, event.id, m_content.get()));

    // 3. One content case.
    const bool running = shown.running == event.id;
    // inputs.saved is dereferenced in the agenda and refresh cases without a further check,
    // because contentCase returns those two only when it was told that a brief is saved.
    m_case = contentCase(!inputs.agendaLines.isEmpty(), inputs.saved.has_value(), running, shown.queued.has_value(),
        shown.persisted);
    switch (m_case) {
    case ContentCase::agenda: addAgendaCase(inputs, running); break;
    case ContentCase::empty: addEmptyCase(event); break;
    case ContentCase::refresh: addRefreshCase(*inputs.saved); break;
    case ContentCase::none: break;
    }

    // 6. Company while this meeting is prepared.
    if (running)
        column->addWidget(BriefWaitingActivity::forFeature(feature, m_content.get()));
}

// Appends below whatever the column already holds and returns the label, so that callers can
// replace its font with a text style.
QLabel* BriefReadingBody::addLabel(const QString& text, double size, bool medium, const QColor& color)
{
    QLabel* label = makePlainBriefLabel(text, TimelineTypeface::systemFont(size, medium ? FontWeight::medium : FontWeight::regular),
        color, m_content.get(), true);
    m_content->layout()->addWidget(label);
    return label;
}

void BriefReadingBody::addMeetingLine(const Event& event)
{
    BriefFeature& feature = *m_feature;
    // 1. The context domain of the meeting's calendar, when it has one.
    if (const auto binding = m_sources.bindings.calendarBinding(event)) {
        const QString domain = enumTitle(domainOfBinding(*binding));
        addLabel(domain + QStringLiteral(" context"), 11, true, bodySecondary);
    }
    // 2. Its time, dated unless today, and when it starts.
    const QString time = m_sources.timeText(event.start, !feature.isToday(event.start)) + QStringLiteral(" – ")
                         + m_sources.timeText(event.end, false) + QStringLiteral(" · ") + feature.startText(event);
    QLabel* line = addLabel(time, 11, false, bodySecondary);
    line->setAccessibleName(time);
}

void BriefReadingBody::addAgendaCase(const Inputs& inputs, bool running)
{
    const BriefDocument& saved = *inputs.saved;
    const Instant now = m_sources.presentation.currentDate();
    if (running)
        addLabel(previousUpdating, 11, true, bodySecondary);
    // 4.1 Staleness, the calendar first.
    if (const auto staleness = stalenessLine(saved, inputs.event, now))
        addLabel(*staleness, 11, false, BriefChromeColors::orange(palette()));
    // 4.2 The writer and what it queried.
    addLabel(QStringLiteral("Claude draft · ") + m_sources.timeText(saved.generatedAt, !m_feature->isToday(saved.generatedAt))
                 + sourcesQueriedSuffix(saved.checkedSources),
        11, false, bodySecondary);
    // 4.3 The rows, fresh for each new brief of the meeting.
    auto* rows = new BriefAgendaRows(BriefFeature::agendaItems(saved), contextWidth(inputs.readerWidth), m_openLink, m_content.get());
    // Joins the meeting id and the brief's time in whole seconds, such as "abc:1700000000". The
    // 'f' format with no decimals matters: the default would shorten that number to "1.7e+09", and
    // different briefs would share a name.
    rows->setObjectName(inputs.event.id + u':' + QString::number(saved.generatedAt.unixSeconds(), 'f', 0));
    m_content->layout()->addWidget(rows);
    // 4.4 Sources and details, shut at first.
    auto* toggle = new QToolButton(m_content.get());
    toggle->setText(QStringLiteral("Sources and details"));
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setFont(TimelineTypeface::systemFont(11));
    m_content->layout()->addWidget(toggle);
    // Built in full even while hidden, so opening the row only changes visibility and needs no
    // rebuild.
    auto* details = new QWidget(m_content.get());
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 8, 0, 0);
    detailColumn->setSpacing(8);
    const auto detailLabel = [&](const QString& text, const QColor& color) {
        detailColumn->addWidget(makePlainBriefLabel(text, TimelineTypeface::systemFont(11), color, details, true));
    };
    if (const auto queried = sourcesQueriedLine(saved.checkedSources))
        detailLabel(*queried, bodySecondary);
    if (!saved.missingSources.isEmpty())
        detailLabel(QStringLiteral("Source gaps: ") + saved.missingSources.join(QStringLiteral(", ")), BriefChromeColors::orange(palette()));
    detailLabel(QStringLiteral("AI suggestions need your review. Source labels are supplied by Claude."), bodySecondary);
    // These are the agenda lines as handed in with the inputs, whereas the rows above come from
    // the saved document through agendaItems.
    for (const QString& line : inputs.agendaLines)
        detailColumn->addWidget(new BriefMarkdownLine(line, m_openLink, details));
    details->setVisible(false);
    m_content->layout()->addWidget(details);
    // With toggle as sender and details as context, the connection ends when either is destroyed,
    // so the captured raw pointers are not used after that.
    connect(toggle, &QToolButton::toggled, details, [toggle, details](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details->setVisible(open);
    });
}

// Also reached with a brief on disk, when it yields no agenda lines or could not be read, hence
// the two separate checks after the status text. They look at the feature's content state and not
// at the inputs.
void BriefReadingBody::addEmptyCase(const Event& event)
{
    BriefFeature& feature = *m_feature;
    auto* headline = addLabel(QStringLiteral("No preparation yet"), 13, false, Qt::white);
    // The headline text style replaces the 13-point font that addLabel has just set.
    headline->setFont(bodyFont(TextStyle::headline));
    auto* status = addLabel(feature.statusText(event), 12, false, bodySecondary);
    status->setFont(bodyFont(TextStyle::callout));
    const auto& documents = feature.contentState().documents();
    if (const auto saved = documents.find(event.id); saved != documents.end() && saved->second.provider == BriefWriter::none) {
        addLabel(QStringLiteral("Saved brief: calendar-only preparation"), 11, true, bodySecondary);
        addLabel(QStringLiteral("The saved draft uses the invitation only. It does not contain assistant research from connected "
                                "sources."),
            11, false, bodySecondary);
    }
    if (feature.contentState().rawFiles().contains(event.id)) {
        addLabel(QStringLiteral("The saved brief could not be read. You can repair it using Edit saved brief or generate again."), 11,
            false, BriefChromeColors::orange(palette()));
    }
}

// Keeps the earlier brief readable, section by section, while its replacement is being prepared.
// It serves a saved brief for which no agenda lines were handed in, so the plain sections stand in
// for the rows.
void BriefReadingBody::addRefreshCase(const BriefDocument& saved)
{
    addLabel(previousUpdating, 11, true, bodySecondary);
    addLabel(BriefFeature::originLabel(saved) + QStringLiteral(" · ")
                 + m_sources.timeText(saved.generatedAt, !m_feature->isToday(saved.generatedAt)),
        11, false, bodySecondary);
    for (const BriefDocument::Section& section : saved.sections()) {
        auto* heading = addLabel(section.title, 13, false, Qt::white);
        heading->setFont(bodyFont(TextStyle::headline));
        m_content->layout()->addWidget(new BriefMarkdownLine(section.content, m_openLink, m_content.get()));
    }
}

} // namespace tarnwick
