#pragma once

#include "MorningBrief/MorningContentSnapshot.h"
#include "Support/ThreadAffinity.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;
class ModelMorningGenerationHost;
class ModelMorningHost;
class MorningBriefControl;
class MorningBriefFeature;

// The morning brief: its feature, made on first use (the real controller over
// the model, or the stand-in handed in), what the morning panel shows and
// whether the panel is open. Every write sends `changes`.
class MorningFeatures final : public QObject {
    Q_OBJECT

public:
    using StandIn = std::function<std::unique_ptr<MorningBriefControl>()>;

    // `standIn`: none runs the real controller over `model`.
    MorningFeatures(AppModel& model, StandIn standIn);
    ~MorningFeatures() override;

    MorningBriefControl& feature();
    // The feature when it was made already; none makes none.
    MorningBriefControl* existingFeature() { return m_feature.get(); }
    // The real controller; none with a stand-in.
    MorningBriefFeature* controller();

    // What the morning panel shows; none before the morning brief set any.
    const std::optional<MorningContentSnapshot>& content() const { return m_content; }
    void setContent(std::optional<MorningContentSnapshot> content);
    bool panelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool value);

    // The model ends: what the feature sees of it goes first.
    void releaseHosts();

Q_SIGNALS:
    void changes();
    void panelOpenChanged();
    void contentChanged();

private:
    ThreadAffinity m_thread;
    AppModel& m_model;
    StandIn m_standIn;
    bool m_panelOpen = false;
    std::optional<MorningContentSnapshot> m_content;
    std::shared_ptr<ModelMorningHost> m_host; // let go first when the model ends
    std::shared_ptr<ModelMorningGenerationHost> m_generationHost; // let go first when the model ends
    std::unique_ptr<MorningBriefControl> m_feature;
    MorningBriefFeature* m_controller = nullptr; // the real one in `m_feature`
};

} // namespace tarnwick
