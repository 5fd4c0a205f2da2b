#pragma once

#include "AdaptiveStorage/AdaptivePrepError.h"
#include "AdaptiveStorage/AdaptivePrepHost.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "DomainModel/Event.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <stop_token>

namespace tarnwick {

// What a run is started with, fixed then and never refreshed: the run is
// current while the model still has these values.
struct AdaptiveRunContext {
    Event event;
    std::int64_t generation = 0;  // the adaptive generation it started
    std::int64_t revision = 0;    // the calendar preparation revision
    bool localContextEnabled = false;
    bool localOnly = false;   // no assistant; the on-device model may refine
    bool background = false;  // nothing shown, nobody asked
    bool refresh = false;     // a saved preparation that fits is not reused
};

// One adaptive preparation of a meeting: its workspace and history, the
// user's participation, the bounded saved context, the recipe, the plan
// compiled off the main thread and the local checklist; then a saved
// preparation that still fits, the assistant with the plan, or the checklist
// kept in the history. Runs on the main thread between its suspensions and
// checks after each that it is still current, so an outdated run publishes
// nothing; it touches the model only through the host.
namespace AdaptiveRun {

inline const QString savedStagePrefix = QStringLiteral("Saved preparation · ");
inline const QString localStage = QStringLiteral("Local checklist · no external updates checked");
inline const QString assistantFailedMessage =
    QStringLiteral("Assistant unavailable. The local checklist is still available; previous valid briefs are unchanged.");
inline const QString contextChangedMessage =
    QStringLiteral("Preparation context changed. Reopen this meeting to use the latest settings.");
inline const QString unavailableMessage =
    QStringLiteral("History or instructions unavailable. Retry without changing the stored data.");
// The fallback checklist shown when the history cannot be used.
inline constexpr int fallbackRetentionDays = 7;

QCoro::Task<> run(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store, AdaptiveRunContext context,
    std::stop_token stop);

} // namespace AdaptiveRun

} // namespace tarnwick
