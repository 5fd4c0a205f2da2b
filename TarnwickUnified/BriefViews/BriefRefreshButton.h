#pragma once

#include "BriefViews/BriefChromeButton.h"

#include "BriefViews/BriefFade.h"

#include <QVariantAnimation>

namespace tarnwick {

// The toolbar's refresh button, 28 x 28: the refresh glyph, or while busy a
// small spinner, the two cross-fading over 0.16 s (at once under reduce
// motion). Disabled while busy or when asked; while busy its tool tip is
// "Updating…" and it is announced as "Updating preparation".
class BriefRefreshButton final : public BriefChromeButton {
    Q_OBJECT

public:
    static constexpr int side = 28;
    static inline const QString defaultLabel = QStringLiteral("Refresh preparation");

    explicit BriefRefreshButton(const QString& label = defaultLabel, QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool disabledByCaller() const { return m_disabled; }
    // The busy arc turns; never under reduce motion.
    bool spinning() const { return m_spin.state() == QAbstractAnimation::Running; }
    void setDisabledByCaller(bool disabled);
    void setRefreshLabel(const QString& label);
    const QString& refreshLabel() const { return m_refreshLabel; }

    // How far the shown content has come toward the current one: 1 when
    // settled, less while cross-fading.
    double transitionProgress() const { return m_fade.progress(); }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintLabel(QPainter& painter, const QRectF& content, const QColor& ink) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void paintContent(QPainter& painter, const QRectF& frame, const QColor& ink, bool busy);
    void followSpinner();

    bool m_busy = false;
    bool m_disabled = false;
    QString m_refreshLabel;
    BriefFade m_fade{*this};
    QVariantAnimation m_spin; // one turn of the busy arc, repeated
    double m_angle = 0;
};

} // namespace tarnwick
