#include "BriefViews/BriefAgendaRows.h"

#include "BriefViews/BriefAgendaHeaderButton.h"
#include "BriefViews/BriefAgendaSourceChip.h"
#include "BriefViews/BriefAgendaSourceView.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefMarkdownText.h"
#include "BriefViews/SourceTagFlow.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// A hairline across the width, in the text colour, faint.
class AgendaHairline final : public QWidget {
public:
    explicit AgendaHairline(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.12));
    }
};

// The framed box under an open row.
class AgendaSupportingFrame final : public QWidget {
public:
    static constexpr double radius = 10;
    static constexpr double borderWidth = 0.7;

    explicit AgendaSupportingFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = BriefChromeColors::primary(palette());
        const QRectF inside = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2,
                                                      -borderWidth / 2);
        QPainterPath shape;
        shape.addRoundedRect(inside, radius, radius);
        painter.fillPath(shape, BriefChromeColors::withOpacity(primary, 0.035));
        painter.strokePath(shape, QPen(BriefChromeColors::withOpacity(primary, 0.08), borderWidth));
    }
};

// The accent dot before a detail.
class AgendaDetailDot final : public QWidget {
public:
    static constexpr int diameter = 5;
    static constexpr int topInset = 6;

    explicit AgendaDetailDot(QWidget* parent) : QWidget(parent) { setFixedSize(diameter, topInset + diameter); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BriefChromeColors::accent(palette()));
        painter.drawEllipse(QRectF(0, topInset, diameter, diameter));
    }
};

// Plain caption text in the secondary colour of its parent's palette.
class AgendaCaptionLabel final : public QLabel {
public:
    AgendaCaptionLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(TimelineTypeface::systemFont(TextStyle::caption));
        followParent();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            followParent();
    }

private:
    void followParent()
    {
        const QColor color = BriefChromeColors::secondary(parentWidget()->palette());
        if (palette().color(QPalette::WindowText) == color)
            return;
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
    }
};

// `child` moved in by the rows' content indent.
QWidget* agendaIndented(QWidget* child, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(BriefAgendaRows::contentIndent, 0, 0, 0);
    layout->setSpacing(0);
    child->setParent(holder);
    layout->addWidget(child);
    return holder;
}

} // namespace

BriefAgendaRows::BriefAgendaRows(std::vector<BriefAgendaItem> items, double contextWidth, OpenBriefLink openLink,
                                 QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_contextWidth(contextWidth), m_openLink(std::move(openLink)),
      m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rebuild();
}

BriefAgendaRows::~BriefAgendaRows()
{
    if (m_sheet)
        m_sheet->deleteLater();
}

void BriefAgendaRows::setItems(std::vector<BriefAgendaItem> items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    rebuild();
}

