#include "AppModel/MorningFeatures.h"

#include "AppModel/ModelMorningGenerationHost.h"
#include "AppModel/ModelMorningHost.h"
#include "Morning/MorningBriefFeature.h"
#include "Morning/MorningGenerationRun.h"
#include "Support/ObservableField.h"

namespace tarnwick {

MorningFeatures::MorningFeatures(AppModel& model, StandIn standIn) : m_model(model), m_standIn(std::move(standIn)) {}

// Defined here because the header only declares the owned feature's type, which must be complete
// for its deletion.
MorningFeatures::~MorningFeatures() = default;

MorningBriefControl& MorningFeatures::feature()
{
    m_thread.check();
    if (m_feature)
        return *m_feature;
    if (m_standIn) {
        m_feature = m_standIn();
        return *m_feature;
    }
    m_host = std::make_shared<ModelMorningHost>(m_model);
    m_generationHost = std::make_shared<ModelMorningGenerationHost>(m_model);
    auto controller =
        std::make_unique<MorningBriefFeature>(m_host, std::nullopt, std::make_shared<MorningGenerationRun>(m_generationHost));
    // The typed pointer is taken before the move, which leaves `controller` empty. It stays valid
    // because m_feature then owns the same object.
    m_controller = controller.get();
    m_feature = std::move(controller);
    return *m_feature;
}

MorningBriefFeature* MorningFeatures::controller()
{
    // Called for its effect: without it, m_controller would still be null before the first use.
    feature();
    return m_controller;
}

void MorningFeatures::setContent(std::optional<MorningContentSnapshot> content)
{
    m_thread.check();
    Observable::write(this, m_content, std::move(content), &MorningFeatures::contentChanged);
}

void MorningFeatures::setPanelOpen(bool value)
{
    m_thread.check();
    Observable::write(this, m_panelOpen, value, &MorningFeatures::panelOpenChanged);
}

void MorningFeatures::releaseHosts()
{
    // Gives up this object's shares only. The feature itself stays, and feature() will not make
    // new hosts for it.
    m_host.reset();
    m_generationHost.reset();
}

} // namespace tarnwick
