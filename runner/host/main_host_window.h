#pragma once
// The host's main window. App fills it, sizes and titles it; the host only decides
// nothing on quit: closing puts a quit request to App, which may refuse it.
#include "host/channel_hub.h"

#include <QMainWindow>

namespace zd::host {

class MainHostWindow : public QMainWindow {
    Q_OBJECT
public:
    // The channel App serves for lifecycle requests of the host and calls to end them.
    static inline const QString kLifecycleChannel = QStringLiteral("daveruz/app_lifecycle");

    explicit MainHostWindow(ChannelHub &hub, QWidget *parent = nullptr);

    // Puts a quit request to App. True when App allows the application to end now.
    bool requestQuit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ChannelHub &m_hub;
    bool m_quitApproved = false;
};

} // namespace zd::host