void BriefAgendaRows::rebuild()
{
    delete m_content;
    m_rows.assign(m_items.size(), Row{});
    m_dividerCount = 0;
    m_content = new QWidget(this);
    auto* list = new QVBoxLayout(m_content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (int position = 0; position < int(m_items.size()); ++position) {
        list->addWidget(makeRow(position, m_rows[size_t(position)]));
        if (position + 1 < int(m_items.size())) {
            list->addWidget(agendaIndented(new AgendaHairline(m_content), m_content));
            ++m_dividerCount;
        }
    }
    m_stack->addWidget(m_content);
}

QWidget* BriefAgendaRows::makeRow(int position, Row& row)
{
    const BriefAgendaItem& item = m_items[size_t(position)];
    const OpenBriefLink links = rowLinkHandler(position);
    auto* widget = new QWidget(m_content);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(6);

    // 1. Header: badge, heading, chevron; toggles the row.
    row.header = new BriefAgendaHeaderButton(position, item, links, widget);
    row.header->heading()->setTone(BriefMarkdownText::Tone::primary);
    stack->addWidget(row.header);

    // 2. Summary, when the title took the heading.
    if (item.title && !item.summary.isEmpty()) {
        auto* summary = new BriefMarkdownText(item.summary, links, widget);
        summary->setTextFont(TimelineTypeface::systemFont(TextStyle::callout));
        summary->setTone(BriefMarkdownText::Tone::secondary);
        stack->addWidget(agendaIndented(summary, widget));
    }

    // 3. Supporting box, shown while open.
    if (BriefAgendaHeaderButton::hasSupportingContent(item)) {
        row.box = makeSupportingBox(position, row, widget);
        QWidget* indented = agendaIndented(row.box, widget);
        stack->addWidget(indented);
        const bool open = m_expanded.contains(position);
        row.header->setExpanded(open);
        indented->setVisible(open);
        connect(row.header, &QAbstractButton::toggled, this, [this, position, indented](bool on) {
            if (on)
                m_expanded.insert(position);
            else
                m_expanded.erase(position);
            indented->setVisible(on);
        });
    }
    return widget;
}

QWidget* BriefAgendaRows::makeSupportingBox(int position, Row& row, QWidget* parent)
{
    const BriefAgendaItem& item = m_items[size_t(position)];
    auto* box = new AgendaSupportingFrame(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);

    // Details, each behind an accent dot.
    for (const QString& detail : item.details) {
        auto* line = new QHBoxLayout;
        line->setSpacing(9);
        line->addWidget(new AgendaDetailDot(box), 0, Qt::AlignTop);
        auto* text = new BriefMarkdownText(detail, rowLinkHandler(position), box);
        text->setTextFont(TimelineTypeface::systemFont(TextStyle::callout));
        line->addWidget(text, 1, Qt::AlignTop);
        stack->addLayout(line);
    }

    // Source labels as chips, under a divider when details came first.
    if (!item.references.isEmpty()) {
        if (!item.details.isEmpty())
            stack->addWidget(new AgendaHairline(box));
        stack->addWidget(new AgendaCaptionLabel(QStringLiteral("Source labels"), box));
        auto* chipRow = new QWidget(box);
        auto* flow = new SourceTagFlow(6, chipRow);
        for (const QString& label : item.references) {
            auto* chip = new BriefAgendaSourceChip(label, chipRow);
            connect(chip, &QAbstractButton::clicked, this, [this, position, label] { showSource(position, label); });
            flow->addWidget(chip);
            row.chips.push_back(chip);
        }
        stack->addWidget(chipRow);
    }
    return box;
}

void BriefAgendaRows::setExpanded(int position, bool on)
{
    if (BriefAgendaHeaderButton* button = header(position))
        button->setExpanded(on);
}

std::optional<BriefAgendaSourceContext> BriefAgendaRows::sourceForLink(const BriefAgendaItem& item, const QUrl& url)
{
    for (const QString& label : item.references) {
        std::optional<BriefAgendaSourceContext> context = item.context(label);
        if (context && context->links.contains(url))
            return context;
    }
    return std::nullopt;
}

OpenBriefLink BriefAgendaRows::rowLinkHandler(int position)
{
    // The rows outlive every text they build, so `this` is safe here.
    return [this, position](const QUrl& url) { openRowLink(position, url); };
}

void BriefAgendaRows::openRowLink(int position, const QUrl& url)
{
    if (position < 0 || position >= int(m_items.size()))
        return;
    if (const auto context = sourceForLink(m_items[size_t(position)], url)) {
        present(*context);
        return;
    }
    if (m_openLink)
        m_openLink(url);
}

void BriefAgendaRows::showSource(int position, const QString& label)
{
    if (position < 0 || position >= int(m_items.size()))
        return;
    if (const auto context = m_items[size_t(position)].context(label))
        present(*context);
}

void BriefAgendaRows::present(const BriefAgendaSourceContext& context)
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->reject();
        m_sheet->deleteLater();
    }
    m_selectedSource = context;
    auto* sheet = new BriefAgendaSourceView(context, m_openLink, window());
    sheet->setFixedWidth(int(std::lround(m_contextWidth)));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet) {
            m_selectedSource.reset();
            m_sheet = nullptr;
        }
        sheet->deleteLater();
    });
    m_sheet = sheet;
    sheet->open();
}

BriefAgendaHeaderButton* BriefAgendaRows::header(int position) const
{
    return position >= 0 && position < int(m_rows.size()) ? m_rows[size_t(position)].header : nullptr;
}

QWidget* BriefAgendaRows::supportingBox(int position) const
{
    return position >= 0 && position < int(m_rows.size()) ? m_rows[size_t(position)].box : nullptr;
}

const std::vector<BriefAgendaSourceChip*>& BriefAgendaRows::sourceChips(int position) const
{
    static const std::vector<BriefAgendaSourceChip*> none;
    return position >= 0 && position < int(m_rows.size()) ? m_rows[size_t(position)].chips : none;
}

} // namespace tarnwick
