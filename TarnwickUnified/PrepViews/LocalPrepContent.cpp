/*
 * Builds the scrolling body of the prep panel and keeps it in step with the model. The constructor
 * makes the fixed rows once; `refresh` then shows, hides or fills them, and makes the adaptive
 * preparation, the assistant's content and the local sections only when they are first needed. The
 * assistant's content and the sections share one host widget and are not shown together. The
 * sections are compared by their input, so an unchanged preparation keeps its widgets.
 */
#include "PrepViews/LocalPrepContent.h"

#include "AdaptiveViews/AdaptivePrepContent.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefPlainLabel.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "AppModel/PreparationFeatureState.h"
#include "Briefs/AgentFeatureState.h"
#include "DomainModel/Settings.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingJoin/ConferencePresentation.h"
#include "PrepViews/AgentBriefContent.h"
#include "PrepViews/PrepPanelLinks.h"
#include "PrepViews/PrepSectionViews.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// A layout made with `owner` as its parent installs itself there, so the owner must not have a
// layout yet. The margins are zeroed because the style's defaults would indent each nested column.
QVBoxLayout* localPrepColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A borderless link to one topic reference: its title after the symbol, the
// address as help. It opens only through the panel's checked opener.
QAbstractButton* localPrepReferenceRow(const PrepPanelSources& sources, const PrepSource& source, QWidget* parent)
{
    auto* button = new QuietButton(source.title, QStringLiteral("arrow.up.right.square"), parent);
    button->setObjectName(QStringLiteral("prepReference"));
    button->setFont(TimelineTypeface::systemFont(TextStyle::caption));
    button->setColor(BriefChromeColors::accent(parent->palette()));
    PlainText::setToolTip(*button, source.url.text());
    button->setAccessibleDescription(source.url.text());
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Both values are captured by copy: the input that the row was built from is moved away after
    // the build, so a reference to it would dangle at the click.
    QObject::connect(button, &QAbstractButton::clicked, button, [sources, source] {
        if (sources.owner)
            PrepPanelLinks::openReference(sources, source);
    });
    return button;
}

// Talking points or questions, one row each; equal items are all shown.
QWidget* localPrepBulletList(const QStringList& items, QWidget* parent)
{
    auto* list = new QWidget(parent);
    QVBoxLayout* column = localPrepColumn(list, 7);
    for (const QString& item : items)
        column->addWidget(new PrepBulletRow(item, list));
    return list;
}

QWidget* localPrepTextBody(const QString& text, QWidget* parent)
{
    return makePlainBriefLabel(text, TimelineTypeface::systemFont(TextStyle::callout),
        BriefChromeColors::secondary(parent->palette()), parent, true);
}

// The notice's triangle, drawn at the screen's own density.
class LocalPrepWarningSymbol final : public QWidget {
public:
    LocalPrepWarningSymbol(int side, QColor color, QWidget* parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TimelineSymbols::paint(painter, QStringLiteral("exclamationmark.triangle"), QRectF(rect()), m_color);
    }

private:
    QColor m_color;
};

// Depth first in child order, which is the order each container draws in;
// another window (a picker's popup) is not part of this chain.
void localPrepCollectTabStops(QWidget* widget, QList<QWidget*>& stops)
{
    for (QObject* child : widget->children()) {
        auto* inner = qobject_cast<QWidget*>(child);
        if (!inner || inner->isWindow())
            continue;
        // A widget that takes Tab counts as one stop and its children are not searched, so a combo
        // box adds itself and not its inner parts. Hidden and disabled widgets are collected as
        // well; Qt passes over them when Tab is pressed.
        if (inner->focusPolicy() & Qt::TabFocus) {
            stops << inner;
            continue;
        }
        localPrepCollectTabStops(inner, stops);
    }
}

} // namespace

