#pragma once

#include "BriefViews/CompactBriefOptions.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Platform/OutsideClickWatcher.h"
#include "Support/Instant.h"
#include "TimelineGeometry/MeetingPresentationIdentity.h"

#include <QPoint>
#include <QWidget>

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QTextDocument;

namespace tarnwick {

class AttendanceFooterButton;
class BriefDocumentTextView;
class BrowserWorkspace;

// Where one brief is read: a read-only, selectable document over the reader
// backdrop, with the attendance footer below it. The document is built again
// only when what it shows changes (its render key); the reader's scroll
// position, selection and open disclosure rows survive while the same
// meeting occurrence stays on screen. After each render of a compact
// document `contentLayout` is emitted on a later turn of the event loop, so
// the window hosting it can fit its height.
//
// A new meeting, a changed section list or update time, or a disclosure row
// opened or shut cross-fades the text (a snapshot of the old text fading out
// over the new one) unless motion is reduced. The attendance details open
// from the footer in a tool window that never takes the focus, and close on
// a second press, Escape, a click elsewhere, the calendar action, or when
// the meeting or its summary changes. Main thread.
class BriefReaderSurface final : public QWidget {
    Q_OBJECT

public:
    using Source = MeetingBriefReaderDocument::Source;

    // What the embedding view hands over at each update, with the appearance
    // it is shown in.
    struct Inputs {
        MeetingBriefReaderDocument document;
        Instant now;
        bool allowsExternalLinks = false;
        bool drawsSurface = true;
        bool forceOpaque = false;
        std::optional<CompactBriefOptions> compact; // absent: the full reader
        std::function<void(Participation)> onParticipation;
        std::function<void()> onCalendar;
        std::function<void(const Source&)> onSource;
        bool dark = true;
        bool reduceTransparency = false;
        bool reduceMotion = false;
        bool increasedContrast = false;
    };

    // The text view's selection and the scroll origin.
    struct ReadingPosition {
        int selectionStart = 0;
        int selectionLength = 0;
        QPoint origin;

        bool operator==(const ReadingPosition&) const = default;
    };

    // What decides whether the document is built again: equal keys, nothing
    // to do.
    struct RenderKey {
        MeetingBriefReaderDocument document;
        std::optional<CompactBriefOptions> compact; // with the surface's open rows in them
        double freshnessMinute = 0;                 // whole minutes since the brief was made; full reader only
        bool dark = false;
        bool contrast = false;
        QString locale;
        QString timeZone;
        double width = 0; // the layout width

        bool operator==(const RenderKey&) const = default;
        // Equal to the key these values make, without copying the document.
        bool matches(const MeetingBriefReaderDocument& document, const std::optional<CompactBriefOptions>& compact,
                     double freshnessMinute, bool dark, bool contrast, const QString& locale, const QString& timeZone,
                     double width) const;

        // The current locale's and time zone's names go in.
        static RenderKey make(const MeetingBriefReaderDocument& document, Instant now, bool dark, bool contrast,
                              std::optional<CompactBriefOptions> compact, double layoutWidth);
        // Whole minutes since the brief was made, for the full reader only
        // (none: 0), so that time alone renders it again once a minute.
        static double freshness(const MeetingBriefReaderDocument& document, Instant now, bool compact);
        static QString currentLocale();
        static QString currentTimeZone();
    };

    static constexpr int textWidest = 648;
    static constexpr int horizontalInset = 24;
    static constexpr int footerHeight = 40;

    // `browser` opens allowed web links; none: no web link opens.
    explicit BriefReaderSurface(BrowserWorkspace* browser = nullptr, QWidget* parent = nullptr);
    ~BriefReaderSurface() override;

    // Takes the embedding view's values, then renders.
    void apply(const Inputs& inputs);
    void render(const MeetingBriefReaderDocument& document, Instant now, bool dark, bool reduced, bool contrast, bool drawsSurface,
                const std::optional<CompactBriefOptions>& compact);

    // The width the document is laid out at for a surface `boundsWidth` wide:
    // 600 above 648, else the width less the two 24-point insets, at least 1.
    static double layoutWidth(double boundsWidth);
    // The height that shows the whole document and the footer.
    double fittingHeight();
    ReadingPosition readingPosition() const;
    void restoreReadingPosition(const ReadingPosition& position);
    bool hasRenderedContent() const;
    // Opens or shuts the disclosure row `rowID` and renders again.
    void toggleDetail(const QString& rowID);

    int renderCount() const;
    int contentTransitionCount() const;
    // Whether the old text is still fading out.
    bool contentFadeRunning() const;
    BriefDocumentTextView& textView();
    AttendanceFooterButton& attendanceFooter();
    // "Respond ↗", on the footer's right end.
    QAbstractButton& respondButton();
    const QSet<QString>& expandedDetails() const;
    const std::optional<RenderKey>& renderedKey() const;
    // 22 when the surface draws its backdrop, else 18.
    int verticalInset() const;

    // Absent: the desktop's setting, read once.
    void setReduceMotion(std::optional<bool> reduce);
    // Makes the watcher that closes the attendance details on a click
    // elsewhere; without one (or when it cannot start) they close when this
    // program loses the focus.
    void setOutsideClickWatcherFactory(OutsideClickWatcherFactory factory);

    // The footer's action: closes the details when shown, else shows them
    // when a summary is rendered, the surface is in a shown window and the
    // footer visible.
    void toggleAttendancePopup();
    void closeAttendancePopup();
    // The window of the attendance details while shown.
    QWidget* attendancePopup() const;
    // Closes the details, then opens the meeting in its calendar.
    void respondToInvitation();

Q_SIGNALS:
    // A compact document was rendered and laid out.
    void contentLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSurface();
    void replaceText(std::unique_ptr<QTextDocument> built, bool sameIdentity);
    void startContentFade();
    void popupClosed();
    void renderAgain();

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tarnwick
