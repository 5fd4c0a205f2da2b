#pragma once

#include "BriefViews/BriefReaderMaterial.h"
#include "MeetingBriefs/PrepRailStatus.h"
#include "PrepViews/PrepDockedButton.h"

class QVariantAnimation;

namespace tarnwick {

// The docked prep panel while the pointer rests on its rail: a small dark
// card with a document tile, the meeting's title over its time and
// preparation status, and an expand glyph that lights up under the pointer.
// It is exactly `size` large for its texts, the size the hosting window
// gives it too; a title that does not fit is cut at its end (the tooltip
// keeps it whole).
class PrepSlimBar final : public PrepDockedButton {
    Q_OBJECT

public:
    static constexpr double maximumWidth = 247;
    static constexpr double cornerRadius = 12;
    static constexpr double iconSide = 26;
    static constexpr double horizontalInset = 12;
    static constexpr double spacing = 10;
    static constexpr QSizeF glyphFrame{18, 26};
    static constexpr double lineSpacing = 3;

    explicit PrepSlimBar(QWidget* parent = nullptr);

    // The longer of its two lines rounded up, plus room for the tile, the
    // glyph and the insets; at most `maximumWidth`, 52 high.
    static QSize size(const QString& title, const QString& time, const PrepRailStatus& status);
    using QWidget::size;
    // `time` · the status text.
    static QString detailLine(const QString& time, const PrepRailStatus& status);
    static QFont titleFont();
    static QFont detailFont();

    // Resizes the bar to `size` for these texts.
    void setContent(const QString& title, const QString& time, const PrepRailStatus& status);
    const QString& title() const { return m_title; }
    const QString& detail() const { return m_detail; }

    // Where the bar paints its parts.
    QRectF iconTile() const;
    QRectF textColumn() const;
    QRectF titleLine() const;
    QRectF glyphRect() const;

    // Under reduce motion the glyph only changes colour under the pointer,
    // at once, and never grows.
    void setReduceMotion(bool on);
    // Over a compositing desktop the backdrop may be translucent.
    void setMaterial(const BriefReaderMaterial::Environment& environment);
    bool expandHovered() const { return m_expandHovered; }
    // The glyph as painted now: its colour and its scale.
    QColor glyphColor() const;
    double glyphScale() const;

    QSize sizeHint() const override;

protected:
    // Over the title the tooltip is the whole title alone.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void pointerMoved(const QPointF& position) override;

private:
    void setExpandHovered(bool hovered);

    QString m_title;
    QString m_detail;
    QSize m_size;
    bool m_reduceMotion = false;
    bool m_expandHovered = false;
    BriefReaderMaterial::Environment m_material{.dark = true};
    double m_glyphHover = 0; // 0 at rest, 1 under the pointer, eased between
    QVariantAnimation* m_glyphAnimation = nullptr;
};

} // namespace tarnwick
