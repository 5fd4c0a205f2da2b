/*
 * Builds wrapped labels fixed to plain text and tints them through their own palette, where only
 * the window text role changes.
 */
#include "BriefViews/BriefPlainLabel.h"

#include <QLabel>

namespace tarnwick {

QLabel* makePlainBriefLabel(const QString& text, const QFont& font, std::optional<QColor> color, QWidget* parent, bool selectable)
{
    auto* label = new QLabel(parent);
    // Set before the text, so Qt's default format guessing never sees it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    if (color)
        tintBriefLabel(*label, *color);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void tintBriefLabel(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace tarnwick
