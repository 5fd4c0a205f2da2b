#pragma once

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefSheetPalette.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QDialog>
#include <QFontDatabase>
#include <QLabel>

namespace tarnwick::BriefSheetParts {

// Sheets are their own windows: they take the panel's font and the sheets'
// dark palette (the panel's surface is dark, whatever the palette of the
// panel window), and paint its window colour behind them.
inline void adoptPanelLook(QDialog& sheet, QWidget* panel, int width)
{
    sheet.setPalette(briefSheetPalette(panel ? panel->palette() : sheet.palette()));
    if (panel)
        sheet.setFont(panel->font());
    sheet.setAutoFillBackground(true);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAttribute(Qt::WA_DeleteOnClose);
    sheet.setFixedWidth(width);
}

// Plain text only: failure messages and status lines are never markup.
inline QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool selectable = false)
{
    return makePlainBriefLabel(text, font, color, parent, selectable);
}

inline QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(TimelineTypeface::pointSize(TextStyle::caption) * 72.0 / 96.0); // sizes are logical pixels
    return font;
}

inline QFont title2Semibold() { return TimelineTypeface::systemFont(TextStyle::title2, FontWeight::semibold); }

} // namespace tarnwick::BriefSheetParts
