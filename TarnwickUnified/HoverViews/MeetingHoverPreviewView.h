#pragma once

#include "HoverViews/HoverMeetingRow.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace tarnwick {

class AttendeePhotoSource;
class MeetingIdentityView;

// The content of the hover bubble: one block per meeting (identity, guests,
// location and a short description) separated by dividers, and a line for
// the meetings that did not fit. A click, Return or Space opens the
// meetings' details when an open action is given; the bubble then takes the
// keyboard focus and shows the panels' focus ring while the keyboard holds
// it there.
class MeetingHoverPreviewView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumRows = 4;

    struct Content {
        std::vector<HoverMeetingRow> rows;
        int extra = 0;
        double width = 360;
        std::function<void()> open;
        AttendeePhotoSource* photos = nullptr;
        QString photoScope;
    };

    explicit MeetingHoverPreviewView(Content content, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    // Whether the bubble opens anything; `open` runs the open action, as a
    // click does.
    bool opens() const { return bool(m_content.open); }
    void open();
    // The rows actually laid out (never more than four).
    int rowCount() const { return int(m_identities.size()); }
    bool hovered() const { return m_hovered; }
    // The height the content needs at its width.
    int measuredHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovered(bool hovered);
    void updateHint();

    Content m_content;
    std::vector<MeetingIdentityView*> m_identities;
    bool m_hovered = false;
};

} // namespace tarnwick
