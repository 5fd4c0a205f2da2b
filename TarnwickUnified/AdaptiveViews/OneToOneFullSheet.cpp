/*
 * Shows a whole preparation in a scrolling dialog that follows the model. The constructor builds
 * the fixed frame and subscribes to the sources, and those signals end in refresh(). That method
 * picks one kind of content by priority, remembers it in m_shown and swaps the scroll area's
 * widget when the kind changes. Content of an unchanged kind stays in place; of these, the
 * Markdown label alone gets new text from here.
 */
#include "AdaptiveViews/OneToOneFullSheet.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/AdaptivePrepContent.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationFeatureState.h"
#include "Briefs/AgentFeatureState.h"
#include "BriefViews/BriefPlainLabel.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

OneToOneFullSheet::OneToOneFullSheet(const AdaptiveViewSources& sources, Event event, AgentContentFactory agentContent, QWidget* parent)
    : QDialog(parent)
    , m_sources(sources)
    , m_event(std::move(event))
    , m_agentContent(std::move(agentContent))
{
    setObjectName(QStringLiteral("oneToOneFullSheet"));
    AdaptiveSheetBinding::adoptLook(*this, title, parent);
    setMinimumSize(480, 400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* header = new QHBoxLayout;
    header->addWidget(makePlainBriefLabel(title, TimelineTypeface::systemFont(TextStyle::headline), std::nullopt, this));
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setAccessibleName(done->text());
    // Push buttons in a dialog are auto-default, which would let Return press Done from elsewhere
    // in the sheet.
    done->setAutoDefault(false);
    m_done = done;
    header->addWidget(done);
    column->addLayout(header);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(m_scroll, 1);

    sources.changes.follow(*this, [this] { refresh(); });
    connect(&sources.lifecycle, &AdaptiveLifecycle::adaptiveArtifactChanged, this, &OneToOneFullSheet::refresh);
    connect(&sources.preparation, &PreparationFeatureState::changes, this, &OneToOneFullSheet::refresh);
    connect(&sources.assistant, &AgentFeatureState::changes, this, &OneToOneFullSheet::refresh);
    refresh();
}

void OneToOneFullSheet::refresh()
{
    // The researched brief inside an adaptive preparation shows through the
    // adaptive view, not as the assistant's own brief.
    Shown wanted = Shown::nothing;
    if (m_sources.assistant.agentBrief())
        wanted = Shown::agentBrief;
    else if (m_sources.lifecycle.adaptiveArtifact())
        wanted = Shown::adaptive;
    else if (m_sources.preparation.prep())
        wanted = Shown::localMarkdown;
    // Changed Markdown goes into the existing label. The cast holds because m_made and the equal
    // kind mean that m_content is the label from the localMarkdown case below.
    if (wanted == Shown::localMarkdown && m_made && m_shown == wanted) {
        static_cast<QLabel*>(m_content)->setText(m_sources.preparation.prep()->markdown(m_event));
        return;
    }
    // m_made lets the first call through: m_shown starts as nothing, so an empty model would
    // otherwise look already handled.
    if (m_made && wanted == m_shown)
        return;
    m_made = true;
    m_shown = wanted;
    // takeWidget() gives up ownership, so the old content is deleted here; on the first call it
    // returns null and nothing happens. m_content is cleared at once because the nothing case
    // returns early, and content() must not return a deleted widget.
    std::unique_ptr<QWidget>(m_scroll->takeWidget()).reset();
    m_content = nullptr;
    std::unique_ptr<QWidget> made;
    switch (wanted) {
    case Shown::nothing:
        return;
    case Shown::agentBrief:
        if (m_agentContent)
            made = m_agentContent(nullptr);
        break;
    case Shown::adaptive:
        made = std::make_unique<AdaptivePrepContent>(m_sources, false);
        break;
    case Shown::localMarkdown:
        // The Markdown as written, not rendered.
        made.reset(makePlainBriefLabel(m_sources.preparation.prep()->markdown(m_event), TimelineTypeface::systemFont(TextStyle::callout),
            std::nullopt, nullptr, true));
        static_cast<QLabel*>(made.get())->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        break;
    }
    m_content = made.get();
    if (made)
        m_scroll->setWidget(made.release()); // the scroll area owns it
}

} // namespace tarnwick
