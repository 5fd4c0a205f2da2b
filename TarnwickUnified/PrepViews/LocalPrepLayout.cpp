/*
 * Lays out the whole local prep panel: a header that drags it, the scrolling content, and a footer
 * with the save, refresh and copy buttons. The constructor builds everything once; `refresh` then
 * takes the subtitle, labels and enabled states from the model, has the content refresh itself,
 * and renews the Tab order last, since the content's controls may have been replaced. Button
 * clicks are passed on to the preparation lifecycle. Resize events, caught by `eventFilter`, keep
 * the subtitle cut to its width and the drag region in place.
 */
#include "PrepViews/LocalPrepLayout.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationFeatureState.h"
#include "Briefs/AgentFeatureState.h"
#include "AppModel/PreparationLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefNoticeParts.h"
#include "BriefViews/ClearScrollArea.h"
#include "MeetingDetailViews/HoverIconButton.h"
#include "PrepViews/LocalPrepContent.h"
#include "PrepViews/PanelDragRegion.h"
#include "PrepViews/PrepActionsMenu.h"
#include "PrepViews/PrepSectionViews.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

// The header's tile: sparkles on a translucent blue rounded square.
class LocalPrepHeaderTile final : public QWidget {
public:
    static constexpr int side = 42;

    explicit LocalPrepHeaderTile(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BriefChromeColors::withOpacity(QColor(0x0A84FF), 0.25));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        // Centres the symbol: (42 - 22) / 2 = 10, so it covers 10 to 32 both ways.
        const QRectF symbol((side - 22) / 2.0, (side - 22) / 2.0, 22, 22);
        TimelineSymbols::paint(painter, QStringLiteral("sparkles"), symbol, QColor(0x83BDFF));
    }
};

} // namespace

