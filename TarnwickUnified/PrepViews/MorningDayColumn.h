#pragma once

#include "MorningBrief/MorningDayColumnLayout.h"
#include "PrepViews/PrepPanelSources.h"

#include <QWidget>

#include <optional>

namespace tarnwick {

class MorningSurfaceState;

// The side column of the morning surface: today's working hours top to
// bottom with the day's events as blocks, the largest free stretch and the
// now line. One painted widget; each block acts as a button for the mouse,
// the keyboard (Tab and the arrow keys move between blocks, Enter or Space
// presses) and screen readers, which see the blocks, the hour labels and the
// free stretch as children. It keeps nothing of the day: every refresh lays
// it out again from the model.
class MorningDayColumn final : public QWidget {
    Q_OBJECT

public:
    MorningDayColumn(const PrepPanelSources& sources, MorningSurfaceState& state, QWidget* parent = nullptr);

    void refresh();

    const MorningDayColumnLayout& columnLayout() const { return m_layout; }
    // The block that holds the keyboard focus while the column has it, or
    // gets it back when the window is active again.
    const std::optional<QString>& focusedBlock() const { return m_focusedBlock; }
    const std::optional<QString>& hoveredBlock() const { return m_hovered; }
    // Moves with every refresh that changes what a screen reader is told.
    int spokenGeneration() const { return m_spokenGeneration; }
    // The row height of an hour label: its text line.
    double hourRowHeight() const;

    // A press of the block of `eventID`: the day's event with its real
    // category, so a context entry is selected and never prepared.
    void activate(const QString& eventID);
    void focusBlock(const QString& eventID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void hoverAt(QPointF point);
    // Moves focus `step` blocks on; false at either end.
    bool stepFocus(int step);
    void setFocusedBlock(std::optional<QString> eventID);
    QStringList spokenParts() const;

    PrepPanelSources m_sources;
    MorningSurfaceState& m_state;
    MorningDayColumnLayout m_layout;
    std::optional<QString> m_hovered;
    std::optional<QString> m_pressed;
    std::optional<QString> m_focusedBlock;
    QStringList m_spoken;
    int m_spokenGeneration = 0;
};

} // namespace tarnwick
