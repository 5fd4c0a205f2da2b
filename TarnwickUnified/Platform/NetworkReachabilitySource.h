#pragma once

#include "Platform/SystemObservers.h"

#include <QNetworkInformation>

#include <optional>

namespace tarnwick {

// Whether the network is reachable, from Qt's network information backend
// (NetworkManager on the Linux desktop). The backend's reports are read on a
// worker thread named "Pellmoor.preparation-connectivity", which only turns
// them into the online flag and hands that to the observing thread; the
// current state is reported at once when the backend knows it. Without a
// backend the source says so once in the log and reports nothing. Main thread.
class NetworkReachabilitySource final : public NetworkPathSource {
public:
    std::unique_ptr<ObservationToken> observe(std::function<void(bool online)> changed) override;

    // Online only with full reachability; a network without internet access
    // is offline; an unknown state tells nothing.
    static std::optional<bool> online(QNetworkInformation::Reachability reachability);

private:
    bool m_reportedMissing = false;
};

} // namespace tarnwick
