#pragma once

#include "HoverViews/HoverMeetingRow.h"

#include <QWidget>

class QLabel;

namespace tarnwick {

class AttendeePhotoSource;

// The top of a meeting in the bubble: the status line (day word and date or
// countdown), a dot in the meeting's colour, the title (at most three lines)
// and the time line with the recurrence. A chevron at the top right hints
// that the bubble opens; it keeps its place when hidden, and is painted, not
// a label, so a screen reader does not read it out.
class MeetingIdentityView final : public QWidget {
    Q_OBJECT

public:
    MeetingIdentityView(const HoverMeetingRow& row, double width, bool expansionHint, QWidget* parent = nullptr);

    void setExpansionHint(bool hint);
    bool expansionHint() const { return m_hint; }
    // Whether the status line stands on one line (else day above date).
    bool statusOnOneLine() const { return m_statusOneLine; }
    // Whether time and recurrence share a line.
    bool timeOnOneLine() const { return m_timeOneLine; }
    QString titleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QWidget* m_titleBlock = nullptr;
    bool m_hint = false;
    bool m_statusOneLine = true;
    bool m_timeOneLine = true;
};

// The guests of a meeting on one line: up to the faces that fit, a "+N"
// bubble for the rest, then the guest label and the response counts; below
// the faces when the line is too narrow for both.
class MeetingPeopleSummary final : public QWidget {
    Q_OBJECT

public:
    // How many faces fit and how many guests the "+N" stands for.
    struct Faces {
        int shown = 0;
        int overflow = 0;
        bool operator==(const Faces&) const = default;
    };
    // A face is 22 wide with 5 between faces, after 32 of insets; one place
    // goes to the overflow bubble when not every guest fits. At least one.
    static Faces faces(double width, int guestCount, int people, int additional);

    MeetingPeopleSummary(const HoverMeetingRow& row, double width, AttendeePhotoSource* photos, const QString& photoScope,
        QWidget* parent = nullptr);

    const Faces& shownFaces() const { return m_faces; }
    bool sideBySide() const { return m_sideBySide; }

private:
    Faces m_faces;
    bool m_sideBySide = true;
};

} // namespace tarnwick
