#include "main/app_main.h"

#include "core/platform/host_channels.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>

namespace zd {

int appMain(const ZdHostApi *host, const QStringList &launchArgs) {
    Q_UNUSED(launchArgs);
    HostChannels::instance().attach(host);
    auto *window = static_cast<QMainWindow *>(HostChannels::instance().mainWindow());
    if (!window)
        return 1;
    window->setWindowTitle(QStringLiteral("Zodozad Erire"));
    window->setMinimumSize(680, 480);
    window->resize(1200, 800);
    window->setCentralWidget(new QLabel(QStringLiteral("Zodozad Erire"), window));
    window->show();
    return 0;
}

} // namespace zd
