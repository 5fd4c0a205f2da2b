#include "AdaptiveViews/AdaptiveHistoryView.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/DisclosureButton.h"
#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AdaptiveFeatures.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "Support/Enum.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

const QString separator = QStringLiteral(" · ");

// The platform's small control size: the caption-sized face of the buttons.
constexpr double smallControlSize = 11;

// A row's wrapped plain-text label that remembers its heights for the last
// few widths asked: the list's layout asks every shown row's labels again
// whenever a row is shown or hidden, at the list's width and at its minimum
// one, and laying out the text anew each time made one keystroke in the
// filter cost more than half of decoding the whole history.
class RowLabel final : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        for (const Measured& measured : m_measured) {
            if (measured.width == width)
                return measured.height;
        }
        Measured& slot = m_measured[m_next];
        m_next = (m_next + 1) % m_measured.size();
        slot = {width, QLabel::heightForWidth(width)};
        return slot.height;
    }

    // Its height follows its width, so the hints need no layout of the
    // text: a few characters at the least, a short line by preference.
    QSize minimumSizeHint() const override { return hint(8); }
    QSize sizeHint() const override { return hint(40); }

    // The only way a row's text changes after it is made.
    void setRowText(const QString& text)
    {
        forget();
        setText(text);
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            forget();
        QLabel::changeEvent(event);
    }

private:
    struct Measured {
        int width = -1; // none yet
        int height = 0;
    };

    void forget() { m_measured.fill(Measured{}); }

    QSize hint(int characters) const
    {
        const QFontMetrics metrics(font());
        const QMargins margins = contentsMargins();
        return QSize(metrics.averageCharWidth() * characters + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom());
    }

    mutable std::array<Measured, 4> m_measured{};
    mutable std::size_t m_next = 0;
};

// Plain text always, as written: model texts are never read as markup.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent, bool selectable = false)
{
    auto* label = new RowLabel(parent); // owned by parent
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent, bool selectable = false)
{
    return plainLabel(text, TimelineTypeface::systemFont(style), parent, selectable);
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = plainLabel(text, style, parent);
    tintBriefLabel(*label, BriefChromeColors::secondary(parent->palette()));
    return label;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent); // owned by parent
    button->setFont(TimelineTypeface::systemFont(smallControlSize));
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(true); // Return presses it while it has focus
    return button;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent); // owned by parent
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), 0.12));
    line->setPalette(palette);
    return line;
}

// The raw value of a kind, capitalised: "followup" reads "Followup".
QString capitalised(const QString& raw) { return raw.left(1).toUpper() + raw.mid(1); }

} // namespace

// ---- One record's block ----------------------------------------------------------------------

AdaptiveHistoryBlock::AdaptiveHistoryBlock(const AdaptiveHistoryRows::Row& row, FollowUp followUp, QWidget* parent)
    : QWidget(parent)
    , m_recordID(row.recordID)
    , m_serial(row.serial)
    , m_note(row.note() != nullptr)
{
    // One stack for the row's members and the divider after it, each
    // spacing given on its own: nested containers made the list measure
    // every text again at their narrowest width.
    auto* stack = new QVBoxLayout(this); // owned by this
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (const auto* note = row.note())
        buildNote(row, *note, std::move(followUp), *stack);
    else
        buildPreparation(row, *row.preparation(), *stack);
    // The row and the divider are two members of the list, 12 apart.
    stack->addSpacing(12);
    stack->addWidget(divider(this));
}

QSize AdaptiveHistoryBlock::sizeHint() const
{
    // Its height at the width the list gives it, which is laid out anyway;
    // the layout's own hint would lay the texts out at another width. Before
    // the list has a width, a hint that lays out nothing.
    const QWidget* list = parentWidget();
    if (!list || !list->testAttribute(Qt::WA_Resized))
        return minimumSizeHint();
    return QSize(list->width(), heightForWidth(list->width()));
}

