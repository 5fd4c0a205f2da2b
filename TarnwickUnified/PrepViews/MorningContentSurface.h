#pragma once

#include "BriefViews/CoalescedRefresh.h"
#include "MorningBrief/MorningContentSnapshot.h"
#include "MorningBrief/MorningSurfaceText.h"
#include "PrepViews/MorningDetailsSheet.h"
#include "PrepViews/MorningSourcesSheet.h"
#include "PrepViews/MorningSurfaceState.h"
#include "Support/Instant.h"
#include "PrepViews/PrepPanelSources.h"

#include <QByteArray>
#include <QDate>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

#include <optional>

namespace tarnwick {

class MorningBriefFeature;
class MorningNoticeRow;
class MorningOpenLoopRow;
class MorningPreparationsSection;
class MorningPrioritiesSection;
class MorningStateBlock;
class MorningSurfaceFooter;
class MorningSurfaceHeader;

// The reading surface of the morning panel for one snapshot: header, a
// scrolling main column with the brief (or where its preparation stands), the
// day's schedule beside it, a footer, and the details and sources sheets. It
// reads the model and the morning controller and updates its rows in place
// when either announces a change; its transient state starts at rest and
// ends with it.
class MorningContentSurface final : public QWidget {
    Q_OBJECT

public:
    // `initialWidth`: the width its container will give it, when known.
    MorningContentSurface(const PrepPanelSources& sources, MorningContentSnapshot snapshot, QWidget* parent = nullptr,
        std::optional<int> initialWidth = std::nullopt);
    ~MorningContentSurface() override;

    const MorningContentSnapshot& snapshot() const { return m_snapshot; }
    MorningSurfaceState& state() { return m_state; }
    // What the texts follow right now.
    MorningSurfaceFacts facts() const;
    void refresh();

    MorningSurfaceHeader& header() const { return *m_header; }
    MorningSurfaceFooter& footer() const { return *m_footer; }
    QLabel& greeting() const { return *m_greeting; }
    QLabel& dateLine() const { return *m_dateLine; }
    // Made only when first shown: the state block for the placeholder, the
    // notice row for the first notice. A brief of today shows neither.
    MorningStateBlock* stateBlock() const { return m_stateBlock; }
    MorningNoticeRow* noticeRow() const { return m_noticeRow; }
    QLabel& thesisTitle() const { return *m_thesisTitle; }
    QLabel& thesisText() const { return *m_thesisText; }
    // None when the brief has no priorities or no open loop.
    MorningPrioritiesSection* priorities() const { return m_priorities; }
    MorningPreparationsSection& preparations() const { return *m_preparations; }
    MorningOpenLoopRow* openLoop() const { return m_openLoop; }
    QScrollArea& mainColumn() const { return *m_mainScroll; }
    // Where the day column goes.
    QWidget& dayColumnSlot() const { return *m_daySlot; }
    // The open sheets; none while their state is at rest.
    MorningDetailsSheet* detailsSheet() const { return m_detailsSheet; }
    MorningSourcesSheet* sourcesSheet() const { return m_sourcesSheet; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMetrics();
    void makeNoticeRow();
    void pressed(MorningSurfaceControl control);
    void followShowFailure();
    void followSourceSelection();
    const QString& todaysLabel(Instant date, const QTimeZone& zone);

    PrepPanelSources m_sources;
    QPointer<MorningBriefFeature> m_feature;
    const MorningContentSnapshot m_snapshot;
    MorningSurfaceState m_state;
    CoalescedRefresh m_refreshes{*this, [this] { refresh(); }};

    MorningSurfaceHeader* m_header = nullptr;
    MorningSurfaceFooter* m_footer = nullptr;
    QScrollArea* m_mainScroll = nullptr;
    QWidget* m_mainContent = nullptr;
    QWidget* m_sideColumn = nullptr;
    QWidget* m_daySlot = nullptr;
    QLabel* m_greeting = nullptr;
    QLabel* m_dateLine = nullptr;
    MorningStateBlock* m_stateBlock = nullptr;
    MorningNoticeRow* m_noticeRow = nullptr;
    QLabel* m_thesisTitle = nullptr;
    QLabel* m_thesisText = nullptr;
    QWidget* m_thesisRule = nullptr;
    MorningPrioritiesSection* m_priorities = nullptr;
    MorningPreparationsSection* m_preparations = nullptr;
    MorningOpenLoopRow* m_openLoop = nullptr;
    QPointer<MorningDetailsSheet> m_detailsSheet;
    QPointer<MorningSourcesSheet> m_sourcesSheet;
    // Naming a date builds an ICU formatter, and the surface refreshes with
    // the clock; the name is kept until the day or the zone changes.
    struct NamedDay {
        QDate day;
        QByteArray zone;
        QString label;
    };
    std::optional<NamedDay> m_namedDay;
};

} // namespace tarnwick
