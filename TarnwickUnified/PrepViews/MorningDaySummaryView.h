#pragma once

#include "BriefViews/CoalescedRefresh.h"
#include "MorningBrief/MorningDaySummary.h"
#include "PrepViews/PrepPanelSources.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace tarnwick {

class BriefLoadingIndicator;
class CompactBriefIconButton;
class MorningDaySummaryView;

// What the creator of a day summary may decide.
struct MorningDaySummaryOptions {
    // Laid out at exactly this width at its natural height, unscrolled.
    std::optional<double> fittingWidth;
    // Highlighted whatever the pointer does.
    std::optional<QString> previewHoveredEventID;
    // The colour of secondary text and symbols; none: the prep panel's.
    std::optional<QColor> secondary;
};

// One entry of the day summary's schedule: its time, for a context entry a
// symbol and its length, the title and a chevron, over a rounded fill that
// brightens while the entry is highlighted. Pressing it opens the event.
class MorningDaySummaryRow final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double minimumHeight = 36;
    static constexpr double timeWidth = 114;
    static constexpr int highlightMilliseconds = 120;

    MorningDaySummaryRow(MorningDaySummaryView& view, QWidget* parent);

    const MorningDaySummary::Row& row() const { return m_row; }
    void setRow(const MorningDaySummary::Row& row);
    bool highlighted() const { return m_highlighted; }
    // Eases to the new state unless `animated` is false.
    void setHighlighted(bool highlighted, bool animated);
    // 0 at rest, 1 fully highlighted; in between while easing.
    double highlightAmount() const { return m_amount; }
    bool animating() const;
    // The fill and the border's opacities of white now.
    double fillOpacity() const;
    double borderOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MorningDaySummaryView& m_view;
    MorningDaySummary::Row m_row;
    bool m_highlighted = false;
    double m_amount = 0;
    QVariantAnimation* m_animation = nullptr; // owned by this row
};

// The morning panel's face while no brief has been prepared: a header with
// the refresh and close buttons, the greeting with the date and the booked
// time, the day's takeaway, and for a trusted calendar the schedule in
// sections and a footer saying when the meetings end. Everything is read
// from the model and redrawn in place, at most once per event-loop turn,
// when the model, the calendar, the morning brief's message or the clock
// change. Main thread only.
class MorningDaySummaryView final : public QWidget {
    Q_OBJECT

public:
    // From this layout width the header shows when the calendar was read
    // and the greeting its illustration.
    static constexpr double wideFrom = 520;
    static constexpr int illustrationWidth = 120;
    static constexpr int illustrationClearance = 132;
    static inline const QString refreshLabel = QStringLiteral("Generate morning brief");
    static inline const QString closeLabel = QStringLiteral("Close morning brief");

    using Options = MorningDaySummaryOptions;
    // "B7C6E3" at 0.88, as the prep panel shows it.
    static QColor defaultSecondary();

    explicit MorningDaySummaryView(const PrepPanelSources& sources, QWidget* parent = nullptr, Options options = {});
    ~MorningDaySummaryView() override;

    // Reads the model now and updates what changed.
    void refresh();

    const MorningDaySummary& summary() const { return m_summary; }
    double layoutWidth() const;
    bool wide() const { return layoutWidth() >= wideFrom; }
    const QColor& secondary() const { return m_secondary; }

    // Pointer state of the schedule: the row under the pointer, and the one
    // drawn highlighted (the preview's when given).
    const std::optional<QString>& hoveredEventID() const { return m_hovered; }
    std::optional<QString> highlightedEventID() const;
    void rowHovered(const QString& eventID, bool entered);
    void rowPressed(const Event& event);

    // The process's illustration; null when the resource is missing.
    static const QImage& illustration();

    // For tests: the parts as drawn.
    CompactBriefIconButton& refreshButton() const { return *m_refresh; }
    CompactBriefIconButton& closeButton() const { return *m_close; }
    BriefLoadingIndicator& progress() const { return *m_progress; }
    QLabel& updatedLabel() const { return *m_updated; }
    QWidget& greetingBlock() const { return *m_greetingBlock; }
    QWidget& illustrationView() const { return *m_illustration; }
    QLabel& takeawayLabel() const { return *m_takeaway; }
    QLabel& supportingLabel() const { return *m_supporting; }
    QWidget& schedule() const { return *m_schedule; }
    QWidget& footer() const { return *m_footer; }
    QLabel& footerLabel() const { return *m_footerText; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The rows of every section, in order.
    std::vector<MorningDaySummaryRow*> rows() const;
    MorningDaySummaryRow* row(const QString& eventID) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SectionWidgets {
        QWidget* box = nullptr; // owned by the sections' container
        QLabel* title = nullptr;
        QLabel* count = nullptr;
        QVBoxLayout* rowsLayout = nullptr;
        std::vector<MorningDaySummaryRow*> rows;
    };

    MorningDaySummaryInputs readInputs();
    void showSummary();
    void showSections();
    void fillSection(SectionWidgets& widgets, const MorningDaySummary::Section& section);
    void followWidth();
    void placeIllustration();
    void showHighlights();
    bool reduceMotion() const;

    PrepPanelSources m_sources;
    Options m_options;
    QColor m_secondary;
    MorningDaySummary m_summary;
    bool m_shown = false;
    std::optional<QString> m_hovered;
    std::optional<bool> m_reducedMotion; // as last handed to the header

    CompactBriefIconButton* m_refresh = nullptr; // children of the header
    CompactBriefIconButton* m_close = nullptr;
    BriefLoadingIndicator* m_progress = nullptr;
    QLabel* m_updated = nullptr;
    QScrollArea* m_scroll = nullptr; // none when fitted
    QWidget* m_greetingBlock = nullptr; // children of the body
    QWidget* m_illustration = nullptr;
    QLabel* m_greeting = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_booking = nullptr;
    QLabel* m_takeaway = nullptr;
    QLabel* m_supporting = nullptr;
    QWidget* m_schedule = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    std::vector<SectionWidgets> m_sections;
    QWidget* m_footer = nullptr;
    QLabel* m_footerText = nullptr;
    CoalescedRefresh m_refreshes{*this, [this] { refresh(); }};
};

} // namespace tarnwick
