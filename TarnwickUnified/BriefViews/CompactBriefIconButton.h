#pragma once

#include "BriefViews/BriefChromeButton.h"

namespace tarnwick {

// A 28 x 28 compact chrome button showing one symbol; its label is the tool
// tip and the accessible name.
class CompactBriefIconButton final : public BriefChromeButton {
    Q_OBJECT

public:
    static constexpr int side = 28;

    CompactBriefIconButton(const QString& symbol, const QString& label, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintLabel(QPainter& painter, const QRectF& content, const QColor& ink) override;

private:
    QString m_symbol;
};

} // namespace tarnwick
