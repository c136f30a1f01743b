#pragma once
// What a child window reads of the settings before it shows itself: the app settings, the
// interface file, the theme seed colour and the theme mode.
#include "core/settings/app_settings.h"
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace zd {

using ChildSettingsLoader = std::function<QCoro::Task<std::pair<AppSettings, Json>>()>;

struct ChildWindowLook {
    AppSettings settings;
    Json ui;                        // the interface file as stored, for window-specific keys
    std::optional<QColor> seed;     // only a colour that parses
    QString themeMode;              // "mode" from the interface file, else the settings' own
};

// Loads through `loader` when one is given (tests), else through the settings service.
// Throws what loading throws.
QCoro::Task<ChildWindowLook> loadChildWindowLook(ChildSettingsLoader loader);

// The look read from already loaded settings.
ChildWindowLook childWindowLook(AppSettings settings, Json ui);

} // namespace zd
