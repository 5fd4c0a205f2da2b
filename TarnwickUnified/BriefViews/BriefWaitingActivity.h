#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace tarnwick {

class BriefFeature;

// The optional "Conversation starter" card shown while a meeting's brief is
// prepared: one light question, and a button that asks for another.
//
//   auto* card = BriefWaitingActivity::forFeature(feature, body);
//   // or, by hand:
//   auto* card = new BriefWaitingActivity(index, [&] { feature.nextWaitingQuestion(); },
//                                         ConversationStarters::prompts(), body);
//
// The card draws nothing itself: the feature's deck chooses, and the card
// shows whichever index it is given.
class BriefWaitingActivity final : public QWidget {
    Q_OBJECT

public:
    inline static const QString refreshLabel = QStringLiteral("Another conversation starter");

    // `prompts` must not be empty.
    BriefWaitingActivity(int index, std::function<void()> refresh, std::vector<QString> prompts,
        QWidget* parent = nullptr);

    // Follows the feature's published index and asks it for the next one.
    static BriefWaitingActivity* forFeature(BriefFeature& feature, QWidget* parent = nullptr);

    void setIndex(int index);
    int index() const { return m_index; }
    QString prompt() const { return promptAt(m_index, m_prompts); }
    QAbstractButton& refreshButton() const { return *m_refresh; }

    // Entry max(index, 0) modulo the count.
    static QString promptAt(int index, const std::vector<QString>& prompts);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applySecondaryInk();

    int m_index = 0;
    std::vector<QString> m_prompts;
    QAbstractButton* m_refresh = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_footnote = nullptr;
};

} // namespace tarnwick
