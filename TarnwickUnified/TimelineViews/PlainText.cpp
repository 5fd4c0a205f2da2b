#include "TimelineViews/PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace tarnwick::PlainText {

QString toolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) + QStringLiteral("</qt>");
}

void setText(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace tarnwick::PlainText
