#pragma once
// The WebDAV quick set-up of the Vault Center's sync section: server address, user name and
// password, "Test & Connect" (the opener checks the server, stores the credentials and
// starts sync), and the way to the settings for users who set sync up elsewhere.
class QWidget;

namespace zd {

class MaintenanceCenterPanelState;
struct ColorScheme;

QWidget *buildWebdavQuickSetup(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent);

} // namespace zd
