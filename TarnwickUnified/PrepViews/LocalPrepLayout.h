#pragma once

#include "PrepViews/PrepPanelSources.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace tarnwick {

class BriefSymbolChromeButton;
class HoverIconButton;
class LocalPrepContent;
class PanelDragRegion;

// The expanded prep panel when it has no document to lay out: a header with
// the sparkles tile, "Meeting prep" over the prep event's title (or "Choose a
// meeting") and the dock and close buttons, over a drag region that stops
// 92 pixels short of the trailing edge so both buttons keep their clicks;
// the scrolling local content; a divider; and the footer row "Save full
// prep", "Regenerate" (or "Refresh preparation" over an assistant's or an
// adaptive preparation) and "Copy". Drawn on the dark reader palette over a
// surface its host paints. Main thread only.
class LocalPrepLayout final : public QWidget {
    Q_OBJECT

public:
    static inline const QString heading = QStringLiteral("Meeting prep");
    static inline const QString noMeeting = QStringLiteral("Choose a meeting");
    static inline const QString regenerateLabel = QStringLiteral("Regenerate");
    static inline const QString refreshLabel = QStringLiteral("Refresh preparation");
    // The header's trailing width the drag region leaves to the buttons.
    static constexpr int buttonsClearance = 92;

    explicit LocalPrepLayout(const PrepPanelSources& sources, QWidget* parent = nullptr);

    // Reads the model again: header, content and footer.
    void refresh();

    PanelDragRegion& dragRegion() const { return *m_drag; }
    QWidget& header() const { return *m_header; }
    // The prep event's title as written, or "Choose a meeting".
    QString subtitle() const;
    HoverIconButton& dockButton() const { return *m_dock; }
    HoverIconButton& closeButton() const { return *m_close; }
    QScrollArea& scrollArea() const { return *m_scroll; }
    LocalPrepContent& content() const { return *m_content; }
    BriefSymbolChromeButton& saveButton() const { return *m_save; }
    BriefSymbolChromeButton& refreshButton() const { return *m_refresh; }
    BriefSymbolChromeButton& copyButton() const { return *m_copy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elideSubtitle();
    void chainTabs();

    PrepPanelSources m_sources;
    QWidget* m_header = nullptr;
    PanelDragRegion* m_drag = nullptr;
    QLabel* m_subtitle = nullptr;
    QString m_subtitleText;
    HoverIconButton* m_dock = nullptr;
    HoverIconButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    LocalPrepContent* m_content = nullptr;
    BriefSymbolChromeButton* m_save = nullptr;
    BriefSymbolChromeButton* m_refresh = nullptr;
    BriefSymbolChromeButton* m_copy = nullptr;
};

} // namespace tarnwick
