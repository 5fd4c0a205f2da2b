/*
 * Draws one assistant's usage card: a clickable painted header, six summary rows and a details
 * block that opens below them. The card stores the latest figures, and present turns them into
 * text through AssistantUsageFigures; it runs from the constructor, on new figures and on a click.
 * The expanded flag lives in the header alone, so a refresh passes the current value back and
 * leaves the card open or closed. Details are brought up to date only while expanded, and opening
 * the card fills them from the stored figures.
 */
#include "SettingsViews/AssistantProviderCard.h"

#include "SettingsViews/AssistantUsageFigures.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/UsageFigureRow.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

constexpr double headerSymbolWidth = 23;
constexpr double headerSpacing = 6;
constexpr double headerTextSpacing = 4;
constexpr double badgeInsetX = 7;
constexpr double badgeInsetY = 2;

QString providerGlyph(BriefWriter writer)
{
    switch (writer) {
    case BriefWriter::claude: return QStringLiteral("\u2600"); // a sun
    case BriefWriter::codex: return QStringLiteral(">_");      // a terminal
    case BriefWriter::apple:
    case BriefWriter::none: break;
    }
    return QStringLiteral("\u25AD"); // a laptop's screen
}

QColor providerTint(BriefWriter writer)
{
    return writer == BriefWriter::claude ? QColor(0xDD, 0x77, 0x5B) : SettingsStyle::secondaryText();
}

QFont providerTitleFont() { return TimelineTypeface::systemFont(13, FontWeight::semibold); }
QFont providerBadgeFont() { return TimelineTypeface::systemFont(10); }

} // namespace

AssistantProviderHeader::AssistantProviderHeader(BriefWriter writer, QWidget* parent)
    : QAbstractButton(parent)
    , m_writer(writer)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(enumTitle(writer));
    setAccessibleName(enumTitle(writer) + QStringLiteral(" reporting details"));
    // Matches the initial flags: setState returns early while nothing differs, so it would not set
    // this text for a card that starts unused and collapsed.
    setAccessibleDescription(QStringLiteral("Collapsed"));
}

void AssistantProviderHeader::setState(bool used, bool expanded)
{
    // present calls this on each refresh, so an unchanged state costs no repaint and no new
    // accessible description.
    if (used == m_used && expanded == m_expanded)
        return;
    m_used = used;
    m_expanded = expanded;
    setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    update();
}

QSize AssistantProviderHeader::sizeHint() const
{
    const QFontMetricsF title(providerTitleFont());
    const QFontMetricsF badge(providerBadgeFont());
    // The same sum as in paintEvent, where the capsule ends exactly at this height: with a title
    // 16 high and a badge text 12 high, 16 + 4 + 12 + 2 * 2 = 36. Change both together, since the
    // vertical size policy is fixed.
    const double height = title.height() + headerTextSpacing + badge.height() + 2 * badgeInsetY;
    return QSize(int(std::ceil(headerSymbolWidth + headerSpacing + title.horizontalAdvance(text()) + 20)),
        int(std::ceil(height)));
}

void AssistantProviderHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (hasFocus()) {
        painter.setPen(QPen(SettingsStyle::accent(), 1));
        // Half a pixel in on each side keeps the whole one-pixel line inside the widget.
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    painter.setFont(TimelineTypeface::systemFont(18));
    painter.setPen(providerTint(m_writer));
    painter.drawText(QRectF(0, 0, headerSymbolWidth, area.height()), Qt::AlignCenter, providerGlyph(m_writer));

    const double left = headerSymbolWidth + headerSpacing;
    const QFont titleFont = providerTitleFont();
    const QFontMetricsF title(titleFont);
    painter.setFont(titleFont);
    painter.setPen(SettingsStyle::primaryText());
    // The 16 kept free on the right clears the chevron: in a header 200 wide the title may run
    // from 29 to 184, while the points of the expanded chevron span 190 to 198.
    painter.drawText(QRectF(left, 0, area.width() - left - 16, title.height()), Qt::AlignLeft | Qt::AlignTop,
        title.elidedText(text(), Qt::ElideRight, area.width() - left - 16));

    // The badge: green while used, faint otherwise, on a capsule.
    const QString badgeText = m_used ? QStringLiteral("Used") : QStringLiteral("Not used");
    const QFont badgeFont = providerBadgeFont();
    const QFontMetricsF badge(badgeFont);
    const QRectF capsule(left, title.height() + headerTextSpacing, badge.horizontalAdvance(badgeText) + 2 * badgeInsetX,
        badge.height() + 2 * badgeInsetY);
    const QColor green(0x30, 0xD1, 0x58);
    QColor behind = m_used ? green : SettingsStyle::primaryText();
    behind.setAlphaF(m_used ? 0.12 : 0.07);
    painter.setPen(Qt::NoPen);
    painter.setBrush(behind);
    // A radius of half the height makes the ends full half circles.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(badgeFont);
    painter.setPen(m_used ? green : SettingsStyle::secondaryText());
    painter.drawText(capsule, Qt::AlignCenter, badgeText);

    // The chevron points down while expanded.
    const QPointF centre(area.width() - 6, area.height() / 2);
    QPainterPath chevron;
    if (m_expanded) {
        chevron.moveTo(centre + QPointF(-4, -2));
        chevron.lineTo(centre + QPointF(0, 2));
        chevron.lineTo(centre + QPointF(4, -2));
    } else {
        chevron.moveTo(centre + QPointF(-2, -4));
        chevron.lineTo(centre + QPointF(2, 0));
        chevron.lineTo(centre + QPointF(-2, 4));
    }
    // The capsule's brush is still set; without this the open path would be filled as a triangle.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SettingsStyle::secondaryText(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

AssistantProviderCard::AssistantProviderCard(BriefWriter writer, QWidget* parent)
    : UsageCard(10, 10, parent)
    , m_writer(writer)
{
    m_header = new AssistantProviderHeader(writer, this); // owned by the card
    content().addWidget(m_header);

    auto* rows = new QVBoxLayout; // owned by the card's column
    rows->setSpacing(7);
    // The summary rows are made here and nowhere else: present fills only as many as both lists
    // have, so a seventh figure would not be shown.
    for (int i = 0; i < 6; ++i) {
        if (i == AssistantUsageFigures::providerRowsBeforeDivider) {
            rows->addSpacing(2);
            rows->addWidget(SettingsStyle::divider(this));
            rows->addSpacing(2);
        }
        m_rows.push_back(new UsageFigureRow(UsageFigureRow::Arrangement::inlined, this)); // owned by the card
        rows->addWidget(m_rows.back());
    }
    content().addLayout(rows);

    m_details = new QWidget(this); // owned by the card
    auto* details = new QVBoxLayout(m_details); // owned by the details
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    details->addWidget(SettingsStyle::divider(m_details));
    m_footnote = SettingsStyle::caption({}, m_details);
    details->addWidget(m_footnote);
    m_details->setVisible(false);
    content().addWidget(m_details);

    // Only the expanded flag flips; present then shows or hides the details and, on opening, fills
    // them.
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        m_header->setState(m_header->used(), !m_header->expanded());
        present();
    });
    // Gives the rows their text from default values before the first setFigures; it needs all the
    // widgets made above.
    present();
}

void AssistantProviderCard::setFigures(
    const AssistantUsageTotals& totals, std::optional<Instant> lastUsed, Instant now, const QTimeZone& zone)
{
    m_totals = totals;
    m_lastUsed = lastUsed;
    m_now = now;
    m_zone = zone;
    present();
}

std::vector<const UsageFigureRow*> AssistantProviderCard::detailRows() const
{
    std::vector<const UsageFigureRow*> shown;
    for (const UsageFigureRow* row : m_detailRows) {
        // The row's own flag is tested, not isVisible, so the result does not depend on the page
        // being on screen.
        if (!row->isHidden())
            shown.push_back(row);
    }
    return shown;
}

void AssistantProviderCard::present()
{
    const QLocale locale;
    m_header->setState(m_totals.calls >= 1, m_header->expanded());
    const auto rows = AssistantUsageFigures::providerRows(m_totals, m_lastUsed, m_now, m_zone, locale);
    for (std::size_t i = 0; i < rows.size() && i < m_rows.size(); ++i)
        m_rows[i]->setFigure(rows[i].label, rows[i].value, rows[i].detail, rows[i].toolTip());

    m_details->setVisible(m_header->expanded());
    if (!m_header->expanded())
        return;
    const auto details = AssistantUsageFigures::providerDetails(m_totals, m_lastUsed, m_zone, locale);
    // The constructor gave m_details a QVBoxLayout, which makes the cast valid.
    auto* column = static_cast<QVBoxLayout*>(m_details->layout());
    // Rows are reused in place; more are made only when a writer gains figures.
    while (m_detailRows.size() < details.size()) {
        m_detailRows.push_back(new UsageFigureRow(UsageFigureRow::Arrangement::stacked, m_details)); // owned by the details
        // The size already counts the new row, and index 0 holds the divider: the first row goes
        // in at 1, the second at 2, and the footnote stays last.
        column->insertWidget(int(m_detailRows.size()), m_detailRows.back());
    }
    // Surplus rows are hidden rather than deleted: with five rows made and three figures, the rows
    // at index 3 and 4 are hidden and wait for reuse.
    for (std::size_t i = 0; i < m_detailRows.size(); ++i) {
        const bool shown = i < details.size();
        if (shown)
            m_detailRows[i]->setFigure(details[i].label, details[i].value, details[i].value, {});
        // A child added to a parent already on screen starts hidden in Qt, so this also shows new
        // rows.
        if (m_detailRows[i]->isHidden() == shown)
            m_detailRows[i]->setVisible(shown);
    }
    SettingsStyle::setText(*m_footnote, AssistantUsageFigures::providerFootnote(m_totals, locale));
}

} // namespace tarnwick
