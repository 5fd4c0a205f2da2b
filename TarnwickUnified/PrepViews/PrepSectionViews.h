#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace tarnwick {

// One section of the prep panel's local preparation: a 22-wide column with
// the section's symbol at 17 pixels in the secondary colour, beside a column
// of the title (14 pixels, semibold) over the caller's content, 8 apart. The
// symbol column keeps its width however narrow the panel; the content column
// takes the rest and wraps. Shown even with empty content: whether a section
// appears is the caller's decision.
class PrepSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr int symbolColumnWidth = 22;
    static constexpr int symbolSize = 17;

    // Takes `content` as a child.
    PrepSection(const QString& symbol, const QString& title, QWidget* content, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    const QString& title() const { return m_title; }
    QWidget* content() const { return m_content; }

private:
    QString m_symbol;
    QString m_title;
    QWidget* m_content = nullptr;
};

// A talking point or question: a 5 x 5 dot, 6 pixels down so it sits on the
// first line, beside selectable text that wraps over as many lines as it
// needs, never cut.
class PrepBulletRow final : public QWidget {
    Q_OBJECT

public:
    static inline const QColor dotColor = QColor(0x61A5FF);

    explicit PrepBulletRow(const QString& text, QWidget* parent = nullptr);

    QLabel& label() const { return *m_label; }

private:
    QLabel* m_label = nullptr;
};

// The thin line between sections.
class PrepDivider final : public QWidget {
    Q_OBJECT

public:
    explicit PrepDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarnwick
