#pragma once

#include <QPushButton>
#include <QString>

class QLabel;

namespace tarnwick {

// A row that moves the settings window to another page: the title in the
// headline style, the value in the secondary colour at the trailing edge,
// then a chevron. The whole row is the button; a screen reader hears the
// title as its name and the value as its description.
class BriefDestinationRow final : public QPushButton {
    Q_OBJECT

public:
    BriefDestinationRow(const QString& title, const QString& value, QWidget* parent = nullptr);

    QString value() const;
    // An empty value shows nothing.
    void setValue(const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
};

} // namespace tarnwick
