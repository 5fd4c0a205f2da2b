#pragma once

#include <QWidget>

namespace tarnwick {

class AppModel;

// What an assistant made of the prep panel's meeting: the run with its
// stage and Cancel, a failure or staleness notice, and the validated brief
// section by section with its evidence marks. Read-only over the model; the
// panel calls `refresh` when what it shows changed. Main thread only.
class AgentBriefContent final : public QWidget {
    Q_OBJECT

public:
    explicit AgentBriefContent(AppModel& model, QWidget* parent = nullptr);

    // Reads the model again and rebuilds what changed.
    void refresh();

private:
    AppModel& m_model;
};

} // namespace tarnwick
