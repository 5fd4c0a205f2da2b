/*
 * Shows a fixed-size preview of a cited source and offers to open it. The constructor settles the
 * label, the date, the title lines, the button's place and the note once, and paintEvent() draws
 * from them. Both work out the header and title heights, so their fonts and spacings have to
 * agree. One test, safeLink(), decides whether the label may come from the link's host, whether
 * there is a button and which note appears. The card opens nothing itself: openRequested() and
 * hoverChanged() leave that to whoever listens.
 */
#include "BriefViews/CitationHoverCard.h"

#include "BriefViews/BriefDateText.h"
#include "Support/DisplayedHost.h"
#include "Support/LinkSafety.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// One row of the table that turns a link's host into a service name. The domain must be in lower
// case, because it is compared with a host already lowered.
struct CitationServiceHost {
    const char* domain;
    bool subdomains; // also every host ending in "." and the domain
    const char* label;
};

// The first matching row names the service.
constexpr std::array citationServiceHosts{
    CitationServiceHost{"slack.com", true, "Slack"},
    CitationServiceHost{"granola.ai", true, "Granola"},
    CitationServiceHost{"docs.google.com", false, "Google Drive"},
    CitationServiceHost{"drive.google.com", false, "Google Drive"},
    CitationServiceHost{"notion.so", true, "Notion"},
    CitationServiceHost{"notion.site", true, "Notion"},
};

// The card is dark whatever the desktop's scheme is.
namespace CitationCardInk {
QColor background() { return QColor(38, 38, 41); }
// Alpha 36 of 255 is about 14% white over the background; the 140 used for secondary text is about
// 55%.
QColor border() { return QColor(255, 255, 255, 36); }
QColor primary() { return QColor(255, 255, 255); }
QColor secondary() { return QColor(255, 255, 255, 140); }
QColor link() { return QColor(65, 156, 255); }
} // namespace CitationCardInk

// The constructor and paintEvent() both lay out with these numbers. The padding leaves 286 - 2 *
// 12 = 262 for the text.
constexpr double citationCardPadding = 12;
constexpr double citationCardSpacing = 8;
constexpr double citationHeaderSpacing = 7;
constexpr double citationMarkSide = 16;
constexpr double citationSpacerMinimum = 4;
constexpr double citationLinkSymbolSide = 12;
constexpr double citationLinkSpacing = 5;

QFont citationCardFont(double size, FontWeight weight = FontWeight::regular)
{
    return TimelineTypeface::systemFont(size, weight);
}

