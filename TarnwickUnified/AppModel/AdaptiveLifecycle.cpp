/*
 * Publishes the state of the adaptive preparation: each setter here hands its member, the new
 * value and that member's signal to Observable::write, which stores and announces it. Strings,
 * optionals and the history list come in by value and are moved on, so a caller that passes a
 * temporary makes no copy. No setter touches a second field, so a caller that changes both
 * workspace and history makes two writes, and a listener can run between them.
 */
#include "AppModel/AdaptiveLifecycle.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void AdaptiveLifecycle::setMessage(QString value) { Observable::write(this, m_message, std::move(value), &AdaptiveLifecycle::messageChanged); }
void AdaptiveLifecycle::setEditor(bool value) { Observable::write(this, m_editor, value, &AdaptiveLifecycle::editorChanged); }
void AdaptiveLifecycle::setInspector(bool value) { Observable::write(this, m_inspector, value, &AdaptiveLifecycle::inspectorChanged); }
void AdaptiveLifecycle::setHistoryVisible(bool value) { Observable::write(this, m_historyVisible, value, &AdaptiveLifecycle::historyVisibleChanged); }
void AdaptiveLifecycle::setEditorRevision(qint64 value) { Observable::write(this, m_editorRevision, value, &AdaptiveLifecycle::editorRevisionChanged); }
void AdaptiveLifecycle::setSyncStatus(QString value) { Observable::write(this, m_syncStatus, std::move(value), &AdaptiveLifecycle::syncStatusChanged); }
// AppModel listens for this field's signal and passes a workspace with sync enabled on to the
// sync.
void AdaptiveLifecycle::setAdaptiveWorkspace(std::optional<AdaptiveWorkspace> value)
{
    Observable::write(this, m_adaptiveWorkspace, std::move(value), &AdaptiveLifecycle::adaptiveWorkspaceChanged);
}

void AdaptiveLifecycle::setAdaptiveHistory(std::vector<HistoryRecord> value)
{
    Observable::write(this, m_adaptiveHistory, std::move(value), &AdaptiveLifecycle::adaptiveHistoryChanged);
}

void AdaptiveLifecycle::setAdaptiveArtifact(std::optional<PrepArtifactV2> value)
{
    Observable::write(this, m_adaptiveArtifact, std::move(value), &AdaptiveLifecycle::adaptiveArtifactChanged);
}

void AdaptiveLifecycle::setAdaptiveLocalDraft(std::optional<PrepArtifactV2> value)
{
    Observable::write(this, m_adaptiveLocalDraft, std::move(value), &AdaptiveLifecycle::adaptiveLocalDraftChanged);
}

} // namespace tarnwick
