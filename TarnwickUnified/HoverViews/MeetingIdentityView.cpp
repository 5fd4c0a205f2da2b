/*
 * Lays out the upper part of one meeting in the bubble: identity and guests. Both views measure
 * their text with font metrics in the constructor and choose there between a side-by-side and a
 * stacked layout, so each is built for one fixed width and does not rearrange itself later. The
 * measuring sums repeat the margins and spacings given to the layouts, and the two must be changed
 * together. After construction only the chevron can change, through setExpansionHint, and it is
 * painted over room that the title block keeps free.
 */
#include "HoverViews/MeetingIdentityView.h"

#include "MeetingDetailViews/AttendeePhotoAvatar.h"
#include "HoverViews/HoverText_p.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/PlainText.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

using TimelineTypeface::systemFont;

// A small filled circle, optionally with a faint inner ring.
class Disc final : public QWidget {
public:
    // The size is fixed, so layouts neither stretch the circle nor squeeze it into an oval.
    Disc(QColor color, int size, QWidget* parent, bool ring = false)
        : QWidget(parent)
        , m_color(color)
        , m_ring(ring)
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
        if (m_ring) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(255, 255, 255, 13), 1));
            // Half a pixel inwards keeps the one-pixel pen inside the widget: on a disc of 22 the
            // ring runs from 0.5 to 21.5 and its stroke just reaches the edges.
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    QColor m_color;
    bool m_ring;
};

QColor faded(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

MeetingIdentityView::MeetingIdentityView(const HoverMeetingRow& row, double width, bool expansionHint, QWidget* parent)
    : QWidget(parent)
    , m_hint(expansionHint)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QColor rowColor = Color::fromHex(row.color);
    const QColor secondary = HoverText::secondary();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. The status line: day and date side by side when they fit.
    const QFont dayFont = systemFont(11, FontWeight::medium);
    const QFont dateFont = systemFont(11);
    // 16 and 32 are the side margins set on statusLayout below; a width of 328 leaves 280.
    const double statusWidth = width - 16 - 32;
    // 9 + 1 + 9 is the gap, the separator and the gap again. A day of 50 and a date of 120 need
    // 189 and stay on one line within 280. Without a day only the date is measured.
    const double oneLine = (row.day.isEmpty() ? 0 : QFontMetricsF(dayFont).horizontalAdvance(row.day) + 9 + 1 + 9)
        + QFontMetricsF(dateFont).horizontalAdvance(row.date);
    m_statusOneLine = oneLine <= statusWidth;
    auto* status = new QWidget(this);
    status->setMinimumHeight(18);
    QBoxLayout* statusLayout = m_statusOneLine ? static_cast<QBoxLayout*>(new QHBoxLayout(status))
                                               : static_cast<QBoxLayout*>(new QVBoxLayout(status));
    statusLayout->setContentsMargins(16, 0, 32, 6);
    statusLayout->setSpacing(m_statusOneLine ? 9 : 4);
    if (!row.day.isEmpty()) {
        statusLayout->addWidget(HoverText::label(row.day, dayFont, rowColor, status));
        // Only the one-line form has a separator; when stacked, a spacing of 4 parts day and date.
        if (m_statusOneLine) {
            auto* separator = new QWidget(status);
            separator->setFixedSize(1, 10);
            separator->setAutoFillBackground(true);
            QPalette palette = separator->palette();
            palette.setColor(QPalette::Window, faded(secondary, 0.65));
            separator->setPalette(palette);
            statusLayout->addWidget(separator);
        }
    }
    statusLayout->addWidget(HoverText::label(row.date, dateFont, secondary, status));
    statusLayout->addStretch(1);
    column->addWidget(status);

    // 2. The title block: dot, title and time line, room kept for the chevron.
    auto* titleBlock = new QWidget(this);
    // Kept because paintEvent takes the chevron's height from this block, which moves down when
    // the status line is stacked.
    m_titleBlock = titleBlock;
    auto* titleRow = new QHBoxLayout(titleBlock);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    // The dot's centre lies 5 + 4 = 9 below the top of the block, and the stretch holds it there
    // however many lines the title takes.
    auto* dotHolder = new QVBoxLayout;
    dotHolder->setContentsMargins(0, 5, 0, 0);
    dotHolder->addWidget(new Disc(rowColor, 8, titleBlock));
    dotHolder->addStretch(1);
    titleRow->addLayout(dotHolder);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 24, 0);
    texts->setSpacing(4);
    // Taken off are the dot (8), the spacing after it (8) and the right margin kept for the
    // chevron (24), so 328 leaves 288.
    const double textWidth = std::max(width - 8 - 8 - 24, 1.0);
    const QFont titleFont = systemFont(16, FontWeight::semibold);
    m_title = HoverText::label(HoverText::fitLines(row.title, titleFont, textWidth, 3), titleFont, HoverText::text(), titleBlock);
    PlainText::setToolTip(*m_title, row.title);
    texts->addWidget(m_title);
    const QFont timeFont = systemFont(12);
    // Without a recurrence the time stands alone and m_timeOneLine keeps its initial true.
    if (row.recurrence) {
        const QString together = row.time + QStringLiteral("  ·  ") + *row.recurrence;
        m_timeOneLine = HoverText::fits(together, timeFont, textWidth);
        if (m_timeOneLine) {
            texts->addWidget(HoverText::label(together, timeFont, secondary, titleBlock));
        } else {
            // Neither part is shortened in this form; the two labels simply stand one above the
            // other.
            auto* stacked = new QVBoxLayout;
            stacked->setSpacing(2);
            stacked->addWidget(HoverText::label(row.time, timeFont, secondary, titleBlock));
            stacked->addWidget(HoverText::label(*row.recurrence, timeFont, secondary, titleBlock));
            texts->addLayout(stacked);
        }
    } else {
        texts->addWidget(HoverText::label(row.time, timeFont, secondary, titleBlock));
    }
    titleRow->addLayout(texts, 1);
    column->addWidget(titleBlock);

    // 3. The chevron over the title block's top-right corner: see paintEvent.
    setFixedWidth(int(std::ceil(width)));
    // The block gets the same width as the view, so its right margin lies exactly under the
    // chevron.
    titleBlock->setFixedWidth(int(std::ceil(width)));
}

