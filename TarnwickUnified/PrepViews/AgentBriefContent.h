#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/BriefCandidate.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "PrepViews/PrepPanelSources.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <set>

class QLabel;
class QVBoxLayout;

namespace tarnwick {

class BriefChromeButton;
class BriefLoadingIndicator;

// What an assistant made of the prep panel's meeting: the run with its
// stage and Cancel, a failure or staleness notice, and the validated brief
// section by section with its evidence marks. Read-only over the model; the
// panel calls `refresh` when what it shows changed. Its only actions are
// Cancel and opening a source, and a source opens only when its link is a
// safe https page: the link is the agent's output, not the user's. Main
// thread only.
class AgentBriefContent final : public QWidget {
    Q_OBJECT

public:
    static inline const QString preparingText = QStringLiteral("Preparing\u2026");
    static inline const QString cancelTitle = QStringLiteral("Cancel");
    static inline const QString staleText =
        QStringLiteral("Prepared for an earlier meeting/profile snapshot \u00B7 refresh required");
    static inline const QString guidanceText = QStringLiteral(
        "Choose and check your work context in Meeting prep settings (Beta). No title-only fallback was generated.");
    static inline const QString demoSourceMessage = QStringLiteral("Demo: simulated source link");
    static inline const QString warningSymbol = QStringLiteral("exclamationmark.triangle");

    explicit AgentBriefContent(const PrepPanelSources& sources, QWidget* parent = nullptr);
    ~AgentBriefContent() override;

    // Reads the model again and rebuilds what changed.
    void refresh();

    // The texts of the rows, apart from the widgets that show them.

    // "Prepared with " + the provider + " · " + `shortTime`, a line break,
    // the freshness at `now` + " · " + the coverage with spaces for underscores.
    static QString captionLine(const ValidatedBrief& brief, const QString& shortTime, Instant now);
    // Every source id is among the observed ones; an entry citing none is evidenced.
    static bool evidenced(const QStringList& sourceIDs, const std::set<QString>& observed);
    // The kind capitalised, the source ids, and " · evidence unverified" for a
    // "recorded" entry the evidence does not back.
    static QString citedDetail(const BriefCandidate::Cited& entry, const std::set<QString>& observed);
    // Owner, status (only when evidenced) and date, each with its "unknown".
    static QString actionDetail(const BriefCandidate::Action& action, const std::set<QString>& observed);
    // Record date, whether the source was observed, and the link's host.
    static QString sourceDetail(const BriefCandidate::Source& source, const std::set<QString>& observed);
    // The source's link when it parses; none without one or when it does not.
    static std::optional<QUrl> sourceURL(const BriefCandidate::Source& source);
    // The page a source row may open: a safe https link, else none.
    static std::optional<QUrl> sourceLink(const BriefCandidate::Source& source);

    // Opens a source of the brief the model holds now, only through the
    // checked opener, nothing in a self-check run, only the demo message in
    // demo mode. Whether it reached the browser.
    static bool openSource(const PrepPanelSources& sources, const BriefCandidate::Source& source);

    QWidget* runRow() const { return m_runRow; }
    QLabel* stageLabel() const { return m_stage; }
    BriefChromeButton* cancelButton() const { return m_cancel; }
    BriefLoadingIndicator* runIndicator() const { return m_indicator; }
    // Null while there is nothing of the kind to show.
    QLabel* failureLabel() const { return m_failure; }
    QLabel* staleLabel() const { return m_stale; }
    QLabel* guidanceLabel() const { return m_guidance; }
    QWidget* briefBody() const { return m_body; }
    QLabel* captionLabel() const { return m_caption; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct NoticeState {
        std::optional<AgentPrepFailure> failure;
        bool stale = false;
        bool guidance = false;
        bool operator==(const NoticeState&) const = default;
    };

    void rebuildNotices(const NoticeState& state);
    void rebuildBody(const ValidatedBrief& brief);

    PrepPanelSources m_sources;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_runRow = nullptr;
    BriefLoadingIndicator* m_indicator = nullptr;
    QLabel* m_stage = nullptr;
    BriefChromeButton* m_cancel = nullptr;
    QWidget* m_notices = nullptr; // rebuilt as a whole
    QLabel* m_failure = nullptr;
    QLabel* m_stale = nullptr;
    QLabel* m_guidance = nullptr;
    QWidget* m_body = nullptr; // rebuilt as a whole
    QLabel* m_caption = nullptr;
    // What the rebuilt parts show; cleared when the palette changes so that
    // they are drawn again in its colours.
    std::optional<NoticeState> m_shownNotices;
    std::optional<ValidatedBrief> m_shownBrief;
};

} // namespace tarnwick