LocalPrepContent::LocalPrepContent(const PrepPanelSources& sources, QWidget* parent) : QWidget(parent), m_sources(sources)
{
    setObjectName(QStringLiteral("localPrepContent"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(18, 0, 18, 12);
    m_column->setSpacing(16);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);
    const QColor secondary = BriefChromeColors::secondary(palette());

    // The meeting type, with "Preparing…" at the far end while work runs.
    auto* typeRow = new QWidget(this);
    auto* typeLayout = new QHBoxLayout(typeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    m_picker = new QComboBox(typeRow);
    m_picker->setObjectName(QStringLiteral("prepMeetingType"));
    m_picker->setAccessibleName(meetingTypeLabel);
    m_picker->setToolTip(meetingTypeLabel);
    m_picker->setFocusPolicy(Qt::StrongFocus);
    for (const PrepTemplate& choice : PrepLibrary::templates())
        m_picker->addItem(choice.title, choice.id);
    // Hidden under an adaptive preparation, it keeps its place.
    QSizePolicy pickerPolicy = m_picker->sizePolicy();
    pickerPolicy.setRetainSizeWhenHidden(true);
    m_picker->setSizePolicy(pickerPolicy);
    typeLayout->addWidget(m_picker);
    typeLayout->addStretch(1);
    m_preparing = new QWidget(typeRow);
    m_preparing->setObjectName(QStringLiteral("prepPreparing"));
    m_preparing->setAccessibleName(preparingText);
    auto* preparingLayout = new QHBoxLayout(m_preparing);
    preparingLayout->setContentsMargins(0, 0, 0, 0);
    preparingLayout->setSpacing(6);
    m_spinner = new BriefLoadingIndicator(std::nullopt, true, m_preparing);
    preparingLayout->addWidget(m_spinner);
    preparingLayout->addWidget(makePlainBriefLabel(preparingText, caption, secondary, m_preparing));
    m_preparing->setVisible(false);
    typeLayout->addWidget(m_preparing);
    m_column->addWidget(typeRow);

    // Connected only after the items are in: the first item added to an empty combo box becomes
    // current and emits this signal, which would overwrite the stored meeting type.
    // `m_syncingPicker` keeps out changes made by `refreshPicker`, and index -1 means that nothing
    // is selected.
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Only the choice is stored; the next refresh of the preparation uses it.
        if (m_syncingPicker || index < 0 || !m_sources.owner)
            return;
        m_sources.preparation.setPrepTemplateID(m_picker->itemData(index).toString());
    });

    // The calendar changed under the shown preparation.
    m_stale = new QWidget(this);
    m_stale->setObjectName(QStringLiteral("prepCalendarChanged"));
    m_stale->setAccessibleName(staleText);
    auto* staleLayout = new QHBoxLayout(m_stale);
    staleLayout->setContentsMargins(0, 0, 0, 0);
    staleLayout->setSpacing(5);
    const QColor orange = BriefChromeColors::orange(palette());
    staleLayout->addWidget(new LocalPrepWarningSymbol(QFontMetrics(caption).height(), orange, m_stale));
    staleLayout->addWidget(makePlainBriefLabel(staleText, caption, orange, m_stale), 1);
    m_stale->setVisible(false);
    m_column->addWidget(m_stale);

    m_bodyHost = new QWidget(this);
    localPrepColumn(m_bodyHost, 0);
    m_column->addWidget(m_bodyHost);

    m_message = makePlainBriefLabel(QString(), caption, secondary, this, true);
    m_message->setObjectName(QStringLiteral("prepMessage"));
    m_message->setVisible(false);
    m_column->addWidget(m_message);
    m_column->addStretch(1);

    refresh();
}

// Defined here, where the types behind the `unique_ptr` members are complete. Those members go
// before the QWidget base does, and a deleted widget leaves its parent's child list, so the base
// does not delete it a second time.
LocalPrepContent::~LocalPrepContent() = default;

AdaptivePrepContent* LocalPrepContent::adaptiveContent() const { return m_adaptive.get(); }

