#include "Briefs/BriefFeature.h"

namespace tarnwick {

void BriefFeature::saveProviderState() {}
QCoro::Task<> BriefFeature::recordDiagnostic(std::optional<DiagnosticCause>, BriefWriter, QString, std::stop_token) { co_return; }
void BriefFeature::recordDiagnostic(const std::optional<DiagnosticFailure>&, BriefWriter, const QString&, Instant) {}
void BriefFeature::revealDiagnosticLog() {}
bool BriefFeature::discoveryAdmitted() const { return false; }
void BriefFeature::discoverAssistants(Instant) {}
void BriefFeature::applyAssistantInstallations(const std::vector<AssistantInstallation>&) {}
QString BriefFeature::readinessLabel(BriefWriter) const { return {}; }

} // namespace tarnwick
