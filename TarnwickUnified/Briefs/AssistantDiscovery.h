#pragma once

#include "AssistantRuntimes/BriefReadiness.h"
#include "Briefs/AssistantInstallation.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Enum.h"
#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class QThreadPool;

namespace tarnwick {

// What a scan tells the user and, when the writer with clearly more sessions
// should lead, the writer order that puts it first.
struct InstallationOutcome {
    QString summary;
    std::optional<std::vector<BriefWriter>> order; // absent: the order stays as it is

    bool operator==(const InstallationOutcome&) const = default;
};

// The summary of a scan and the new order. Found means an executable path. The
// leader is the only one found or the one with strictly more sessions, a
// missing count ranking below any real one. Only with automatic priority on
// and `reorderNow` (no preparation queued or running, no morning refresh) is
// the order changed, and only when it differs from the configuration's.
InstallationOutcome applyAssistantInstallations(const std::vector<AssistantInstallation>& installations,
                                                const BriefConfiguration& configuration, bool reorderNow);

// The summary of a demo without an injected scan.
QString demoDiscoverySummary();

// The short readiness of one writer in the settings views, the first that
// applies, in this order.
enum class WriterReadinessLabel { disabled, checking, sharingOff, notChecked, retryLater, ready, unavailable };

template <>
struct EnumTraits<WriterReadinessLabel> {
    static constexpr std::array entries{
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::disabled, "disabled", "Disabled"},
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::checking, "checking", "Checking…"},
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::sharingOff, "sharingOff", "Sharing off"},
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::notChecked, "notChecked", "Not checked"},
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::retryLater, "retryLater", "Retry later"},
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::ready, "ready", "Ready"},
        EnumEntry<WriterReadinessLabel>{WriterReadinessLabel::unavailable, "unavailable", "Unavailable"},
    };
};

// `now` is the model's current date, or the clock's when the model is gone.
WriterReadinessLabel readinessStatus(BriefWriter writer, const BriefConfiguration& configuration,
                                     const std::set<BriefWriter>& checking,
                                     const std::map<BriefWriter, BriefReadiness>& readiness, Instant now);
QString readinessLabel(BriefWriter writer, const BriefConfiguration& configuration, const std::set<BriefWriter>& checking,
                       const std::map<BriefWriter, BriefReadiness>& readiness, Instant now);

// Finds the installed assistants, one scan at a time, on a low-priority
// thread of its own, so the main thread never walks folders. A scan's result
// is kept as a snapshot and reused for 300 s after the time its start was
// given; only the scan of the current revision applies its result or ends
// the running state, and one that was cancelled, overtaken or no longer
// wanted is dropped without touching the snapshot. Main thread only.
class AssistantDiscovery final : public QObject {
    Q_OBJECT

public:
    // Runs on the discovery's thread; it should return soon after the stop.
    using Scan = std::function<std::vector<AssistantInstallation>(std::stop_token)>;
    // Whether a scan may start or its result may be applied: the owner's model
    // is there and running, preparation is enabled, no restore is paused.
    using Admission = std::function<bool()>;
    using Apply = std::function<void(const std::vector<AssistantInstallation>&)>;

    struct Snapshot {
        Instant checked;
        std::vector<AssistantInstallation> entries;

        bool operator==(const Snapshot&) const = default;
    };

    enum class Start { refused, reused, busy, started };

    static constexpr double snapshotLifetime = 300;

    // Without `scan`, the default scan of the user's home and Codex home.
    AssistantDiscovery(Admission admission, Apply apply, std::optional<Scan> scan = std::nullopt, QObject* parent = nullptr);
    // Stops the scan and waits for its thread.
    ~AssistantDiscovery() override;

    bool injected() const { return m_scan.has_value(); }
    bool running() const { return m_running; }
    quint64 revision() const { return m_revision; }
    const std::optional<Snapshot>& snapshot() const { return m_snapshot; }

    // Reuses a snapshot taken within 300 s before `now` (never one from the
    // future), or starts a scan unless one is running or admission is refused.
    Start discover(Instant now);
    // Cancels the scan in progress; its result is dropped.
    void cancel();

private:
    QCoro::Task<> run(quint64 revision, Instant now, std::stop_token stop);

    Admission m_admission;
    Apply m_apply;
    std::optional<Scan> m_scan;
    std::unique_ptr<QThreadPool> m_worker;
    std::optional<Snapshot> m_snapshot;
    std::stop_source m_stop;
    quint64 m_revision = 0;
    bool m_running = false;
};

} // namespace tarnwick