// `isHidden` tells whether the sections themselves were hidden, so the answer does not depend on
// the panel being on screen, as `isVisible` would.
QWidget* LocalPrepContent::localSections() const { return m_sections && !m_sections->isHidden() ? m_sections.get() : nullptr; }

void LocalPrepContent::refresh()
{
    const PrepPanelSources& sources = m_sources;
    const AdaptiveLifecycle& adaptive = sources.adaptiveLifecycle;
    const bool adaptiveArtifact = adaptive.adaptiveArtifact().has_value();
    const bool agentBrief = sources.assistant.agentBrief().has_value();
    const bool agentRun = sources.assistant.agentRunEventID().has_value();

    // 1. The meeting type row.
    refreshPicker();
    // The meeting type is locked while an assistant's brief is present or its run goes on; a
    // failure alone leaves it open to change.
    m_picker->setEnabled(!agentBrief && !agentRun);
    m_picker->setVisible(!(sources.settings.adaptivePrepEnabled && adaptiveArtifact));
    const bool preparing = sources.preparation.prepBusy() || agentRun;
    m_spinner->setDisplayOptions({.reduceMotion = sources.reduceMotion()});
    m_preparing->setVisible(preparing);

    // 2. The calendar details changed under the preparation.
    m_stale->setVisible(sources.preparationLifecycle.localPrepIsStale());

    // 3. The adaptive preparation, with its sheets.
    const bool adaptiveShown =
        sources.settings.adaptivePrepEnabled && (adaptiveArtifact || adaptive.adaptiveLocalDraft().has_value());
    // Inserting at the host's index puts the preparation directly above it: type row 0, notice 1
    // and host 2 become type row 0, notice 1, adaptive 2 and host 3.
    if (adaptiveShown && !m_adaptive) {
        m_adaptive = std::make_unique<AdaptivePrepContent>(sources.adaptive, true, this);
        m_column->insertWidget(m_column->indexOf(m_bodyHost), m_adaptive.get());
    } else if (!adaptiveShown) {
        m_adaptive.reset();
    }

    // 4. The assistant's content, else the calendar-only sections.
    const bool agentContent = agentBrief || agentRun || sources.assistant.agentFailure().has_value();
    // A failure counts as assistant content too, so it replaces the local sections. Once made, the
    // assistant's widget is only hidden when not wanted, and it is refreshed whenever it is shown
    // again, since it gets no refresh from here while hidden.
    if (agentContent) {
        if (!m_agent) {
            m_agent = std::make_unique<AgentBriefContent>(sources, m_bodyHost);
            m_bodyHost->layout()->addWidget(m_agent.get());
        }
        m_agent->setVisible(true);
        m_agent->refresh();
    } else if (m_agent) {
        m_agent->setVisible(false);
    }
    const std::optional<MeetingPrep>& prep = sources.preparation.prep();
    if (!agentContent && prep && !adaptiveArtifact) {
        // The time is turned into text before the comparison in `showSections`, so a change in how
        // it is written rebuilds the sections just as a new preparation does.
        showSections(SectionsInput{.prep = *prep,
            .event = sources.preparation.prepEvent(),
            .stamp = prep->origin + QStringLiteral(" · ") + sources.timeText(prep->generatedAt, false)});
    } else {
        showSections(std::nullopt);
    }

    // 5. The panel's message.
    m_message->setText(sources.preparation.prepMessage());
    m_message->setVisible(!sources.preparation.prepMessage().isEmpty());
}

void LocalPrepContent::refreshPicker()
{
    // An id that is not in the list gives -1, which clears the selection rather than leaving
    // another type on show.
    const int index = m_picker->findData(m_sources.preparation.prepTemplateID());
    if (index == m_picker->currentIndex())
        return;
    // The signal is delivered inside `setCurrentIndex`, so the flag needs to be up only for this
    // one call. Without it, the model's own value would be stored again as if the user had chosen
    // it.
    m_syncingPicker = true;
    m_picker->setCurrentIndex(index);
    m_syncingPicker = false;
}