void AdaptiveHistoryBlock::buildNote(
    const AdaptiveHistoryRows::Row& row, const LocalHistoryItem& item, FollowUp followUp, QVBoxLayout& stack)
{
    constexpr int spacing = 6;
    // 1. The kind and the evidence date.
    m_headline = plainLabel(capitalised(rawText(item.kind)) + separator + row.dateText, TextStyle::headline, this);
    stack.addWidget(m_headline);
    // 2. The text as written, selectable.
    m_text = plainLabel(item.text, font(), this, true);
    stack.addSpacing(spacing);
    stack.addWidget(m_text);
    // 3. How long it is kept.
    QString retention;
    if (item.pinned)
        retention = QStringLiteral("Pinned until deleted");
    else
        retention = QStringLiteral("Expires ") + (item.expiresAt ? row.expiryText : QStringLiteral("unknown"));
    m_retention = secondaryLabel(retention, TextStyle::caption, this);
    stack.addSpacing(spacing);
    stack.addWidget(m_retention);
    if (item.kind != HistoryKind::followup)
        return;
    // 4. A follow-up's status and its three actions, whatever its state.
    QString status = QStringLiteral("Status: ") + rawText(item.state);
    if (item.discussed)
        status += separator + QStringLiteral("discussed");
    m_status = plainLabel(status, TextStyle::caption, this);
    stack.addSpacing(spacing);
    stack.addWidget(m_status);
    auto* actions = new QHBoxLayout; // owned by the stack
    m_markDiscussed = smallButton(QStringLiteral("Mark discussed"), this);
    m_markDone = smallButton(QStringLiteral("Mark done"), this);
    m_dismiss = smallButton(QStringLiteral("Dismiss"), this);
    actions->addWidget(m_markDiscussed);
    actions->addWidget(m_markDone);
    actions->addWidget(m_dismiss);
    actions->addStretch(1);
    stack.addSpacing(spacing);
    stack.addLayout(actions);
    // The item as decoded for this row goes with each action.
    const auto act = [item, followUp = std::move(followUp)](std::optional<FollowupState> state, bool discussed) {
        if (followUp)
            followUp(item, state, discussed);
    };
    connect(m_markDiscussed, &QAbstractButton::clicked, this, [act] { act(std::nullopt, true); });
    connect(m_markDone, &QAbstractButton::clicked, this, [act] { act(FollowupState::done, false); });
    connect(m_dismiss, &QAbstractButton::clicked, this, [act] { act(FollowupState::dismissed, false); });
}

void AdaptiveHistoryBlock::buildPreparation(const AdaptiveHistoryRows::Row& row, const PrepArtifactV2& artifact, QVBoxLayout& stack)
{
    constexpr int spacing = 4;
    m_artifact = std::make_shared<const PrepArtifactV2>(artifact);
    // 1. The recipe it was prepared with.
    m_headline = plainLabel(QStringLiteral("Generated preparation") + separator + artifact.plan.recipe.name,
        TextStyle::headline, this);
    stack.addWidget(m_headline);
    // 2. When and how it was made.
    m_caption = secondaryLabel(row.dateText + separator + artifact.mode, TextStyle::caption, this);
    stack.addSpacing(spacing);
    stack.addWidget(m_caption);
    // 3. The saved version behind a disclosure, collapsed at first; its
    // Markdown is written out only when first opened.
    m_disclosure = new DisclosureButton(QStringLiteral("Read saved version"), this); // owned by this
    stack.addSpacing(spacing);
    stack.addWidget(m_disclosure);
    // Its spacing is its own margin, so that none is left while it is hidden.
    m_savedVersion = plainLabel(QString(), TextStyle::callout, this, true);
    m_savedVersion->setContentsMargins(0, spacing, 0, 0);
    m_savedVersion->hide();
    stack.addWidget(m_savedVersion);
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool) {
        syncDisclosure();
        Q_EMIT expandedChanged(expanded());
    });
    syncDisclosure();
}

bool AdaptiveHistoryBlock::expanded() const { return m_disclosure && m_disclosure->isChecked(); }

void AdaptiveHistoryBlock::setExpanded(bool expanded)
{
    if (m_disclosure)
        m_disclosure->setChecked(expanded);
}

void AdaptiveHistoryBlock::syncDisclosure()
{
    const bool open = expanded();
    if (open && m_artifact) {
        // The Markdown as text, never rendered.
        static_cast<RowLabel*>(m_savedVersion)->setRowText(m_artifact->markdown());
        m_artifact.reset();
    }
    m_savedVersion->setVisible(open);
}

QStringList AdaptiveHistoryBlock::shownTexts() const
{
    QStringList texts;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_headline, m_text, m_retention, m_status, m_markDiscussed,
             m_markDone, m_dismiss, m_caption, m_disclosure, m_savedVersion}) {
        if (!widget || widget->isHidden())
            continue;
        if (const auto* label = qobject_cast<QLabel*>(widget))
            texts.append(label->text());
        else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.append(button->text());
    }
    return texts;
}

std::vector<QWidget*> AdaptiveHistoryBlock::focusOrder() const
{
    std::vector<QWidget*> order;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_headline, m_text, m_retention, m_status, m_markDiscussed,
             m_markDone, m_dismiss, m_caption, m_disclosure, m_savedVersion}) {
        if (widget && widget->focusPolicy() != Qt::NoFocus)
            order.push_back(widget);
    }
    return order;
}

