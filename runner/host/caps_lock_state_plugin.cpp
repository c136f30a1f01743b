/*
 * Serves one method on a channel: each isOn call runs the reader given at registration and replies
 * with its bool, so the answer is as fresh as that reader makes it.
 */
#include "host/caps_lock_state_plugin.h"

#include <QGuiApplication>

#ifdef ZD_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace zd::host {

void CapsLockStatePlugin::registerPlugin(ChannelHub &hub, StateReader reader) {
    hub.setHostHandler(kChannel, [reader = std::move(reader)](const channel::MethodCall &call) {
        return handle(call, reader);
    });
}

channel::Reply CapsLockStatePlugin::handle(const channel::MethodCall &call, const StateReader &reader) {
    // An empty reader answers false; calling it would throw std::bad_function_call.
    if (call.method == QLatin1String("isOn"))
        return channel::Reply::success(reader ? reader() : false);
    return channel::Reply::notImplemented();
}

bool CapsLockStatePlugin::systemCapsLockState() {
#ifdef ZD_HAVE_X11
    // Without an application object, an X11 platform or a display, control falls through to false.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display *display = x11->display()) {
            unsigned int state = 0;
            if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) == Success)
                return (state & 0x01u) != 0; // the first indicator is Caps Lock
        }
    }
#endif
    return false;
}

} // namespace zd::host
