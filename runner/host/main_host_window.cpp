#include "host/main_host_window.h"

#include <QCloseEvent>
#include <QDebug>
#include <QTimer>

namespace zd::host {

MainHostWindow::MainHostWindow(ChannelHub &hub, QWidget *parent) : QMainWindow(parent), m_hub(hub) {
    // App ends a refused quit later by calling "terminate" once it has flushed its writes.
    m_hub.setHostHandler(kLifecycleChannel, [this](const channel::MethodCall &call) {
        if (call.method == QLatin1String("terminate")) {
            m_quitApproved = true;
            QTimer::singleShot(0, this, [this] { close(); });
            return channel::Reply::success(QVariant());
        }
        return channel::Reply::notImplemented();
    });
}

bool MainHostWindow::requestQuit() {
    if (m_quitApproved)
        return true;
    const auto reply = m_hub.callApp(kLifecycleChannel, {QStringLiteral("shouldTerminate"), {}});
    if (!reply || reply->kind == channel::Reply::Kind::NotImplemented)
        return true; // App does not decide quits: the standard answer applies
    if (reply->kind == channel::Reply::Kind::Error) {
        qWarning().noquote() << "[MainHostWindow] requestQuit failed:" << reply->errorMessage;
        return false;
    }
    return reply->value.toBool();
}

void MainHostWindow::closeEvent(QCloseEvent *event) {
    if (requestQuit()) {
        m_quitApproved = true;
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace zd::host
