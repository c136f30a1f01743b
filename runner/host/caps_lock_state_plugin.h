#pragma once
// Answers App's caps-lock query on "daveruz/caps_lock".
#include "host/channel_hub.h"

#include <functional>

namespace zd::host {

class CapsLockStatePlugin {
public:
    static inline const QString kChannel = QStringLiteral("daveruz/caps_lock");

    // Reads the caps-lock state at the moment of the call; nothing is cached.
    using StateReader = std::function<bool()>;

    static void registerPlugin(ChannelHub &hub, StateReader reader = systemCapsLockState);
    static channel::Reply handle(const channel::MethodCall &call, const StateReader &reader);

    // The keyboard's caps-lock indicator through X11 when the session has one, else false.
    static bool systemCapsLockState();
};

} // namespace zd::host