// At most two lines of `title` in `width`; the second takes the rest of the
// title and is cut at its end. Line breaks in the title read as spaces.
QStringList citationTitleLines(const QString& title, const QFont& font, double width)
{
    const QString text = title.simplified();
    QStringList lines;
    // A title of nothing but blanks also ends here; it takes no height, and what follows moves up.
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Lines can be created only between beginLayout() and endLayout(), so the loop below leaves
    // with break and not with return.
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before textLength() is
        // read.
        line.setLineWidth(width);
        // A first line already stored means this is the second. It takes all the text from its
        // start to the end of the title, and elidedText() shortens that only if it is too wide.
        if (!lines.isEmpty()) {
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Wrapping leaves the space at the break on this line, hence the trim.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// "Open in …" followed by the open-externally symbol, in the link colour.
// It never takes focus: the card is only ever pointed at.
class CitationCardLinkButton final : public QAbstractButton {
public:
    CitationCardLinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(citationCardFont(12));
        const QFontMetricsF metrics(font());
        // Text, gap and symbol side by side, rounded up: a title 90.2 wide gives 90.2 + 5 + 12 =
        // 107.2, so 108.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(title) + citationLinkSpacing + citationLinkSymbolSide)),
                     int(std::ceil(std::max(metrics.height(), citationLinkSymbolSide))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = CitationCardInk::link();
        if (isDown())
            ink.setAlphaF(0.6f);
        painter.setFont(font());
        painter.setPen(ink);
        // Undoes the sum in the constructor, so the text has at least its measured width.
        const double textWidth = width() - citationLinkSpacing - citationLinkSymbolSide;
        painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        TimelineSymbols::paint(painter, QStringLiteral("arrow.up.right.square"),
                               QRectF(width() - citationLinkSymbolSide, (height() - citationLinkSymbolSide) / 2,
                                      citationLinkSymbolSide, citationLinkSymbolSide),
                               ink);
    }
};

} // namespace

QString sourceServiceLabel(const MeetingBriefReaderDocument::Source& source)
{
    if (const auto link = CitationHoverCard::safeLink(source)) {
        // Services are matched on the host's ASCII form, so a look-alike never
        // takes a known service's name, and shown as the spoof check allows.
        const QString host = link->host(QUrl::EncodeUnicode).toLower();
        // An empty host would make a blank label, so it falls through to the source's own service
        // name.
        if (!host.isEmpty()) {
            for (const auto& row : citationServiceHosts) {
                const QString domain = QString::fromLatin1(row.domain);
                // The dot is part of the suffix: "acme.slack.com" matches slack.com, but
                // "notslack.com" does not. Rows without subdomains need the exact host.
                if (host == domain || (row.subdomains && host.endsWith(u'.' + domain)))
                    return QString::fromLatin1(row.label);
            }
            return DisplayedHost::of(*link);
        }
    }
    return source.service.value_or(QStringLiteral("Source"));
}

QPainterPath slackSourceMark(const QRectF& rect)
{
    struct Bar {
        double x, y, width, height;
    };
    static constexpr std::array bars{
        Bar{8, 1, 4, 10}, Bar{13, 8, 10, 4}, Bar{12, 13, 4, 10}, Bar{1, 12, 10, 4},
        Bar{3, 7, 4, 4},  Bar{13, 3, 4, 4},  Bar{17, 13, 4, 4}, Bar{7, 17, 4, 4},
    };
    // For a mark 16 wide a unit is 16 / 24, about 0.67, so the first bar starts about 5.3 from the
    // left and is about 2.7 wide.
    const double unit = std::min(rect.width(), rect.height()) / 24;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // The corner radius of 2 units is half the thickness of 4, so the long bars get round ends and
    // the 4 by 4 ones become circles.
    for (const Bar& bar : bars)
        path.addRoundedRect(QRectF(rect.left() + unit * bar.x, rect.top() + unit * bar.y, unit * bar.width, unit * bar.height),
                            2 * unit, 2 * unit);
    return path;
}

// A missing address and one that fails the test look the same to callers: both give no link.
std::optional<QUrl> CitationHoverCard::safeLink(const Source& source)
{
    if (source.originalURL && LinkResolver::safeHTTPS(*source.originalURL))
        return source.originalURL;
    return std::nullopt;
}

// The label is read from m_source, since the parameter has been moved from by then. This relies on
// m_source being declared before m_label in the class.
CitationHoverCard::CitationHoverCard(Source source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_label(sourceServiceLabel(m_source))
{
    setFixedSize(cardWidth, cardHeight);
    setFocusPolicy(Qt::NoFocus);
    if (m_source.updatedAt)
        m_date = BriefDateText::date(*m_source.updatedAt);
    else
        m_date = m_source.dateLabel.value_or(QStringLiteral("Date unavailable"));

    const double contentWidth = cardWidth - 2 * citationCardPadding;
    const QFont headerFont = citationCardFont(11);
    const double headerHeight = std::max(citationMarkSide, QFontMetricsF(headerFont).height());
    const QFont titleFont = citationCardFont(13, FontWeight::semibold);
    m_titleLines = citationTitleLines(m_source.title, titleFont, contentWidth);
    // The top of whatever follows the title. With header and title lines each 16 high, two lines
    // give 12 + 16 + 8 + 32 + 8 = 76 and one line gives 60.
    double y = citationCardPadding + headerHeight + citationCardSpacing
        + m_titleLines.size() * QFontMetricsF(titleFont).height() + citationCardSpacing;
    // Without a safe link m_link stays null, and paintEvent() picks the note's font by that. The
    // sizes measured here, 10 under a link and 11 without, must match the ones used there.
    if (safeLink(m_source)) {
        m_link = new CitationCardLinkButton(QStringLiteral("Open in ") + m_label, this);
        // Child widgets sit on whole pixels, so y is rounded for the button, while the note below
        // keeps the fraction.
        m_link->move(int(citationCardPadding), int(std::round(y)));
        connect(m_link, &QAbstractButton::clicked, this, &CitationHoverCard::openRequested);
        y += m_link->height() + citationCardSpacing;
        m_note = QStringLiteral("Opens externally in your browser or app");
        m_noteRect = QRectF(citationCardPadding, y, contentWidth, QFontMetricsF(citationCardFont(10)).height());
    } else {
        m_note = QStringLiteral("Source link unavailable");
        m_noteRect = QRectF(citationCardPadding, y, contentWidth, QFontMetricsF(citationCardFont(11)).height());
    }
    setAccessibleName(m_source.title);
    setAccessibleDescription(m_label + QStringLiteral(" · ") + m_date);
}

void CitationHoverCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), CitationCardInk::background());
    painter.setPen(QPen(CitationCardInk::border(), 1));
    // Moved in by half a unit so that the 1-unit pen fills the outermost pixels and does not
    // straddle the edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    const double contentWidth = width() - 2 * citationCardPadding;
    const double right = width() - citationCardPadding;

    // Header: mark, service, and the date against the right edge.
    const QFont headerFont = citationCardFont(11);
    const QFontMetricsF headerMetrics(headerFont);
    const double headerHeight = std::max(citationMarkSide, headerMetrics.height());
    const QRectF mark(citationCardPadding, citationCardPadding + (headerHeight - citationMarkSide) / 2, citationMarkSide,
                      citationMarkSide);
    // The mark follows the label and not the link, so a source without a safe link whose own
    // service reads "Slack" gets it too.
    if (showsSlackMark()) {
        // The border's pen is still set and would outline each bar.
        painter.setPen(Qt::NoPen);
        painter.setBrush(CitationCardInk::secondary());
        painter.drawPath(slackSourceMark(mark));
    } else {
        TimelineSymbols::paint(painter, QStringLiteral("doc.text"), mark, CitationCardInk::secondary());
    }
    const double labelLeft = mark.right() + citationHeaderSpacing;
    // Label and date share what the mark and the spacer leave.
    const double shared = std::max(right - labelLeft - 2 * citationHeaderSpacing - citationSpacerMinimum, 0.0);
    const double labelNatural = headerMetrics.horizontalAdvance(m_label);
    double dateWidth = std::min(headerMetrics.horizontalAdvance(m_date), shared);
    // If both do not fit, the date keeps at most half and the label takes the rest. Of 221, a
    // label of 200 and a date of 80 get 141 and 80, while a date of 150 would be cut to 110.5.
    if (labelNatural + dateWidth > shared)
        dateWidth = std::min(dateWidth, shared / 2);
    const double labelWidth = std::min(labelNatural, shared - dateWidth);
    painter.setFont(headerFont);
    painter.setPen(CitationCardInk::secondary());
    const double headerTop = citationCardPadding;
    painter.drawText(QRectF(labelLeft, headerTop, labelWidth, headerHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     headerMetrics.elidedText(m_label, Qt::ElideRight, labelWidth));
    painter.drawText(QRectF(right - dateWidth, headerTop, dateWidth, headerHeight),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     headerMetrics.elidedText(m_date, Qt::ElideRight, dateWidth));

    // Title, at most two lines.
    const QFont titleFont = citationCardFont(13, FontWeight::semibold);
    const double lineHeight = QFontMetricsF(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(CitationCardInk::primary());
    // Repeats the constructor's sum, so the title ends one spacing above the link or the note.
    double y = headerTop + headerHeight + citationCardSpacing;
    for (const QString& line : m_titleLines) {
        painter.drawText(QRectF(citationCardPadding, y, contentWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += lineHeight;
    }

    // The note under the link, or in its place.
    painter.setFont(citationCardFont(m_link ? 10 : 11));
    painter.setPen(CitationCardInk::secondary());
    painter.drawText(m_noteRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_note);
}

void CitationHoverCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void CitationHoverCard::leaveEvent(QEvent* event)
{
    // Qt sends a parent no leave event when the pointer moves onto its child, so pointing at the
    // link still counts as inside the card.
    QWidget::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

} // namespace tarnwick
