#pragma once

#include "TimelineViews/TimelineTypeface.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QWidget>

#include <vector>

class QTextLayout;

namespace tarnwick {

// The morning surface's colours and the small pieces every section uses.
namespace MorningSurfaceStyle {

QColor ink();        // secondary text, the footer, the meeting times
QColor accent();     // the header icon, the first priority number, the letters
QColor rule();       // every hairline
QColor foreground(); // the surface's base text colour
QColor failure();    // a failure notice
QColor laterPriority();

// Plain text (a model's text never reads as HTML) in `color`.
QLabel* label(const QString& text, const QColor& color, QWidget* parent, bool wrap = false);
// A wrapping body text with the body's line spacing (thesis, priorities, open loop).
QLabel* spacedLabel(const QString& text, const QColor& color, QWidget* parent);
void setColor(QWidget& widget, const QColor& color);
// Sets the text only when it differs, so an unchanged refresh relays nothing.
void setText(QLabel& label, const QString& text);
// The sheets' dark look, matching the panel: base text, the secondary
// foreground as the placeholder colour, links in the accent.
void applySheetPalette(QWidget& sheet);
// Selectable by mouse and keyboard, for texts worth copying.
void makeSelectable(QLabel& label);

} // namespace MorningSurfaceStyle

// A wrapping label that remembers its height for the widths asked: the
// surface's nested rows ask each label for the same few widths many times
// per layout, and each answer would shape the whole text again.
class MorningWrappingLabel final : public QLabel {
    Q_OBJECT

public:
    // The body texts' extra space between wrapped lines, in points.
    static constexpr double bodyLineSpacing = 3;

    using QLabel::QLabel;

    // Extra space between wrapped lines (not after the last); 0: the font's
    // own line spacing, drawn by QLabel.
    void setLineSpacing(double spacing);
    double lineSpacing() const { return m_lineSpacing; }

    int heightForWidth(int width) const override;
    // Measured once, at the width the label has: QLabel tries three widths
    // for its hint, and the surface's column gives every label its width
    // anyway. The minimum stays QLabel's, which does not depend on the
    // width: a minimum taken at a passing width would hold the column up.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of `width`, spaced; the height they take.
    double layOut(QTextLayout& layout, double width) const;

    double m_lineSpacing = 0;
    struct Remembered {
        int width;
        int height;
    };
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
    mutable std::vector<Remembered> m_heights;
};

// The main column's scroll bar: a faint thumb on the panel's material, in
// place of the style's bevelled bar, which costs the surface a quarter of
// its paint.
class MorningScrollBar final : public QScrollBar {
    Q_OBJECT

public:
    static constexpr int thickness = 8;

    explicit MorningScrollBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A hairline in the rule colour, half a point thick: it takes one
// device-independent pixel of the layout (the least a layout gives) and
// paints half a point of it, one device pixel at scale 2 and the pixel at
// half the rule's opacity at scale 1.
class MorningHairline final : public QWidget {
    Q_OBJECT

public:
    static constexpr double thickness = 0.5;

    explicit MorningHairline(Qt::Orientation orientation, QWidget* parent = nullptr, int length = 0);

    // The rule painted into a hairline of `size` points at `ratio` device
    // pixels per point, its thickness across `orientation`.
    static QImage rule(QSize size, double ratio, Qt::Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};

// A text button of the surface: plain (no chrome, the inherited colour) or
// bordered. Named for screen readers by its text.
class MorningTextButton final : public QPushButton {
    Q_OBJECT

public:
    // Between the text and a symbol after it.
    static constexpr int symbolGap = 14;

    MorningTextButton(const QString& text, bool bordered, QWidget* parent = nullptr);

    void setButtonText(const QString& text);
    void setTextColor(const QColor& color);
    const QColor& textColor() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bordered;
    QColor m_color;
};

// A button drawn as one symbol, named and explained by its label.
class MorningSymbolButton final : public QAbstractButton {
    Q_OBJECT

public:
    MorningSymbolButton(const QString& symbol, double symbolSize, int side, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setLabel(const QString& label);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_symbol;
    double m_symbolSize;
    int m_side;
};

} // namespace tarnwick
