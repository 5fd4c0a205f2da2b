#include "ContextStore/NativeMeetingContextController.h"

namespace tarnwick {

NativeMeetingContextController::NativeMeetingContextController(std::shared_ptr<MeetingContextRepository> store,
    ManualPersistenceBarrier& persistence, std::optional<QString> location, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_persistence(persistence), m_location(std::move(location))
{
}

NativeMeetingContextController::~NativeMeetingContextController() = default;

void NativeMeetingContextController::resetForContextChange() {}
QCoro::Task<> NativeMeetingContextController::reload(QString, Instant) { co_return; }
QCoro::Task<> NativeMeetingContextController::saveProfile(MeetingContextProfile, QString) { co_return; }
QCoro::Task<bool> NativeMeetingContextController::addFact(MeetingContextFact, QString, bool) { co_return false; }
QCoro::Task<> NativeMeetingContextController::removeFact(QUuid, QString) { co_return; }
QCoro::Task<> NativeMeetingContextController::clear(QString) { co_return; }
QCoro::Task<std::optional<MeetingContextSnapshot>> NativeMeetingContextController::snapshot(Event, QString, Instant)
{
    co_return std::nullopt;
}
QCoro::Task<> NativeMeetingContextController::archive(BriefDocument, QString) { co_return; }
QCoro::Task<> NativeMeetingContextController::resetStore(QString, Instant) { co_return; }
QCoro::Task<bool> NativeMeetingContextController::commit(MeetingContextKnowledge, QString, bool) { co_return false; }

} // namespace tarnwick
