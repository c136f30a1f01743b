#pragma once
// DisplayKeepAwake over QtDBus: org.freedesktop.ScreenSaver's Inhibit and UnInhibit at
// /org/freedesktop/ScreenSaver on a bus (the session bus by default). The calls do not
// block: a release that comes before Inhibit has answered is carried out when it answers,
// also when this object has gone by then.
#include "core/platform/display_keep_awake.h"

#include <QDBusConnection>

#include <memory>

namespace zd {

class ScreenSaverKeepAwake : public DisplayKeepAwake {
public:
    explicit ScreenSaverKeepAwake(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QString applicationName = QStringLiteral("Zodozad Erire"));
    ~ScreenSaverKeepAwake() override;
    ScreenSaverKeepAwake(const ScreenSaverKeepAwake &) = delete;
    ScreenSaverKeepAwake &operator=(const ScreenSaverKeepAwake &) = delete;

    void hold(const QString &reason) override;
    void release() override;
    bool holding() const override;

    // Shared with the calls in flight, which may answer after this object has gone.
    struct Hold;

private:
    std::shared_ptr<Hold> m_hold;
};

} // namespace zd