// ---- The sheet -------------------------------------------------------------------------------

AdaptiveHistoryView::AdaptiveHistoryView(const AdaptiveViewSources& sources, QWidget* parent, ConfirmDeletion confirmDeletion)
    : QDialog(parent)
    , m_sources(sources)
    , m_confirmDeletion(std::move(confirmDeletion))
    , m_rows(sources.zone())
{
    AdaptiveSheetBinding::adoptLook(*this, titleText, parent);
    setFont(TimelineTypeface::systemFont(TextStyle::body));
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this); // owned by this
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);

    // 1. The title.
    layout->addWidget(plainLabel(titleText, TextStyle::title2, this));

    // 2. The filter, applied on every change of its text.
    m_filter = new QLineEdit(this); // owned by this
    m_filter->setPlaceholderText(filterPlaceholder);
    m_filter->setAccessibleName(filterPlaceholder);
    layout->addWidget(m_filter);

    // 3. The list, scrolling vertically only.
    m_scroll = new QScrollArea(this); // owned by this
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(m_scroll); // owned by the scroll area
    m_column = new QVBoxLayout(m_content); // owned by the content
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    m_empty = secondaryLabel(emptyText, TextStyle::body, m_content);
    m_column->addWidget(m_empty);
    m_column->addStretch(1);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll, 1);
    // The list's width from the start, so that rows made before the sheet is
    // shown are measured at the width they will have.
    m_content->resize(sheetWidth - 2 * 22 - m_scroll->verticalScrollBar()->sizeHint().width(), 0);

    // 4. Clearing on the left, Done (the default) on the right.
    auto* bottom = new QHBoxLayout; // owned by the layout
    m_clear = new QPushButton(clearText, this); // owned by this
    m_clear->setAccessibleName(clearText);
    // Return presses the focused button; elsewhere it is Done's.
    m_clear->setAutoDefault(true);
    m_done = new QPushButton(doneText, this); // owned by this
    m_done->setAccessibleName(doneText);
    m_done->setDefault(true);
    bottom->addWidget(m_clear);
    bottom->addStretch(1);
    bottom->addWidget(m_done);
    layout->addLayout(bottom);

    connect(m_filter, &QLineEdit::textChanged, this, &AdaptiveHistoryView::refilter);
    connect(m_clear, &QAbstractButton::clicked, this, &AdaptiveHistoryView::clearHistory);
    connect(m_done, &QAbstractButton::clicked, this, &AdaptiveHistoryView::finish);
    connect(&m_sources.lifecycle, &AdaptiveLifecycle::adaptiveHistoryChanged, this, &AdaptiveHistoryView::redraw);
    m_filter->setFocus();
    redraw();
}

AdaptiveHistoryView::~AdaptiveHistoryView() = default;

QString AdaptiveHistoryView::filter() const { return m_filter->text(); }

std::vector<AdaptiveHistoryBlock*> AdaptiveHistoryView::shownBlocks() const
{
    std::vector<AdaptiveHistoryBlock*> shown;
    for (AdaptiveHistoryBlock* block : m_blocks) {
        if (!block->isHidden())
            shown.push_back(block);
    }
    return shown;
}

void AdaptiveHistoryView::redraw()
{
    if (m_rows.update(m_sources.lifecycle.adaptiveHistory(), m_sources.zone()))
        reconcileBlocks();
    // Only an empty history says so; a list filtered or decoded to nothing stays blank.
    m_empty->setVisible(m_rows.historyEmpty());
    refilter();
}

