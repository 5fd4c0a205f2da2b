#pragma once

#include "MorningBrief/MorningBriefLayoutMetrics.h"
#include "MorningBrief/MorningPreparedMeetings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// What holds keyboard focus on the morning surface: a meeting row of the
// main column or an event block of the day column, each naming its event.
struct MorningFocusTarget {
    enum class Kind { preparation, event };
    Kind kind;
    QString eventID;

    bool operator==(const MorningFocusTarget&) const = default;
};

// The transient state the morning surface's sections share: which event the
// pointer is over, what has keyboard focus, whether the failure details or
// which sources are shown, and the width-driven metrics. It lives as long as
// the surface; nothing of it is kept when the panel closes.
class MorningSurfaceState final : public QObject {
    Q_OBJECT

public:
    explicit MorningSurfaceState(QObject* parent = nullptr);

    const MorningBriefLayoutMetrics& metrics() const { return m_metrics; }
    void setMetrics(MorningBriefLayoutMetrics metrics);

    // The meetings worth preparing for, with their letters; the surface sets
    // them on each refresh.
    const MorningPreparedMeetings& prepared() const { return m_prepared; }
    void setPrepared(MorningPreparedMeetings prepared);

    const std::optional<QString>& highlighted() const { return m_highlighted; }
    void setHighlighted(std::optional<QString> id);

    const std::optional<MorningFocusTarget>& focused() const { return m_focused; }
    void setFocused(std::optional<MorningFocusTarget> target);

    // A row and the block of the same event light up together, whichever of
    // the two the pointer or the focus is on.
    bool isHighlighted(const QString& eventID) const;

    bool showFailure() const { return m_showFailure; }
    void setShowFailure(bool shown);

    // Present while the sources sheet is shown: the sources it lists.
    const std::optional<QStringList>& sourceSelection() const { return m_sourceSelection; }
    void setSourceSelection(std::optional<QStringList> selection);

Q_SIGNALS:
    void metricsChanged();
    void highlightChanged();
    void showFailureChanged();
    void sourceSelectionChanged();

private:
    MorningBriefLayoutMetrics m_metrics{0};
    MorningPreparedMeetings m_prepared;
    std::optional<QString> m_highlighted;
    std::optional<MorningFocusTarget> m_focused;
    bool m_showFailure = false;
    std::optional<QStringList> m_sourceSelection;
};

} // namespace tarnwick
