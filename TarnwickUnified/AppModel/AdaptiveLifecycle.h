#pragma once

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/HistoryRecord.h"
#include "PreparationContract/PrepArtifactV2.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// The adaptive preparation as the model runs it: the generation that makes a
// late adaptive result drop itself, and the published state of its editor,
// inspector, history and sync. Every write sends `changes`; a field's own
// signal only on a real change.
class AdaptiveLifecycle final : public QObject {
    Q_OBJECT

public:
    explicit AdaptiveLifecycle(QObject* parent = nullptr) : QObject(parent) {}

    qint64 generation() const { return m_generation; }
    // Every cancel and stop raises it; a run that sees another drops its result.
    void raiseGeneration() { ++m_generation; }

    const QString& message() const { return m_message; }
    void setMessage(QString value);
    bool editor() const { return m_editor; }
    void setEditor(bool value);
    bool inspector() const { return m_inspector; }
    void setInspector(bool value);
    bool historyVisible() const { return m_historyVisible; }
    void setHistoryVisible(bool value);
    qint64 editorRevision() const { return m_editorRevision; }
    void setEditorRevision(qint64 value);
    const QString& syncStatus() const { return m_syncStatus; }
    void setSyncStatus(QString value);

    // The workspace of the meeting last opened for adaptive preparation, and
    // its retained history, newest first as the store lists it.
    const std::optional<AdaptiveWorkspace>& adaptiveWorkspace() const { return m_adaptiveWorkspace; }
    void setAdaptiveWorkspace(std::optional<AdaptiveWorkspace> value);
    const std::vector<HistoryRecord>& adaptiveHistory() const { return m_adaptiveHistory; }
    void setAdaptiveHistory(std::vector<HistoryRecord> value);

    // The adaptive preparation the panel shows.
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const { return m_adaptiveArtifact; }
    void setAdaptiveArtifact(std::optional<PrepArtifactV2> value);
    // The adaptive checklist made on this computer, before anything is published.
    const std::optional<PrepArtifactV2>& adaptiveLocalDraft() const { return m_adaptiveLocalDraft; }
    void setAdaptiveLocalDraft(std::optional<PrepArtifactV2> value);

Q_SIGNALS:
    void changes();
    void adaptiveWorkspaceChanged();
    void adaptiveHistoryChanged();
    void adaptiveArtifactChanged();
    void adaptiveLocalDraftChanged();
    void messageChanged();
    void editorChanged();
    void inspectorChanged();
    void historyVisibleChanged();
    void editorRevisionChanged();
    void syncStatusChanged();

private:
    qint64 m_generation = 0;
    QString m_message;
    bool m_editor = false;
    bool m_inspector = false;
    bool m_historyVisible = false;
    qint64 m_editorRevision = 0;
    QString m_syncStatus = QStringLiteral("Off");
    std::optional<AdaptiveWorkspace> m_adaptiveWorkspace;
    std::vector<HistoryRecord> m_adaptiveHistory;
    std::optional<PrepArtifactV2> m_adaptiveArtifact;
    std::optional<PrepArtifactV2> m_adaptiveLocalDraft;
};

} // namespace tarnwick
