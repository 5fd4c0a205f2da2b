#pragma once

#include "MorningBrief/MorningBriefLayoutMetrics.h"
#include "MorningBrief/MorningPreparedMeetings.h"
#include "PrepViews/PrepPanelSources.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QLabel;
class QHBoxLayout;

namespace tarnwick {

class MorningSurfaceState;

// A meeting's letter in a small accent-outlined square, as the day column
// repeats it on the meeting's block.
class MorningLetterBadge final : public QWidget {
    Q_OBJECT

public:
    explicit MorningLetterBadge(QWidget* parent = nullptr);

    const QString& letter() const { return m_letter; }
    void setLetter(const QString& letter);
    void applyMetrics(const MorningBriefLayoutMetrics& metrics);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_letter;
};

// One meeting worth preparing for: letter, start time, title and the brief's
// cue, beside the title when there is room, else on a line of its own.
// Pressing it opens the meeting's preparation; hovering or focusing it lights
// up the same event in the day column.
class MorningPreparationRow final : public QAbstractButton {
    Q_OBJECT

public:
    MorningPreparationRow(const PrepPanelSources& sources, MorningSurfaceState& state, const MorningPreparedMeetings::Meeting& meeting,
        QWidget* parent = nullptr);

    const QString& eventID() const { return m_event.id; }
    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    // The letter and the times, which move with the meetings and the clock.
    void present(const QString& letter, const QString& time);

    MorningLetterBadge& badge() const { return *m_badge; }
    QLabel& time() const { return *m_time; }
    QLabel& title() const { return *m_title; }
    // The cue shown: beside the title or on its own line.
    QLabel& cue() const;
    bool cueOnOwnLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    MorningSurfaceState& m_state;
    Event m_event;
    MorningLetterBadge* m_badge = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_inlineCue = nullptr;
    QLabel* m_chevron = nullptr;
    QLabel* m_ownLineCue = nullptr;
};

// "Worth preparing for": the brief's meetings still ahead today, lettered in
// order. Rows are made again only when the list of meetings changes.
class MorningPreparationsSection final : public QWidget {
    Q_OBJECT

public:
    MorningPreparationsSection(const PrepPanelSources& sources, MorningSurfaceState& state, QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    void present(const MorningPreparedMeetings& prepared);

    const std::vector<MorningPreparationRow*>& rows() const { return m_rows; }

private:
    PrepPanelSources m_sources;
    MorningSurfaceState& m_state;
    QLabel* m_heading = nullptr;
    QWidget* m_list = nullptr;
    std::vector<MorningPreparationRow*> m_rows; // owned by m_list
    QStringList m_shownIDs;
};

} // namespace tarnwick
