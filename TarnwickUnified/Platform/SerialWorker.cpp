#include "Platform/SerialWorker.h"

#include <openssl/crypto.h>

namespace tarnwick {

SerialWorker::ThreadStateRelease::~ThreadStateRelease() { OPENSSL_thread_stop(); }

} // namespace tarnwick
