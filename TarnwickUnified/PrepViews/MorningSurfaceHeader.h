#pragma once

#include "MorningBrief/MorningBriefLayoutMetrics.h"

#include <QWidget>

class QLabel;

namespace tarnwick {

class BriefRefreshButton;
class CompactBriefIconButton;
class MorningTextButton;
class PanelDragRegion;

// The morning surface's top row: the sun, the title (a handle that moves the
// panel), the freshness of the brief, refresh and close.
class MorningSurfaceHeader final : public QWidget {
    Q_OBJECT

public:
    explicit MorningSurfaceHeader(QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    void setStatus(const QString& status);
    void setBusy(bool busy);

    QLabel& status() const { return *m_status; }
    BriefRefreshButton& refreshButton() const { return *m_refresh; }
    CompactBriefIconButton& closeButton() const { return *m_close; }
    PanelDragRegion& dragRegion() const { return *m_drag; }

Q_SIGNALS:
    void refreshRequested();
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    PanelDragRegion* m_drag = nullptr;
    QLabel* m_status = nullptr;
    BriefRefreshButton* m_refresh = nullptr;
    CompactBriefIconButton* m_close = nullptr;
};

// The bottom row: how recent the evidence is, and every source of the brief.
class MorningSurfaceFooter final : public QWidget {
    Q_OBJECT

public:
    explicit MorningSurfaceFooter(QWidget* parent = nullptr);

    void applyMetrics(const MorningBriefLayoutMetrics& metrics);
    void setText(const QString& text);
    // Without sources the button is dimmed and inert.
    void setHasSources(bool has);

    QLabel& text() const { return *m_text; }
    MorningTextButton& sourcesButton() const { return *m_sources; }

Q_SIGNALS:
    void sourcesRequested();

private:
    QLabel* m_text = nullptr;
    MorningTextButton* m_sources = nullptr;
};

} // namespace tarnwick
