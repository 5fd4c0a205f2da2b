/*
 * Each function turns a string into a form that Qt displays literally, matching how the receiving
 * widget would otherwise interpret it.
 */
#include "TimelineViews/PlainText.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace tarnwick::PlainText {

QString toolTip(const QString& text)
{
    // Empty text stays empty instead of becoming an empty qt element, so the widget has no tooltip
    // at all.
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) + QStringLiteral("</qt>");
}

void setToolTip(QWidget& widget, const QString& text) { setToolTip(widget, text, text); }

void setToolTip(QWidget& widget, const QString& text, const QString& spoken)
{
    // Only what changed: each set repaints and tells a screen reader.
    if (const QString tip = toolTip(text); widget.toolTip() != tip)
        widget.setToolTip(tip);
    if (widget.accessibleDescription() != spoken)
        widget.setAccessibleDescription(spoken);
}

void setText(QLabel& label, const QString& text)
{
    // The format comes first, so the new text is never examined under the label's automatic markup
    // detection.
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace tarnwick::PlainText
