#pragma once

#include <QTextBrowser>

namespace tarnwick {

// Stands in for the prep panel's content until the brief reader, the meeting
// prep view and the morning panel are built: the meeting's title (or the
// morning brief's) and a line that preparation is not available yet.
class PrepPlaceholderView final : public QTextBrowser {
    Q_OBJECT

public:
    PrepPlaceholderView(const QString& title, const QString& line, QWidget* parent = nullptr);

    static QString unavailableLine() { return QStringLiteral("Preparation is not available in this build yet."); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace tarnwick
