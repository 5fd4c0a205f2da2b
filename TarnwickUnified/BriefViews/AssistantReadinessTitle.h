#pragma once

#include <QLabel>
#include <QString>

namespace tarnwick {

class MorningBriefControl;

// A headline that gives way to "Preparing your morning brief" while the
// morning brief is being prepared.
//
//   auto* heading = new AssistantReadinessTitle(model.morning().feature(), QStringLiteral("Assistant"), page);
//   // whenever the morning feature changes:
//   heading->morningChanged();
//
// The morning feature publishes no signal of its own, so its owner calls
// `morningChanged` when its state moves on.
class AssistantReadinessTitle final : public QLabel {
    Q_OBJECT

public:
    inline static const QString preparingMorning = QStringLiteral("Preparing your morning brief");

    AssistantReadinessTitle(const MorningBriefControl& morning, QString title, QWidget* parent = nullptr);

    static QString shownTitle(bool morningBusy, const QString& title) { return morningBusy ? preparingMorning : title; }

    // The headline shown while the morning brief is not being prepared.
    void setTitle(const QString& title);

public Q_SLOTS:
    void morningChanged();

private:
    const MorningBriefControl& m_morning;
    QString m_title;
};

} // namespace tarnwick
