/*
 * Combines the app settings and the interface JSON into the look of a child window.
 * loadChildWindowLook fetches both, one after the other when no loader is given, and
 * childWindowLook lets a valid seed and mode from the JSON take precedence.
 */
#include "main/child_windows/child_window_look.h"
#include "core/settings/settings_service.h"

namespace zd {

ChildWindowLook childWindowLook(AppSettings settings, Json ui) {
    ChildWindowLook look;
    look.themeMode = settings.themeMode;
    if (ui.is_object()) {
        const auto seed = ui.find("seed");
        if (seed != ui.end() && seed->is_string()) {
            const QColor parsed(QString::fromStdString(seed->get<std::string>()));
            if (parsed.isValid())
                look.seed = parsed;
        }
        const auto mode = ui.find("mode");
        if (mode != ui.end() && mode->is_string())
            look.themeMode = QString::fromStdString(mode->get<std::string>());
    }
    // Moved last, because the theme mode and the lookups above read from both objects.
    look.settings = std::move(settings);
    look.ui = std::move(ui);
    return look;
}

QCoro::Task<ChildWindowLook> loadChildWindowLook(ChildSettingsLoader loader) {
    std::pair<AppSettings, Json> loaded;
    if (loader) {
        loaded = co_await loader();
    } else {
        loaded.first = co_await SettingsService::instance().loadApp();
        loaded.second = co_await SettingsService::instance().loadUiAndEditor();
    }
    co_return childWindowLook(std::move(loaded.first), std::move(loaded.second));
}

} // namespace zd
