#pragma once

#include "BriefViews/CompactBriefOptions.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Instant.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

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
// the window hosting it can fit its height. Main thread.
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
    BriefDocumentTextView& textView();
    AttendanceFooterButton& attendanceFooter();

Q_SIGNALS:
    // A compact document was rendered and laid out.
    void contentLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tarnwick
