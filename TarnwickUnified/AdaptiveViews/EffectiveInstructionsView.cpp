#include "AdaptiveViews/EffectiveInstructionsView.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "Support/JsonUuid.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

namespace tarnwick {

EffectiveInstructionsView::EffectiveInstructionsView(AdaptiveLifecycle& adaptive, QWidget* parent)
    : QDialog(parent)
    , m_adaptive(adaptive)
{
    AdaptiveSheetBinding::adoptLook(*this, titleText, parent);
    setFont(TimelineTypeface::systemFont(TextStyle::body));
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this); // owned by this
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(12);

    // 1. The title.
    m_title = makePlainBriefLabel(titleText, TimelineTypeface::systemFont(TextStyle::title2), std::nullopt, this);
    layout->addWidget(m_title);

    // 2. The artifact's members, shown only while there is one.
    m_details = new QWidget(this); // owned by this
    auto* details = new QVBoxLayout(m_details); // owned by the details
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    // 2.1. Where the prompt came from, selectable.
    m_provenance = makePlainBriefLabel(
        QString(), TimelineTypeface::systemFont(TextStyle::caption), std::nullopt, m_details, true);
    details->addWidget(m_provenance);
    // 2.2. The reminder that the prompt holds meeting context.
    m_handoff = makePlainBriefLabel(handoffText, TimelineTypeface::systemFont(TextStyle::caption),
        BriefChromeColors::secondary(palette()), m_details);
    details->addWidget(m_handoff);
    // 2.3. How many context items were left out, when any were.
    m_omitted = makePlainBriefLabel(QString(), font(), std::nullopt, m_details);
    details->addWidget(m_omitted);
    // 2.4. The prompt, wrapped at the sheet's width and scrolled vertically only.
    m_prompt = new QPlainTextEdit(m_details); // owned by the details
    m_prompt->setReadOnly(true);
    m_prompt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_prompt->setFont(TimelineTypeface::monospacedFont(promptSize));
    m_prompt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_prompt->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_prompt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_prompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_prompt->setFrameShape(QFrame::NoFrame);
    // Tab leaves the prompt for the next control rather than typing into it.
    m_prompt->setTabChangesFocus(true);
    m_prompt->setAccessibleName(titleText);
    details->addWidget(m_prompt, 1);
    // 2.5. The handoff.
    m_copy = new QPushButton(copyText, m_details); // owned by the details
    m_copy->setAccessibleName(copyText);
    // Return presses it while it has focus; elsewhere Return is Done's.
    m_copy->setAutoDefault(true);
    auto* copyRow = new QHBoxLayout; // owned by the details' layout
    copyRow->addWidget(m_copy);
    copyRow->addStretch(1);
    details->addLayout(copyRow);
    layout->addWidget(m_details, 1);
    // Without an artifact the title stays on top and Done at the bottom.
    layout->addStretch(0);

    // 3. Done, the default, on the right.
    auto* bottom = new QHBoxLayout; // owned by the layout
    m_done = new QPushButton(doneText, this); // owned by this
    m_done->setAccessibleName(doneText);
    m_done->setDefault(true);
    bottom->addStretch(1);
    bottom->addWidget(m_done);
    layout->addLayout(bottom);

    connect(m_copy, &QAbstractButton::clicked, this, &EffectiveInstructionsView::copyPrompt);
    connect(m_done, &QAbstractButton::clicked, this, &EffectiveInstructionsView::finish);
    connect(&m_adaptive, &AdaptiveLifecycle::adaptiveArtifactChanged, this,
        &EffectiveInstructionsView::redraw);
    redraw();
}

EffectiveInstructionsView::~EffectiveInstructionsView() = default;

QString EffectiveInstructionsView::provenance(const CompiledPrepPlan& plan)
{
    return QStringLiteral("Recipe revision ") + uuidText(plan.recipe.revisionID) + QStringLiteral(" · compiler ")
        + plan.compilerVersion;
}

QString EffectiveInstructionsView::omittedLine(int omitted)
{
    // The same words for one item as for many.
    return omitted >= 1 ? QString::number(omitted) + QStringLiteral(" context items omitted.") : QString();
}

void EffectiveInstructionsView::redraw()
{
    const std::optional<PrepArtifactV2>& artifact = m_adaptive.adaptiveArtifact();
    m_shown = artifact.has_value();
    m_details->setVisible(m_shown);
    if (!artifact) {
        m_shownPrompt.clear();
        m_prompt->clear();
        return;
    }
    const CompiledPrepPlan& plan = artifact->plan;
    m_provenance->setText(provenance(plan));
    const QString omitted = omittedLine(plan.context.omitted);
    m_omitted->setText(omitted);
    m_omitted->setVisible(!omitted.isEmpty());
    // Read-only, so the view holds exactly the prompt last drawn.
    if (plan.effectivePrompt != m_shownPrompt)
        m_prompt->setPlainText(plan.effectivePrompt);
    m_shownPrompt = plan.effectivePrompt;
}

void EffectiveInstructionsView::copyPrompt()
{
    if (!m_shown)
        return;
    // The prompt as last drawn, as plain text only.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_shownPrompt);
}

void EffectiveInstructionsView::finish()
{
    const QPointer<EffectiveInstructionsView> alive(this);
    m_adaptive.setInspector(false);
    // The host closes the sheet on the flag; one shown without a host closes itself.
    if (alive && isVisible())
        accept();
}

} // namespace tarnwick
