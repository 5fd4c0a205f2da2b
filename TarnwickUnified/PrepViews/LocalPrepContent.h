#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "PrepViews/PrepPanelSources.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tarnwick {

class AdaptivePrepContent;
class AgentBriefContent;
class BriefLoadingIndicator;

// The scrolling body of the prep panel's local layout, top to bottom: the
// meeting type picker with "Preparing…" while work runs, the notice that the
// calendar details changed, then the assistant's content when there is any
// (a brief, a run or a failure), else the calendar-only sections of the
// local preparation, and last the panel's message. Read-only over the model
// except the picker, which stores the chosen meeting type for the next
// refresh. Main thread only.
class LocalPrepContent final : public QWidget {
    Q_OBJECT

public:
    static inline const QString meetingTypeLabel = QStringLiteral("Meeting type");
    static inline const QString preparingText = QStringLiteral("Preparing…");
    static inline const QString staleText = QStringLiteral("Calendar details changed");
    static inline const QString footerNote =
        QStringLiteral("Suggestions to review. Calendar context only; no Slack or document search.");

    explicit LocalPrepContent(const PrepPanelSources& sources, QWidget* parent = nullptr);
    ~LocalPrepContent() override;

    // Reads the model again; the sections are rebuilt only when what they
    // show changed.
    void refresh();

    QComboBox& picker() const { return *m_picker; }
    QWidget& preparingRow() const { return *m_preparing; }
    QWidget& staleNotice() const { return *m_stale; }
    // Made on first need.
    AgentBriefContent* agentContent() const { return m_agent.get(); }
    // The adaptive preparation, while adaptive preparation is on and one is shown.
    AdaptivePrepContent* adaptiveContent() const;
    // The calendar-only sections, dividers and footer, while shown.
    QWidget* localSections() const;
    QLabel& message() const { return *m_message; }
    QList<QAbstractButton*> referenceButtons() const { return m_references; }

    // The controls Tab reaches here, in the order they are drawn.
    QList<QWidget*> tabChain() const;

private:
    // What the sections show; equal inputs keep the built sections.
    struct SectionsInput {
        MeetingPrep prep;
        std::optional<Event> event;
        QString stamp;
        bool operator==(const SectionsInput&) const = default;
    };

    void refreshPicker();
    void showSections(std::optional<SectionsInput> input);
    std::unique_ptr<QWidget> buildSections(const SectionsInput& input);

    PrepPanelSources m_sources;
    QVBoxLayout* m_column = nullptr;
    QComboBox* m_picker = nullptr;
    QWidget* m_preparing = nullptr;
    BriefLoadingIndicator* m_spinner = nullptr;
    QWidget* m_stale = nullptr;
    QWidget* m_bodyHost = nullptr; // the assistant's content or the sections
    QLabel* m_message = nullptr;
    bool m_syncingPicker = false;
    std::unique_ptr<AdaptivePrepContent> m_adaptive; // a child, above the body host
    std::unique_ptr<AgentBriefContent> m_agent; // children of the body host
    std::unique_ptr<QWidget> m_sections;
    std::optional<SectionsInput> m_shownInput;
    QList<QAbstractButton*> m_references;
};

} // namespace tarnwick
