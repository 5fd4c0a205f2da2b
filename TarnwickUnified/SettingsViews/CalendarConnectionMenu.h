#pragma once

#include "AppModel/CalendarConnection.h"

#include <QWidget>

#include <array>
#include <functional>

namespace tarnwick {

class CalendarProviderRow;

// The provider chooser of the widget's connection row: a 222 × 90 popup
// above the row's action capsule listing Google Calendar, then Desktop
// Calendar. It knows nothing of the model: its owner says whether Google can
// be offered and what a choice does. Every close (an outside click, Escape,
// a choice, `close()`) runs `dismissed` once; a choice closes the popup
// before `select` runs. Main thread only.
class CalendarConnectionMenu final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize{222, 90};

    CalendarConnectionMenu(bool googleConfigured, std::function<void(CalendarConnectionProvider)> select,
        QWidget* parent = nullptr);

    // Set by the owner; run after every close of a shown chooser.
    std::function<void()> dismissed;

    bool googleConfigured() const { return m_googleConfigured; }
    const std::array<CalendarProviderRow*, 2>& rows() const { return m_rows; }

    // Shows the popup with its bottom edge on `anchor`'s top edge, centred
    // over it, inside the available area of the screen under it (global
    // coordinates).
    void showAbove(const QRect& anchor);
    // The frame for `anchor`, kept inside `screen`.
    static QRect placement(const QRect& anchor, const QRect& screen);

    // A row's choice: ignored for Google when it is not configured.
    void choose(CalendarConnectionProvider provider);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void moveFocus(int step);

    bool m_googleConfigured;
    std::function<void(CalendarConnectionProvider)> m_select;
    std::array<CalendarProviderRow*, 2> m_rows{}; // owned as children
    bool m_shown = false;
};

} // namespace tarnwick
