#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QVariantAnimation;

namespace tarnwick {

// The one button look of the brief chrome: a small rounded capsule with a
// faint fill that brightens on hover and press. Compact buttons are tighter
// and have no fill or border at rest; emphasized ones are tinted with the
// accent and follow their own row whether compact or not.
struct BriefChromeButtonStyle {
    enum class Interaction { rest, hovered, pressed };

    bool emphasized = false;
    bool compact = false;

    static constexpr double cornerRadius = 8;
    static constexpr double pressedScale = 0.96;
    static constexpr double disabledOpacity = 0.4;

    double horizontalPadding() const { return compact ? 8 : 12; }
    int minimumHeight() const { return compact ? 26 : 27; }
    // Accent 0.28 pressed, else 0.14, when emphasized; text colour 0.13
    // pressed, 0.09 hovered and at rest 0.045, or nothing when compact.
    QColor fill(Interaction interaction, const QPalette& palette) const;
    // A 1-point line inside the edge, whatever the interaction: accent 0.38
    // when emphasized, text colour 0.08 when regular, none when compact.
    QColor border(const QPalette& palette) const;
    // 12 points, medium.
    static QFont font();

    bool operator==(const BriefChromeButtonStyle&) const = default;
};

// A button drawn in that look. The label is its text, its accessible name
// and, when no other is set, nothing else; subclasses draw other content in
// `paintLabel`. Hover and press changes ease out over 0.16 s; under reduce
// motion, or while the button is not shown, they take effect at once and the
// 0.96 press scale is not used.
class BriefChromeButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit BriefChromeButton(const QString& label, BriefChromeButtonStyle style = {}, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    void setLabel(const QString& label);
    const BriefChromeButtonStyle& style() const { return m_style; }
    void setStyle(const BriefChromeButtonStyle& style);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);

    bool hovered() const { return m_hovered; }
    BriefChromeButtonStyle::Interaction interaction() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The content inside the padding, drawn in `ink`.
    virtual void paintLabel(QPainter& painter, const QRectF& content, const QColor& ink);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Look {
        double fillOpacity = 0; // of the interaction's fill colour at full strength
        double scale = 1;
        bool operator==(const Look&) const = default;
    };
    Look targetLook() const;
    void followInteraction();

    QString m_label;
    BriefChromeButtonStyle m_style;
    bool m_reduceMotion = false;
    bool m_hovered = false;
    Look m_shown;
    Look m_from;
    Look m_target;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace tarnwick
