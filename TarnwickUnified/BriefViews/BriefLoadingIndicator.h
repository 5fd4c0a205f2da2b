#pragma once

#include "MeetingBriefs/BriefWriter.h"
#include "TimelineViews/DisplayOptions.h"

#include <QWidget>

#include <optional>

class QTimer;

namespace tarnwick {

class ClaudeLoadingMascot;

// The small mark of the assistant at work: the pixel mascot for Claude, the
// terminal glyph for Codex, and a spinner for the on-device model, for
// calendar-only preparation and while no writer is known yet.
//
//   auto* mark = new BriefLoadingIndicator(BriefWriter::codex, /*compact*/ true, row);
//   mark->setWriter(feature.generationWriter());
//
// Decoration only: it has no accessible name and takes no focus.
class BriefLoadingIndicator final : public QWidget {
    Q_OBJECT

public:
    enum class Content { mascot, codexIcon, spinner };

    explicit BriefLoadingIndicator(std::optional<BriefWriter> writer, bool compact, QWidget* parent = nullptr);

    const std::optional<BriefWriter>& writer() const { return m_writer; }
    void setWriter(std::optional<BriefWriter> writer);
    void setDisplayOptions(const DisplayOptions& options);
    Content content() const { return content(m_writer); }
    bool spinning() const;

    static Content content(std::optional<BriefWriter> writer);
    // The frame the content sits in: 32 x 24 (22 x 16) for the mascot,
    // 16 x 16 (12 x 12) for the glyph, 32 x 24 (18 x 16) for the spinner.
    static QSize frameSize(Content content, bool compact);

    QSize sizeHint() const override { return frameSize(content(), m_compact); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void followMotion();

    std::optional<BriefWriter> m_writer;
    bool m_compact = false;
    DisplayOptions m_display;
    ClaudeLoadingMascot* m_mascot = nullptr;
    QTimer* m_spin = nullptr;
    int m_spinStep = 0;
};

} // namespace tarnwick
