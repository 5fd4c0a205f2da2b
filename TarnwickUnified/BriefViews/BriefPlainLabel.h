#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace tarnwick {

// A wrapped label that shows its text as written, never as rich text:
// brief, calendar and assistant text can look like markup, and a label left
// to guess would load the images it names. No colour keeps the palette's.
QLabel* makePlainBriefLabel(const QString& text, const QFont& font, std::optional<QColor> color, QWidget* parent,
    bool selectable = false);

// Sets the label's text colour.
void tintBriefLabel(QLabel& label, const QColor& color);

} // namespace tarnwick