// A repaint is enough, because the chevron's room is reserved in both states and the layout never
// moves.
void MeetingIdentityView::setExpansionHint(bool hint)
{
    if (m_hint == hint)
        return;
    m_hint = hint;
    update();
}

void MeetingIdentityView::paintEvent(QPaintEvent*)
{
    // The title block leaves room for it whether or not it shows.
    if (!m_hint)
        return;
    QPainter painter(this);
    painter.setFont(systemFont(10, FontWeight::medium));
    painter.setPen(HoverText::secondary());
    // In a view 328 wide the chevron takes 308 to 328, while the texts end at 304. Child widgets
    // paint after their parent, so a background on the title block would cover it.
    painter.drawText(QRect(width() - 20, m_titleBlock->y(), 20, 20), Qt::AlignCenter, QStringLiteral("›"));
}

QString MeetingIdentityView::titleText() const { return m_title->text(); }

// Returns how many faces to show and the number for the overflow bubble. With a width of 312, (312
// - 32 + 5) / 27 gives 10 places: ten guests all show, while twelve give up one place and become 9
// faces and "+3". The 5 is added because the last face has no spacing after it. Capacity is at
// least 1 before the bubble takes its place, so a very narrow line with several guests shows no
// face, just the count.
MeetingPeopleSummary::Faces MeetingPeopleSummary::faces(double width, int guestCount, int people, int additional)
{
    // 1. Capacity: a face is 22 plus 5 of spacing.
    int capacity = std::max(int(std::floor((width - 32 + 5) / 27)), 1);
    // 2. One place for the overflow bubble when not every guest fits.
    if (capacity < guestCount)
        capacity = std::max(capacity - 1, 0);
    // 3. Shown faces and the rest.
    const int shown = std::min(capacity, people);
    return {.shown = shown, .overflow = additional + people - shown};
}