void AdaptiveHistoryView::reconcileBlocks()
{
    // 1. The blocks of rows that did not change stay as they are, open saved versions included.
    QHash<QUuid, AdaptiveHistoryBlock*> earlier;
    earlier.reserve(qsizetype(m_blocks.size()));
    std::vector<AdaptiveHistoryBlock*> dropped;
    for (AdaptiveHistoryBlock* block : m_blocks) {
        if (earlier.contains(block->recordID()))
            dropped.push_back(block);
        else
            earlier.insert(block->recordID(), block);
    }
    const auto followUp = [this](const LocalHistoryItem& item, std::optional<FollowupState> state, bool discussed) {
        m_sources.features.edits().setFollowUpStatus(item, state, discussed);
    };
    std::vector<AdaptiveHistoryBlock*> blocks;
    blocks.reserve(m_rows.rows().size());
    for (const AdaptiveHistoryRows::Row& row : m_rows.rows()) {
        if (const auto found = earlier.find(row.recordID); found != earlier.end() && (*found)->serial() == row.serial) {
            blocks.push_back(*found);
            earlier.erase(found);
            continue;
        }
        // 2. The others are made anew, hidden until the filter shows them.
        auto* block = new AdaptiveHistoryBlock(row, followUp, m_content); // owned by the content
        block->hide();
        ++m_blocksMade;
        if (m_expanded.contains(row.recordID))
            block->setExpanded(true);
        connect(block, &AdaptiveHistoryBlock::expandedChanged, this, [this, id = row.recordID](bool expanded) {
            if (expanded)
                m_expanded.insert(id);
            else
                m_expanded.remove(id);
        });
        blocks.push_back(block);
    }
    // 3. Blocks of rows that went or changed go, later: a block's own button may be what led here.
    for (AdaptiveHistoryBlock* block : earlier)
        dropped.push_back(block);
    for (AdaptiveHistoryBlock* block : dropped) {
        m_column->removeWidget(block);
        block->hide();
        block->deleteLater();
    }
    // 4. The list in the rows' order, in the layout and among the content's
    // children, which is the order assistive technologies read.
    bool reordered = false;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const int position = int(index);
        QLayoutItem* item = m_column->itemAt(position);
        if (item && item->widget() == blocks[index])
            continue;
        reordered = true;
        m_column->removeWidget(blocks[index]);
        m_column->insertWidget(position, blocks[index]);
    }
    m_blocks = std::move(blocks);
    if (reordered) {
        for (AdaptiveHistoryBlock* block : m_blocks)
            block->raise();
    }
}

bool AdaptiveHistoryView::focusNextPrevChild(bool next)
{
    // Tab follows the list as shown, whenever its blocks were made: the
    // focus chain would put a block made later after the bottom row.
    std::vector<QWidget*> order{m_filter, m_scroll};
    for (const AdaptiveHistoryBlock* block : m_blocks) {
        const std::vector<QWidget*> widgets = block->focusOrder();
        order.insert(order.end(), widgets.begin(), widgets.end());
    }
    order.push_back(m_clear);
    order.push_back(m_done);
    QWidget* current = focusWidget();
    const auto at = std::find(order.begin(), order.end(), current);
    if (at == order.end())
        return QDialog::focusNextPrevChild(next);
    const auto usable = [this](QWidget* widget) {
        return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(this);
    };
    const std::size_t count = order.size();
    std::size_t index = std::size_t(at - order.begin());
    for (std::size_t step = 1; step < count; ++step) {
        index = next ? (index + 1) % count : (index + count - 1) % count;
        QWidget* candidate = order[index];
        if (!usable(candidate))
            continue;
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (m_content->isAncestorOf(candidate))
            m_scroll->ensureWidgetVisible(candidate);
        return true;
    }
    return false;
}

void AdaptiveHistoryView::refilter()
{
    const QString typed = m_filter->text();
    const QString folded = typed.isEmpty() ? QString() : m_rows.folded(typed);
    const auto& rows = m_rows.rows();
    for (std::size_t index = 0; index < m_blocks.size() && index < rows.size(); ++index) {
        const bool keep = m_rows.matchesFolded(rows[index], typed, folded);
        if (m_blocks[index]->isHidden() == keep)
            m_blocks[index]->setVisible(keep);
    }
}

bool AdaptiveHistoryView::askToDelete(QWidget* sheet)
{
    QPointer<QMessageBox> box = new QMessageBox(sheet); // owned by the sheet until deleted below
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(alertMessage);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(alertMessage);
    box->setInformativeText(alertInformativeText);
    // Qt 6.4 gives the text format to the message's label alone.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box->setAccessibleName(alertMessage);
    box->setAccessibleDescription(alertInformativeText);
    QPushButton* confirm = box->addButton(deleteText, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(cancelText, QMessageBox::RejectRole);
    confirm->setAccessibleName(deleteText);
    cancel->setAccessibleName(cancelText);
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    box->exec();
    // The sheet, and the alert with it, may have gone meanwhile: that is no answer.
    if (!box)
        return false;
    const bool confirmed = box->clickedButton() == confirm;
    delete box.data();
    return confirmed;
}

void AdaptiveHistoryView::clearHistory()
{
    AdaptiveFeatures& features = m_sources.features; // the question may outlive the sheet
    const bool confirmed = m_confirmDeletion ? m_confirmDeletion(this) : askToDelete(this);
    if (confirmed)
        features.edits().deleteHistory();
}

void AdaptiveHistoryView::finish()
{
    const QPointer<AdaptiveHistoryView> alive(this);
    m_sources.lifecycle.setHistoryVisible(false);
    // The host closes the sheet on the flag; one shown without a host closes itself.
    if (alive && isVisible())
        accept();
}

} // namespace tarnwick
