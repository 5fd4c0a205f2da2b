#pragma once

#include "AppModel/CalendarConnection.h"

#include <QAbstractButton>
#include <QIcon>

#include <functional>

namespace tarnwick {

// One source in the provider chooser: the source's icon and name, 38 high.
// A disabled row is dimmed, takes no focus and never shows the hover fill.
class CalendarProviderRow final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int rowHeight = 38;
    static constexpr double disabledOpacity = 0.45;

    CalendarProviderRow(CalendarConnectionProvider provider, bool enabled, std::function<void()> select,
        QWidget* parent = nullptr);

    CalendarConnectionProvider provider() const { return m_provider; }
    bool hovered() const { return m_hovered; }
    // The fill behind the row: the primary text colour at 0.1 while hovered
    // and enabled, else clear.
    QColor background() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CalendarConnectionProvider m_provider;
    QIcon m_icon;
    bool m_hovered = false;
};

} // namespace tarnwick
