/*
 * Builds a small card from a header row, a wrapped question and a footnote over a faint rounded
 * fill. In a card made by forFeature(), a click on the button asks the feature for its next
 * question, and the feature's change signal leads back to setIndex(), which replaces the text. The
 * click itself changes nothing on the card, so the index has one owner, the feature.
 */
#include "BriefViews/BriefWaitingActivity.h"

#include "BriefViews/BriefChromeColors.h"
#include "Briefs/BriefFeature.h"
#include "DomainModel/ConversationStarters.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// A 28-point square, all of it clickable, whose faint rounded fill brightens
// while the pointer is over it.
class WaitingRefreshButton final : public QAbstractButton {
public:
    explicit WaitingRefreshButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setToolTip(BriefWaitingActivity::refreshLabel);
        setAccessibleName(BriefWaitingActivity::refreshLabel);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = BriefChromeColors::primary(palette());
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        // The hover state is read at paint time, which is why the enter and leave handlers below
        // ask for a repaint.
        painter.fillPath(shape, BriefChromeColors::withOpacity(primary, underMouse() ? 0.12 : 0.04));
        // (28 - 12) / 2 = 8 centres the symbol in the button.
        TimelineSymbols::paint(painter, QStringLiteral("arrow.clockwise"), QRectF(8, 8, 12, 12), primary);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// The header's speech-bubble symbol, at the caption's size.
class WaitingBubbleSymbol final : public QWidget {
public:
    explicit WaitingBubbleSymbol(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(13, 13);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TimelineSymbols::paint(painter, QStringLiteral("bubble.left.and.bubble.right"), QRectF(rect()),
            BriefChromeColors::primary(palette()));
    }
};

} // namespace

// An empty prompts list is replaced by a single empty string, so the card then shows a blank
// question. The members are set before the body runs, which lets the body call prompt() for the
// first text.
BriefWaitingActivity::BriefWaitingActivity(int index, std::function<void()> refresh, std::vector<QString> prompts,
    QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_prompts(prompts.empty() ? std::vector<QString>{QString()} : std::move(prompts))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(new WaitingBubbleSymbol(this));
    auto* heading = new QLabel(QStringLiteral("Conversation starter"), this);
    heading->setFont(TimelineTypeface::systemFont(TextStyle::caption, FontWeight::medium));
    header->addWidget(heading);
    header->addStretch(1);
    m_refresh = new WaitingRefreshButton(this);
    connect(m_refresh, &QAbstractButton::clicked, this, [refresh = std::move(refresh)] {
        // Calling an empty std::function would throw, so a card built without a callback ignores
        // the click.
        if (refresh)
            refresh();
    });
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_prompt = new QLabel(prompt(), this);
    m_prompt->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    m_prompt->setWordWrap(true);
    column->addWidget(m_prompt);

    m_footnote = new QLabel(QStringLiteral("Optional · just for fun while you wait"), this);
    m_footnote->setFont(TimelineTypeface::systemFont(TextStyle::caption));
    column->addWidget(m_footnote);
    applySecondaryInk();
}

// The footnote gets a colour of its own, which no longer follows the card's palette, so
// changeEvent() has to set it again. The new palette goes to the child label and not to the card,
// so this does not set off another round.
void BriefWaitingActivity::applySecondaryInk()
{
    QPalette ink = m_footnote->palette();
    ink.setColor(QPalette::WindowText, BriefChromeColors::secondary(palette()));
    m_footnote->setPalette(ink);
}

void BriefWaitingActivity::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applySecondaryInk();
}

// The click callback holds the feature by reference, so the feature must outlive the card. The
// signal connection has the card as its context and ends when the card is destroyed. A parent, if
// given, owns the card; otherwise the caller does.
BriefWaitingActivity* BriefWaitingActivity::forFeature(BriefFeature& feature, QWidget* parent)
{
    auto* card = new BriefWaitingActivity(feature.waitingQuestionIndex(), [&feature] { feature.nextWaitingQuestion(); },
        ConversationStarters::prompts(), parent);
    connect(&feature, &BriefFeature::waitingQuestionIndexChanged, card,
        [card, &feature] { card->setIndex(feature.waitingQuestionIndex()); });
    return card;
}

void BriefWaitingActivity::setIndex(int index)
{
    // Stored first, because prompt() reads it on the next line.
    m_index = index;
    m_prompt->setText(prompt());
}

QString BriefWaitingActivity::promptAt(int index, const std::vector<QString>& prompts)
{
    // Tested before the modulo below, which is undefined for a count of zero.
    if (prompts.empty())
        return {};
    // Clamped before the cast, as a negative int would turn into a huge unsigned number. With 5
    // prompts, index 7 gives entry 2 and index -3 gives entry 0.
    return prompts[std::size_t(std::max(index, 0)) % prompts.size()];
}

void BriefWaitingActivity::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.045));
}

} // namespace tarnwick
