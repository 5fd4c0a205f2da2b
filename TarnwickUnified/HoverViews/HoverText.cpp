/*
 * Supplies the bubble with its colours, fitted text and plain labels. fitLines does the wrapping
 * itself and returns a string with its breaks already in it, so the label showing that string
 * needs no word wrap. This holds only while the label is given the same font and width that the
 * text was fitted with.
 */
#include "HoverViews/HoverText_p.h"

#include "TimelineViews/TimelineColor.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace tarnwick::HoverText {

QColor text() { return Color::fromHex(u"F4F6FF"); }
QColor secondary() { return Color::fromHex(u"A2B3DD"); }
QColor description() { return Color::fromHex(u"CCD5EB"); }

QString fitLines(const QString& text, const QFont& font, double width, int maxLines)
{
    if (text.isEmpty() || maxLines < 1)
        return {};
    const double w = std::max(width, 1.0);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    qsizetype lastStart = 0;
    bool more = false;
    // One line past maxLines is laid out only to learn that text remains; it is never added to the
    // result.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(w);
        if (lines.size() == maxLines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (more && !lines.isEmpty()) {
        const QFontMetricsF metrics(font);
        // The rest of the text, cut where the last line ends.
        QString rest = text.mid(lastStart).simplified();
        // simplified() turns line breaks into spaces, so a remainder that took several lines can
        // now fit on one. elidedText would then leave it unmarked, so the ellipsis is added by
        // hand and the result is elided again if that makes it too wide.
        if (metrics.horizontalAdvance(rest) <= w)
            rest += QStringLiteral(" …");
        lines.last() = metrics.elidedText(rest, Qt::ElideRight, w);
    }
    return lines.join(QLatin1Char('\n'));
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFocusPolicy(Qt::NoFocus);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

bool fits(const QString& text, const QFont& font, double width)
{
    return QFontMetricsF(font).horizontalAdvance(text) <= width;
}

} // namespace tarnwick::HoverText
