#pragma once
// The home page's way into the settings dialog: the activity bar's settings button and the
// opening sequence (a hint without an open vault; the dialog over the window; sync set up
// again once it closes), with the handler that takes every change into force.
#include "core/settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QToolButton;
class QWidget;

namespace zd {

class HomePage;

// Opens the settings dialog over the page on `initialSection` ("sync", "backup", …) and
// completes when it has closed and sync has been configured again.
QCoro::Task<void> openSettingsCenter(HomePage &page, std::optional<QString> initialSection = std::nullopt);

// The settings-change handler: the application's record, the settings file, notifications,
// the open vault's backup scheduler, the agent API server.
void applyChangedSettings(HomePage &page, const AppSettings &settings);

// The activity bar's settings button.
QToolButton *makeSettingsButton(HomePage &page, QWidget *parent);

} // namespace zd
