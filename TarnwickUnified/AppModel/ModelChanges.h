#pragma once

#include <QMetaObject>
#include <QPointer>

#include <functional>

class QObject;

namespace tarnwick {

class AppModel;

// The model's change signals, for a view that reads owners and slices but
// must still redraw on every write of the model: `changes` after each write,
// and the settings persistence's `settingsChanged` after a new value. The
// composer makes it from the model; once the model ends, nothing more is
// connected.
class ModelChanges final {
public:
    explicit ModelChanges(AppModel& model);

    // `slot` runs on each signal for as long as `receiver` lives.
    QMetaObject::Connection follow(QObject& receiver, std::function<void()> slot) const;
    QMetaObject::Connection followSettings(QObject& receiver, std::function<void()> slot) const;

private:
    QPointer<AppModel> m_model;
};

} // namespace tarnwick
