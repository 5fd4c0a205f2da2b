#pragma once

#include "AppShell/BriefDiagnosticLog.h"
#include "CalendarSources/CalendarProvider.h"

#include <QString>

#include <optional>

namespace tarnwick {

// The on-device model as the app model uses it.
class MeetingIntelligence {
public:
    virtual ~MeetingIntelligence() = default;
    virtual bool isAvailable() const = 0;
};

// Over the on-device model. This desktop has none, so it reports itself
// unavailable and every caller takes its calendar-only path.
class NativeMeetingIntelligence final : public MeetingIntelligence {
public:
    bool isAvailable() const override { return false; }
};

// Scripted answers that never call a model; for check runs and tests.
class SyntheticMeetingIntelligence final : public MeetingIntelligence {
public:
    bool isAvailable() const override { return true; }
};

// Where timeline summaries are cached.
class TimelineContextCaching {
public:
    virtual ~TimelineContextCaching() = default;
};

class MemoryTimelineContextCache final : public TimelineContextCaching {};

// The preparation features the app model owns and calls into. Their own
// subsystems supply the real objects through the model's factories; until
// then these are the model's view of them, each with an in-memory
// implementation that keeps no data and counts what it was asked.
namespace FeatureSeams {

class BriefFeature {
public:
    virtual ~BriefFeature() = default;
    virtual void resetForCalendarChange() = 0;
    virtual void resetRunState() = 0;
    virtual void updateReminders() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Adds one record to the diagnostic log; a failed write shows in
    // `diagnosticStatus` and is not passed on.
    virtual void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
        const QString& phase, Instant time) = 0;
    virtual QString diagnosticStatus() const = 0;
};

class MorningBriefFeature {
public:
    virtual ~MorningBriefFeature() = default;
    virtual void reset() = 0;
};

class MeetingContextController {
public:
    virtual ~MeetingContextController() = default;
    virtual void resetForContextChange() = 0;
    // The store file; none keeps the context in memory only.
    virtual std::optional<QString> storeLocation() const = 0;
};

// Keeps no briefs; its diagnostics go to the log of the given folder, or to
// memory without one.
class MemoryBriefFeature final : public BriefFeature {
public:
    explicit MemoryBriefFeature(std::optional<QString> diagnosticsFolder = std::nullopt)
        : diagnostics(std::move(diagnosticsFolder))
    {
    }

    void resetForCalendarChange() override { ++calendarResets; }
    void resetRunState() override { ++runStateResets; }
    void updateReminders() override { ++reminderUpdates; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider, const QString& phase,
        Instant time) override
    {
        const bool written = bool(diagnostics.append(BriefDiagnosticRecord::of(failure, provider, phase, time)));
        m_diagnosticStatus = written
            ? QString()
            : QStringLiteral("Diagnostic log could not be saved. Meeting preparation remains available.");
    }
    QString diagnosticStatus() const override { return m_diagnosticStatus; }

    BriefDiagnosticLog diagnostics;
    int calendarResets = 0;
    int runStateResets = 0;
    int reminderUpdates = 0;
    int starts = 0;
    int stops = 0;

private:
    QString m_diagnosticStatus;
};

class MemoryMorningBriefFeature final : public MorningBriefFeature {
public:
    void reset() override { ++resets; }

    int resets = 0;
};

class MemoryMeetingContextController final : public MeetingContextController {
public:
    explicit MemoryMeetingContextController(std::optional<QString> location) : m_location(std::move(location)) {}

    void resetForContextChange() override { ++contextResets; }
    std::optional<QString> storeLocation() const override { return m_location; }

    int contextResets = 0;

private:
    std::optional<QString> m_location;
};

} // namespace FeatureSeams

} // namespace tarnwick