// Without an input the built sections are hidden but kept together with `m_shownInput`, so the
// same preparation comes back without a rebuild.
void LocalPrepContent::showSections(std::optional<SectionsInput> input)
{
    if (!input) {
        if (m_sections)
            m_sections->setVisible(false);
        return;
    }
    if (!m_sections || m_shownInput != input) {
        // The list points at buttons inside the old sections, so it is emptied before they go;
        // `buildSections` then fills it with the new ones. The old widget is deleted by the
        // assignment, after the new one is finished.
        m_references.clear();
        m_sections = buildSections(*input);
        m_bodyHost->layout()->addWidget(m_sections.get());
        m_shownInput = std::move(input);
    }
    m_sections->setVisible(true);
}

std::unique_ptr<QWidget> LocalPrepContent::buildSections(const SectionsInput& input)
{
    const MeetingPrep& prep = input.prep;
    auto sections = std::make_unique<QWidget>(m_bodyHost);
    sections->setObjectName(QStringLiteral("prepLocalSections"));
    QVBoxLayout* column = localPrepColumn(sections.get(), 16);
    QWidget* parent = sections.get();
    const auto add = [&](const QString& symbol, const QString& title, QWidget* content) {
        column->addWidget(new PrepSection(symbol, title, content, parent));
    };
    // An optional section brings its own divider, so two dividers never meet and none is left at
    // the end: four sections have three dividers, and with calendar context and references six
    // have five.
    const auto divide = [&] { column->addWidget(new PrepDivider(parent)); };

    add(QStringLiteral("doc.text"), QStringLiteral("Quick summary"), localPrepTextBody(prep.summary, parent));
    divide();
    add(QStringLiteral("person.2"), QStringLiteral("People"),
        m_sources.attendeeRow(input.event ? input.event->id : QString(), input.event ? input.event->attendees : std::nullopt, parent));
    divide();
    add(QStringLiteral("list.bullet.rectangle"), QStringLiteral("Suggested talking points"),
        localPrepBulletList(prep.topics, parent));
    divide();
    // The meeting's own notes, without the conference invitation around them.
    const std::optional<QString> notes = input.event ? ConferencePresentation::notes(*input.event) : std::nullopt;
    if (notes && !notes->isEmpty()) {
        add(QStringLiteral("square.stack.3d.up"), QStringLiteral("Calendar context"), localPrepTextBody(*notes, parent));
        divide();
    }
    add(QStringLiteral("questionmark.circle"), QStringLiteral("Suggested questions"),
        localPrepBulletList(prep.questions, parent));
    if (!prep.sources.empty()) {
        divide();
        auto* links = new QWidget(parent);
        QVBoxLayout* linkColumn = localPrepColumn(links, 2);
        for (const PrepSource& source : prep.sources) {
            QAbstractButton* row = localPrepReferenceRow(m_sources, source, links);
            // Aligned left, the row keeps its own width, so the empty space beside the title is
            // not part of the link.
            linkColumn->addWidget(row, 0, Qt::AlignLeft);
            m_references << row;
        }
        add(QStringLiteral("books.vertical"), QStringLiteral("Topic references"), links);
    }
    QLabel* footer = makePlainBriefLabel(input.stamp + QLatin1Char('\n') + footerNote, TimelineTypeface::systemFont(10),
        BriefChromeColors::secondary(palette()), parent);
    footer->setObjectName(QStringLiteral("prepFooter"));
    column->addWidget(footer);
    return sections;
}

// Collected anew on each call. The pointers hold only until the next `refresh`, which may delete
// some of the widgets. The cast is needed because the list hands out widgets that can be changed;
// the walk itself changes nothing.
QList<QWidget*> LocalPrepContent::tabChain() const
{
    QList<QWidget*> stops;
    localPrepCollectTabStops(const_cast<LocalPrepContent*>(this), stops);
    return stops;
}

} // namespace tarnwick