LocalPrepLayout::LocalPrepLayout(const PrepPanelSources& sources, QWidget* parent) : QWidget(parent), m_sources(sources)
{
    setObjectName(QStringLiteral("localPrepLayout"));
    // Set before the children are made: they inherit it, and the content reads its colours from
    // the palette while it is being constructed.
    setPalette(BriefChromeColors::readerPalette(true, palette()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header, over the region that drags the panel. Its tile and texts
    // let presses through to the region; the buttons sit beyond its end.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("localPrepHeader"));
    // Not part of the header's layout, so `eventFilter` sizes it when the header is resized. Being
    // the first child, it lies under the tile and the texts.
    m_drag = new PanelDragRegion(m_header);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(18, 18, 18, 18);
    headerRow->setSpacing(10);
    headerRow->addWidget(new LocalPrepHeaderTile(m_header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = new QLabel(heading, m_header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(TimelineTypeface::systemFont(20, FontWeight::semibold));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    titles->addWidget(title);
    m_subtitle = new QLabel(m_header);
    m_subtitle->setObjectName(QStringLiteral("localPrepSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One line whatever the title: it never widens the panel.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette subtitlePalette = m_subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, BriefChromeColors::secondary(subtitlePalette));
    m_subtitle->setPalette(subtitlePalette);
    m_subtitle->installEventFilter(this);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    m_dock = new HoverIconButton(
        QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("Dock prep at bottom right"), m_header);
    m_close = new HoverIconButton(QStringLiteral("xmark"), QStringLiteral("Close meeting prep"), m_header);
    headerRow->addWidget(m_dock);
    headerRow->addWidget(m_close);
    m_header->installEventFilter(this);
    column->addWidget(m_header);

    // The content scrolls under the header; the panel's surface shows through.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("localPrepScroll"));
    makeClearScrollArea(*m_scroll);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_content = new LocalPrepContent(sources, m_scroll->viewport());
    setClearContent(*m_scroll, m_content);
    // The desktop gives pickers a palette of their own; this one is on the dark reader.
    m_content->picker().setPalette(palette());
    column->addWidget(m_scroll, 1);

    auto* dividerRow = new QWidget(this);
    auto* dividerLayout = new QHBoxLayout(dividerRow);
    dividerLayout->setContentsMargins(18, 0, 18, 0);
    dividerLayout->addWidget(new PrepDivider(dividerRow));
    column->addWidget(dividerRow);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("localPrepFooter"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 18, 18, 18);
    footerRow->setSpacing(10);
    m_save = new BriefSymbolChromeButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Save full prep"), footer);
    m_save->setStyle({.emphasized = true});
    m_refresh = new BriefSymbolChromeButton(QStringLiteral("arrow.clockwise"), regenerateLabel, footer);
    m_copy = new BriefSymbolChromeButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), footer);
    footerRow->addWidget(m_save);
    footerRow->addWidget(m_refresh);
    footerRow->addStretch(1);
    footerRow->addWidget(m_copy);
    column->addWidget(footer);

    // Wires one button to one lifecycle operation without arguments. The inner lambda takes its
    // own copy of `sources`, because the constructor's parameter may be gone by the time of a
    // click, and it does nothing once `owner` is empty.
    const auto call = [this, &sources](QAbstractButton* button, void (PreparationLifecycle::*operation)()) {
        connect(button, &QAbstractButton::clicked, this, [sources, operation] {
            if (sources.owner)
                (sources.preparationLifecycle.*operation)();
        });
    };
    call(m_dock, &PreparationLifecycle::dockPanel);
    call(m_close, &PreparationLifecycle::closePanel);
    call(m_save, &PreparationLifecycle::exportPrep);
    call(m_refresh, &PreparationLifecycle::regenerate);
    call(m_copy, &PreparationLifecycle::copy);

    // A control reached by Tab inside the content scrolls into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application and `now` is null when focus leaves it, so only
        // widgets inside the content count. `isAncestorOf` stays within one window, which keeps
        // out a picker's popup.
        if (now && now != m_content && m_content->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now);
    });
    refresh();
}

QString LocalPrepLayout::subtitle() const { return m_subtitleText; }

void LocalPrepLayout::refresh()
{
    const PrepPanelSources& sources = m_sources;
    const std::optional<Event>& event = sources.preparation.prepEvent();
    m_subtitleText = event ? event->title : noMeeting;
    // A screen reader gets the full title even when the label shows it cut.
    m_subtitle->setAccessibleName(m_subtitleText);
    elideSubtitle();

    // Has to come before `chainTabs`, as it may delete controls and make new ones.
    m_content->refresh();

    const bool reduceMotion = sources.reduceMotion();
    const bool exportable = sources.preparationLifecycle.hasExportablePrep();
    // Either an assistant's brief or an adaptive artifact changes the button's wording; the
    // operation it calls stays the same.
    const bool assistantPrepared =
        sources.assistant.agentBrief().has_value() || sources.adaptiveLifecycle.adaptiveArtifact().has_value();
    m_refresh->setLabel(assistantPrepared ? refreshLabel : regenerateLabel);
    m_save->setEnabled(exportable);
    m_copy->setEnabled(exportable);
    // Saving and copying depend on there being something to export, while refreshing needs a
    // meeting and no work under way.
    m_refresh->setEnabled(!PrepActionsMenu::busy(sources) && event.has_value());
    for (BriefSymbolChromeButton* button : {m_save, m_refresh, m_copy})
        button->setReduceMotion(reduceMotion);
    chainTabs();
}

void LocalPrepLayout::chainTabs()
{
    // Sections made since are otherwise reached after the footer.
    QList<QWidget*> chain{m_dock, m_close};
    chain << m_content->tabChain();
    chain << QList<QWidget*>{m_save, m_refresh, m_copy};
    // Each step links one pair of neighbours, so with the picker as the only control in the
    // content six widgets take five calls: dock, close, picker, save, refresh, copy.
    for (qsizetype index = 1; index < chain.size(); ++index)
        QWidget::setTabOrder(chain[index - 1], chain[index]);
}

// Cuts from `m_subtitleText` and not from the label's own text, so a title shortened in a narrow
// panel comes back in full when it widens. The label's Ignored width policy keeps the new text
// from changing the width again.
void LocalPrepLayout::elideSubtitle()
{
    const QFontMetrics metrics(m_subtitle->font());
    const int room = std::max(0, m_subtitle->width());
    m_subtitle->setText(metrics.elidedText(m_subtitleText, Qt::ElideRight, room));
}

bool LocalPrepLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_subtitle) {
            elideSubtitle();
        } else if (watched == m_header) {
            // The geometry is already the new one when the event arrives. The region stops
            // `buttonsClearance` short of the right edge to leave the buttons free, and a header
            // narrower than that gives it width 0 and not a negative one.
            m_drag->setGeometry(0, 0, std::max(0, m_header->width() - buttonsClearance), m_header->height());
            m_drag->lower();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
