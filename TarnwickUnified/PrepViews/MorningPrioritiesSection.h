#pragma once

#include "MorningBrief/MorningBriefLayoutMetrics.h"
#include "MorningBrief/MorningContentSnapshot.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

namespace tarnwick {

class MorningSymbolButton;

// "Your priorities": the brief's first three priorities, numbered, each with
// a button that lists the sources behind it.
class MorningPrioritiesSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr int shownPriorities = 3;

    MorningPrioritiesSection(const std::vector<MorningContentSnapshot::Item>& priorities, QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);

    struct Row {
        QWidget* row = nullptr;
        QLabel* number = nullptr;
        QLabel* title = nullptr;
        QLabel* text = nullptr;
        MorningSymbolButton* sources = nullptr;
    };
    const std::vector<Row>& rows() const { return m_rows; }

Q_SIGNALS:
    void sourcesRequested(const QStringList& sourceIDs);

private:
    QLabel* m_heading = nullptr;
    std::vector<Row> m_rows;
};

// The open loop the brief carries, whose text lists its evidence.
class MorningOpenLoopRow final : public QWidget {
    Q_OBJECT

public:
    MorningOpenLoopRow(const MorningContentSnapshot::Item& openLoop, QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    QAbstractButton& evidenceButton() const { return *m_evidence; }
    // The open loop's text on the button.
    QLabel& text() const { return *m_text; }

Q_SIGNALS:
    void sourcesRequested(const QStringList& sourceIDs);

private:
    QLabel* m_symbol = nullptr;
    QLabel* m_label = nullptr;
    QAbstractButton* m_evidence = nullptr;
    QLabel* m_text = nullptr;
};

// A button whose label is wrapping plain text in the inherited colour, with
// no chrome; it grows in height with its text.
class MorningWrappingButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit MorningWrappingButton(const QString& text, QWidget* parent = nullptr);

    QLabel& label() const { return *m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label = nullptr;
};

} // namespace tarnwick
