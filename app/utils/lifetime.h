#pragma once
// The liveness flag an object shares with its timers and coroutines: set while it lives,
// cleared by its destructor. A running coroutine may hold the flag itself after its owner
// is gone, so a callback asks for a flag that is both there and still set.
#include <memory>

namespace zd {

inline bool stillAlive(const std::weak_ptr<bool> &flag) {
    const std::shared_ptr<bool> f = flag.lock();
    return f && *f;
}

} // namespace zd
