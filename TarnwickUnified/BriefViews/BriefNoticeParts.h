#pragma once

// Usage: `new BriefSymbolChromeButton("arrow.clockwise", "Retry", parent)`,
// `new BriefSymbolView("info.circle", 18, orange, parent)` for a mark,
// `new BriefPlainSymbolButton("xmark", {20, 24}, label, parent)` for a bare
// icon button and `new BriefUnderlinedButton(text, parent)` for a text link.

#include "BriefViews/BriefChromeButton.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

namespace tarnwick {

// One symbol drawn at a fixed side in one colour.
class BriefSymbolView final : public QWidget {
public:
    BriefSymbolView(const QString& symbol, int side, const QColor& color, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_side;
    QColor m_color;
};

// A symbol with no capsule behind it, in the secondary text colour; the label
// is its accessible name.
class BriefPlainSymbolButton final : public QAbstractButton {
public:
    BriefPlainSymbolButton(const QString& symbol, QSize frame, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QSize m_frame;
};

// Borderless text in the secondary colour, underlined, at the caption size.
class BriefUnderlinedButton final : public QAbstractButton {
public:
    explicit BriefUnderlinedButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A chrome button with a symbol before its label, as "Retry" and the copy
// buttons of the failure sheets.
class BriefSymbolChromeButton final : public BriefChromeButton {
public:
    static constexpr int symbolSide = 12;
    static constexpr int symbolGap = 5;

    BriefSymbolChromeButton(const QString& symbol, const QString& label, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& content, const QColor& ink) override;

private:
    QString m_symbol;
};

} // namespace tarnwick
