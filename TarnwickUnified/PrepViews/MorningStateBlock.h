#pragma once

#include "MorningBrief/MorningBriefLayoutMetrics.h"
#include "MorningBrief/MorningSurfaceText.h"

#include <QWidget>

#include <map>
#include <vector>

class QHBoxLayout;
class QLabel;
class QProgressBar;

namespace tarnwick {

class MorningTextButton;

// The next steps the state block and the notice row offer, all made once and
// shown or hidden as the facts change.
class MorningControlRow final : public QWidget {
    Q_OBJECT

public:
    // `bordered`: the main control (retry, prepare, settings) has a border.
    MorningControlRow(bool borderedMain, QWidget* parent = nullptr);

    void showControls(const std::vector<MorningSurfaceControl>& controls);
    void applyColor(const QColor& color);
    void applyFont(const QFont& font);
    // None for the progress indicator.
    MorningTextButton* button(MorningSurfaceControl control) const;
    QProgressBar& progress() const { return *m_progress; }
    // The titles of the shown buttons, in order.
    QStringList shownTitles() const;

Q_SIGNALS:
    void pressed(MorningSurfaceControl control);

private:
    QProgressBar* m_progress = nullptr;
    std::vector<std::pair<MorningSurfaceControl, MorningTextButton*>> m_buttons;
};

// In place of the brief while nothing is published: where preparation stands
// and what to do next.
class MorningStateBlock final : public QWidget {
    Q_OBJECT

public:
    explicit MorningStateBlock(QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    void present(const MorningSurfaceFacts& facts);

    QLabel& title() const { return *m_title; }
    QLabel& body() const { return *m_body; }
    MorningControlRow& controls() const { return *m_controls; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    MorningControlRow* m_controls = nullptr;
};

// Above a real brief while a refresh runs, after a failure, or when the brief
// is not today's.
class MorningNoticeRow final : public QWidget {
    Q_OBJECT

public:
    explicit MorningNoticeRow(QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    void present(const MorningSurfaceFacts& facts);

    QLabel& text() const { return *m_text; }
    MorningControlRow& controls() const { return *m_controls; }

private:
    QLabel* m_text = nullptr;
    MorningControlRow* m_controls = nullptr;
};

} // namespace tarnwick
