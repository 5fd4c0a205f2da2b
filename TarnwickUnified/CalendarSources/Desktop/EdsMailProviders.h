#pragma once

namespace tarnwick::EdsMailProviders {

// The desktop store's client library loads every installed mail provider
// module the first time it makes a source, only to register their account
// settings; a calendar reader never reads a mail account, and the modules
// and the libraries they bring stay resident for the whole session. This
// lets the library register no mail providers in this process. Call it
// before any thread starts: it changes the environment for a moment, and
// restores it, so children still see what the user set.
void leaveUnloaded();

} // namespace tarnwick::EdsMailProviders
