#pragma once
// Keeping the display on (no dimming, no screen lock) while the user waits on something the
// program does without input, such as a transfer from a nearby device. A hold lasts until
// it is released or its owner goes; where the desktop offers no such facility a hold does
// nothing and says so once in the log.
#include <QString>

#include <memory>

namespace zd {

class DisplayKeepAwake {
public:
    virtual ~DisplayKeepAwake() = default;
    // Holds the display on, giving the desktop `reason` to show; while held, a further hold
    // changes nothing.
    virtual void hold(const QString &reason) = 0;
    // Lets the display sleep again; without a hold it changes nothing.
    virtual void release() = 0;
    // Whether a hold is asked for (whether or not the desktop honours it).
    virtual bool holding() const = 0;
};

// The desktop's facility: on Linux the screen saver's inhibition on the session bus.
std::unique_ptr<DisplayKeepAwake> makeDisplayKeepAwake();

} // namespace zd
