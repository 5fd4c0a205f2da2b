#pragma once

#include "DomainModel/Event.h"
#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAbstractButton;
class QScrollArea;

namespace tarnwick {


// "Full preparation & context": the whole preparation behind the one-to-one
// panel's condensed view: the assistant's brief, else the adaptive
// preparation with its controls, else the local preparation's Markdown as
// selectable plain text. It follows the model while open. Main thread only.
class OneToOneFullSheet final : public QDialog {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Full preparation & context");
    using AgentContentFactory = std::function<std::unique_ptr<QWidget>(QWidget* parent)>;

    enum class Shown { nothing, agentBrief, adaptive, localMarkdown };

    OneToOneFullSheet(const AdaptiveViewSources& sources, Event event, AgentContentFactory agentContent, QWidget* parent = nullptr);

    Shown shown() const { return m_shown; }
    // The content shown; null when there is nothing.
    QWidget* content() const { return m_content; }
    QAbstractButton& doneButton() const { return *m_done; }

private:
    void refresh();

    AdaptiveViewSources m_sources;
    Event m_event;
    AgentContentFactory m_agentContent;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr; // owned by the scroll area
    QAbstractButton* m_done = nullptr;
    Shown m_shown = Shown::nothing;
    bool m_made = false;
};

} // namespace tarnwick
