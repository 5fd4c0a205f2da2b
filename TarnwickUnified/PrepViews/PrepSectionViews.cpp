/*
 * Lays out and paints the building blocks of a preparation page: titled sections, bullet rows and
 * dividers. Sections and bullet rows have the same shape, a small fixed-size painted widget at the
 * top left and a stretching column beside it, so a narrower panel takes width from the text alone.
 * The symbol, dot and divider are painted by hand, and the symbol and divider take their colours
 * from the palette at each paint, so they follow a palette change.
 */
#include "PrepViews/PrepSectionViews.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// The section's symbol, centred in its column on the title's line.
class PrepSectionSymbolColumn final : public QWidget {
public:
    PrepSectionSymbolColumn(QString symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol))
    {
        // The height is 17 + 3 = 20, which leaves the symbol 1.5 above and below; across the 22
        // wide column it has 2.5 on each side.
        setFixedSize(PrepSection::symbolColumnWidth, PrepSection::symbolSize + 3);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = PrepSection::symbolSize;
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        TimelineSymbols::paint(painter, m_symbol, box, BriefChromeColors::secondary(palette()));
    }

private:
    QString m_symbol;
};

// The bullet's dot, lowered to the first line of its text.
class PrepBulletDot final : public QWidget {
public:
    static constexpr int side = 5;
    static constexpr int drop = 6;

    // The drop is part of the widget's height, 6 + 5 = 11, so the row can align the widget to its
    // top and the dot still sits lower.
    explicit PrepBulletDot(QWidget* parent) : QWidget(parent) { setFixedSize(side, drop + side); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PrepBulletRow::dotColor);
        painter.drawEllipse(QRectF(0, drop, side, side));
    }
};

} // namespace

PrepSection::PrepSection(const QString& symbol, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_title(title)
    , m_content(content)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    // Without the top alignment the symbol would be centred against the whole section and drift
    // away from the title as the content grows.
    row->addWidget(new PrepSectionSymbolColumn(symbol, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* heading = makePlainBriefLabel(title, TimelineTypeface::systemFont(14, FontWeight::semibold), std::nullopt, this);
    heading->setObjectName(QStringLiteral("prepSectionTitle"));
    column->addWidget(heading);
    // Content may be null; the section is then its symbol and title alone.
    if (m_content) {
        // The section owns the content from here on and deletes it with its other children, so the
        // caller must not delete it while the section still uses it.
        m_content->setParent(this);
        column->addWidget(m_content);
    }
    // The stretch of 1 gives the column all the width that the symbol and the spacing leave.
    row->addLayout(column, 1);
    setAccessibleName(title);
}

PrepBulletRow::PrepBulletRow(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(new PrepBulletDot(this), 0, Qt::AlignTop);
    m_label = makePlainBriefLabel(text, TimelineTypeface::systemFont(TextStyle::callout), std::nullopt, this, true);
    // Its first line level with the dot, however many lines it wraps to.
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As the only stretching item, the label takes the remaining width, and that width decides
    // where its text wraps.
    row->addWidget(m_label, 1);
}

PrepDivider::PrepDivider(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("prepDivider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Clicks and wheel turns on the line go to the widget beneath it, as if the line were not
    // there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrepDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A translucent form of the text colour, so the line stays faint on a light palette as on a
    // dark one.
    painter.fillRect(rect(), BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.14));
}

} // namespace tarnwick
