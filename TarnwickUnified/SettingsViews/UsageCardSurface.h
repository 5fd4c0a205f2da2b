#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;
class QVBoxLayout;

namespace tarnwick {

// The background and border of every card of the assistant usage page: a
// dark diagonal gradient in a rounded rectangle with a faint inner border.
namespace UsageCardSurface {

void paint(QPainter& painter, const QRectF& rect);

} // namespace UsageCardSurface

// A card of the usage page: a column of content inset by `inset` on every
// side, drawn on the card surface.
class UsageCard : public QWidget {
    Q_OBJECT

public:
    explicit UsageCard(int inset, int spacing, QWidget* parent = nullptr);

    QVBoxLayout& content() { return *m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_content;
};

// A card's symbol: a glyph in a tint, painted, so screen readers pass over it.
class UsageSymbol final : public QWidget {
    Q_OBJECT

public:
    UsageSymbol(QString glyph, QColor tint, double size, QWidget* parent = nullptr);

    void setGlyph(const QString& glyph);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    QColor m_tint;
    double m_size;
};

} // namespace tarnwick
