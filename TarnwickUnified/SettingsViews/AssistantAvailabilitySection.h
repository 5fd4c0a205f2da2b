#pragma once

#include "MeetingBriefs/BriefWriter.h"
#include "SettingsViews/BriefSettingsSection.h"

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class AgentPrepSettings;
class BriefFeature;
struct BriefConfiguration;
class SettingsSwitch;

// On the assistant pages: the writers' fallback order, the command-line paths
// and the external assistant's work context.
class AssistantAvailabilitySection final : public BriefSettingsSection {
    Q_OBJECT

public:
    // Makes the external assistant's work context block with `parent`, which owns it.
    using MakeAgentPrep = std::function<AgentPrepSettings*(QWidget* parent)>;

    AssistantAvailabilitySection(const MakeAgentPrep& makeAgentPrep, BriefFeature& feature, QWidget* parent = nullptr);

    void refresh() override;

private:
    // One writer of the fallback order: its switch and status, and the two
    // moves.
    struct WriterRow {
        BriefWriter writer;
        QWidget* row = nullptr;
        SettingsSwitch* enabled = nullptr;
        QLabel* status = nullptr;
        QLabel* reason = nullptr; // why it is not ready and what to do
        QToolButton* earlier = nullptr;
        QToolButton* later = nullptr;
    };
    // A path field and its "Resolved:" line.
    struct PathRow {
        BriefWriter writer;
        QLineEdit* field = nullptr;
        QLabel* resolved = nullptr;
    };

    WriterRow makeRow(BriefWriter writer);
    // Keeps one row per element of the order, in its order: rows are reused
    // by writer and only made or dropped when the writers themselves change.
    void arrangeRows(const std::vector<BriefWriter>& order);
    // The position of the row holding `widget` now, or -1.
    int indexOf(const QWidget* widget) const;
    void setWriterEnabled(BriefWriter writer, bool on);
    void move(int from, int to);
    PathRow pathRow(BriefWriter writer, const QString& label, QString BriefConfiguration::*path, QVBoxLayout& column,
        QWidget* parent);
    void change(const std::function<void(BriefConfiguration&)>& edit);

    BriefFeature& m_feature;
    QWidget* m_fallback = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    std::vector<WriterRow> m_rows;
    std::vector<PathRow> m_paths;
    QSpinBox* m_timeout = nullptr;
    AgentPrepSettings* m_agentPrep = nullptr;
};

} // namespace tarnwick
