#pragma once

// The button of one source label of an agenda item:
//   auto* chip = new BriefAgendaSourceChip(QStringLiteral("calendar"), parent);
//   connect(chip, &QAbstractButton::clicked, ...);

#include "BriefViews/BriefChromeButton.h"

namespace tarnwick {

// The label in the caption font followed by a small right chevron, in the
// regular chrome button look. Main thread.
class BriefAgendaSourceChip final : public BriefChromeButton {
    Q_OBJECT
public:
    static constexpr double chevronGap = 4;
    static constexpr double chevronSize = 8;

    explicit BriefAgendaSourceChip(const QString& sourceLabel, QWidget* parent = nullptr);

    // "suggestion" reads "Suggested"; any other label as written.
    static QString text(const QString& sourceLabel);
    static QString help(const QString& sourceLabel);
    static QString accessibleLabel(const QString& sourceLabel);

    const QString& sourceLabel() const { return m_sourceLabel; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& content, const QColor& ink) override;

private:
    QString m_sourceLabel;
};

} // namespace tarnwick