MeetingPeopleSummary::MeetingPeopleSummary(const HoverMeetingRow& row, double width, AttendeePhotoSource* photos,
    const QString& photoScope, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_faces = faces(width, row.guestCount, int(row.people.size()), row.additionalPeople);

    // 1. The faces and the overflow bubble.
    auto* faceRow = new QWidget(this);
    auto* faceLayout = new QHBoxLayout(faceRow);
    faceLayout->setContentsMargins(0, 0, 0, 0);
    faceLayout->setSpacing(5);
    // `shown` never exceeds the number of people, so the index stays in range.
    for (int i = 0; i < m_faces.shown; ++i) {
        auto* avatar = new AttendeePhotoAvatar(row.people[std::size_t(i)], 22, photoScope, photos, faceRow);
        avatar->setBackground(Color::fromHex(u"435781"));
        faceLayout->addWidget(avatar);
    }
    if (m_faces.overflow >= 1) {
        auto* bubble = new Disc(Color::fromHex(u"263353"), 22, faceRow, true);
        // The disc has no layout, so the label is placed by hand; the disc's fixed size means that
        // once is enough.
        auto* count = HoverText::label(QStringLiteral("+%1").arg(m_faces.overflow), systemFont(10, FontWeight::medium),
            HoverText::text(), bubble);
        count->setGeometry(bubble->rect());
        count->setAlignment(Qt::AlignCenter);
        faceLayout->addWidget(bubble);
    }
    // Asked of the layout before anything is shown. Ten places come to 10 × 22 + 9 × 5 = 265,
    // which in a line of 312 leaves 39 for the text after the gap of 8.
    const int facesWidth = faceRow->sizeHint().width();

    // 2. The guest label and the responses as one text.
    const QFont titleFont = systemFont(11, FontWeight::medium);
    const QFont responseFont = systemFont(11);
    auto* text = new QLabel(this);
    text->setTextFormat(Qt::RichText);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label renders rich text, so the meeting's own strings are escaped; a "<" or "&" in them
    // would otherwise be read as markup.
    const QString responses = row.responses.isEmpty()
        ? QString()
        : QStringLiteral("<span style=\"font-weight:400; color:%1\"> · %2</span>")
              .arg(HoverText::secondary().name(), row.responses.toHtmlEscaped());
    text->setText(QStringLiteral("<span style=\"color:%1\">%2</span>%3")
                      .arg(HoverText::text().name(), row.peopleTitle.toHtmlEscaped(), responses));
    text->setFont(titleFont);
    // Measured from the plain strings, each in its own weight, since the markup must not count.
    // The separator here has to stay the same as the one in the span above.
    const double textWidth = QFontMetricsF(titleFont).horizontalAdvance(row.peopleTitle)
        + (row.responses.isEmpty() ? 0 : QFontMetricsF(responseFont).horizontalAdvance(QStringLiteral(" · ") + row.responses));

    // 3. Side by side when both fit whole, else faces above the text.
    m_sideBySide = facesWidth + 8 + textWidth <= width;
    // The 8 in the comparison above is the spacing set below.
    QBoxLayout* layout = m_sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                      : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(faceRow, 0, m_sideBySide ? Qt::AlignVCenter : Qt::AlignLeft);
    // Wrapping is needed only in the stacked form, where the text may still be wider than the
    // line. It makes the height depend on the width, which measuredHeight in the bubble takes into
    // account.
    if (!m_sideBySide)
        text->setWordWrap(true);
    layout->addWidget(text, 1);

    // 4. One element for a screen reader.
    setAccessibleName(row.peopleHelp);
}

} // namespace tarnwick
