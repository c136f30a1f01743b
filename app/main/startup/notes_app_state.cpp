/*
 * Keeps the main window's appearance, language and settings record in memory and mirrors them to
 * the settings service. Start-up goes through initState to applyLoaded, which fills in missing
 * values and replaces the fields in one rebuild. The setters change fields inside rebuild, whose
 * signal makes the shell redraw, and then call startSave, which runs saveAppSettings without
 * waiting for it. Effective mode and paper tint are derived from the preference, the active paper
 * and the follow flag, so they are recomputed when one of their inputs changes. Coroutines hold a
 * copy of m_alive and check it before touching members after a suspension.
 */
#include "main/startup/notes_app_state.h"

#include "core/channel/distribution_channel.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

QColor parseHex(const QString &text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.toUpper();
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty())
        return QColor::fromRgba(0xFF9E9E9E);
    // The mask keeps the low 32 bits, so "1FF339D82" reads as 0xFF339D82. Text too long for 64
    // bits has already failed the conversion and got the grey above.
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFu));
}

double clampEditorFont(double size) { return std::clamp(size, 12.0, 80.0); }

QString NotesAppState::colorHex(const QColor &color) {
    // Padding to eight digits keeps the alpha pair in front, and mid(2) cuts it off: 0xFF339D82
    // becomes "#339D82". Alpha is therefore not stored, and parseHex gives the colour back as
    // opaque.
    return QLatin1Char('#') + QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().mid(2);
}

// This list is not the one used for matching: both resolveSupportedLocale overloads pass
// S::supportedLocales() instead.
const QList<QLocale> &NotesAppState::supportedLocales() { return AppLocalizations::supportedLocales(); }

QLocale NotesAppState::resolveSupportedLocale(const std::optional<QLocale> &requested) {
    // Only the shipped languages are offered: French and any other language get English.
    return resolveAppLocale(requested ? std::optional<RequestedLocale>(requestedLocaleOf(*requested)) : std::nullopt,
                            S::supportedLocales());
}

NotesAppState::NotesAppState(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {}

NotesAppState::~NotesAppState() {
    // The broadcast timer is left to fire; everything else stops here.
    *m_alive = false;
}

SettingsService &NotesAppState::settingsService() const {
    return m_services.settings ? *m_services.settings : SettingsService::instance();
}

Clock &NotesAppState::clock() const { return m_services.clock ? *m_services.clock : Clock::system(); }

// Settings handed in are applied before this returns, so rebuilt() fires during the call. Without
// them the load runs detached and the initial field values stay until it finishes.
void NotesAppState::initState(std::optional<LaunchSettings> preloaded) {
    if (preloaded) {
        try {
            applyLoaded(preloaded->persisted, std::move(preloaded->app), preloaded->uiEditor.get());
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesAppState] initState: taking the settings failed: " + QString::fromUtf8(e.what());
        }
        // Also reached after a failure: the settings are then not read a second time from the
        // service.
        return;
    }
    // The object is passed as a parameter because a coroutine's frame keeps its parameters, while
    // captures would die with the temporary lambda at the first suspension.
    [](NotesAppState *self) -> QCoro::Task<void> {
        try {
            co_await self->loadAppSettings();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesAppState] initState: loading the settings failed: " + QString::fromUtf8(e.what());
        }
    }(this);
}

QCoro::Task<void> NotesAppState::loadAppSettings() {
    // The copy keeps the flag readable after this object is gone; the destructor sets it to false,
    // and the check after the last read then skips applyLoaded.
    const auto alive = m_alive;
    try {
        SettingsService &service = settingsService();
        const bool persisted = co_await service.hasPersistedSettings();
        AppSettings loaded = co_await service.loadApp();
        const Json ui = co_await service.loadUiAndEditor();
        if (!*alive)
            co_return;
        applyLoaded(persisted, std::move(loaded), ui);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesAppState] loadAppSettings failed: " + QString::fromUtf8(e.what());
    }
}

// Needs no suspension of its own: the two write-backs are started detached with their own copies
// of the data, and log their own failures, so a failed write does not stop the new state from
// being applied. An entry in `ui` that is absent or has the wrong JSON type falls back to a
// default.
void NotesAppState::applyLoaded(bool persisted, AppSettings loaded, const Json &ui) {
    SettingsService &service = settingsService();
    // On a first run the night paper is switched on and written back. For persisted settings a
    // false value is the user's and stays.
    if (!persisted && !loaded.editorNightPaper) {
        loaded.editorNightPaper = true;
        [](SettingsService *s, AppSettings record) -> QCoro::Task<void> {
            try {
                co_await s->saveApp(std::move(record));
            } catch (const std::exception &e) {
                qWarning().noquote() << "[NotesAppState] loadAppSettings: saving the first-run settings failed: " +
                                            QString::fromUtf8(e.what());
            }
        }(&service, loaded);
    }
    QString seedText;
    if (const auto it = ui.find("seed"); it != ui.end() && it->is_string()) {
        seedText = QString::fromStdString(it->get<std::string>());
    } else {
        // The seed depends on whether settings existed: 0xFF5B7553 with them, 0xFF339D82 without.
        // It is written back at once, since a later start that finds persisted settings but no
        // seed would pick the other colour.
        seedText = colorHex(QColor::fromRgba(persisted ? kReturningSeed : kFirstRunSeed));
        Json seed = Json::object();
        seed["seed"] = seedText.toStdString();
        [](SettingsService *s, Json values) -> QCoro::Task<void> {
            try {
                co_await s->saveUiAndEditor(std::move(values));
            } catch (const std::exception &e) {
                qWarning().noquote() << "[NotesAppState] loadAppSettings: saving the colour seed failed: " +
                                            QString::fromUtf8(e.what());
            }
        }(&service, std::move(seed));
    }
    // The "mode" entry of the interface settings wins over the theme mode in the application
    // record.
    QString mode = loaded.themeMode;
    if (const auto it = ui.find("mode"); it != ui.end() && it->is_string())
        mode = QString::fromStdString(it->get<std::string>());
    bool follow = false;
    if (const auto it = ui.find("followEditorTint"); it != ui.end() && it->is_boolean())
        follow = it->get<bool>();
    QString highlight = QStringLiteral("#FFEB3B");
    if (const auto it = ui.find("highlight"); it != ui.end() && it->is_string())
        highlight = QString::fromStdString(it->get<std::string>());

    // Order matters here: effective mode and tint are computed from the preference and the follow
    // flag assigned just before them. The record's themeMode is set to the normalised preference
    // so the two agree.
    rebuild([&] {
        m_themeModePref = ThemeModePref::normalize(mode);
        m_settings = loaded;
        m_settings.themeMode = m_themeModePref;
        m_effectiveMode = ThemeModePref::effective(m_themeModePref, m_activePaper);
        m_followEditorTint = follow;
        m_paperTint = ThemeModePref::tintPaper(m_themeModePref, m_activePaper, m_followEditorTint);
        m_seedColor = parseHex(seedText);
        m_highlightColor = parseHex(highlight);
    });
}

QCoro::Task<void> NotesAppState::saveAppSettings() {
    const auto alive = m_alive;
    try {
        // Asked for anew at each save, so a value that came in through updateFullSettings is
        // replaced; without the callback it becomes empty.
        m_settings.aiTranslateTargetLang =
            m_services.translateTargetLangCode ? m_services.translateTargetLangCode() : QString();
        SettingsService &service = settingsService();
        co_await service.saveApp(m_settings);
        if (!*alive)
            co_return;
        // Built after the first write has finished, so it holds the values of that moment,
        // including changes made while the write was pending.
        Json ui = Json::object();
        ui["mode"] = m_themeModePref.toStdString();
        ui["followEditorTint"] = m_followEditorTint;
        ui["seed"] = colorHex(m_seedColor).toStdString();
        ui["highlight"] = colorHex(m_highlightColor).toStdString();
        co_await service.saveUiAndEditor(std::move(ui));
        if (!*alive)
            co_return;
        // A new save replaces the pending broadcast, so quick changes reach the other windows as
        // one message: saves ending at 0 ms and 300 ms give a single broadcast at 800 ms.
        Clock &c = clock();
        if (m_broadcastTimer)
            c.cancelTimer(*m_broadcastTimer);
        // The timer gets a copy of the callback and not this object, because it may fire after the
        // state is destroyed.
        const auto broadcast = m_services.broadcast;
        m_broadcastTimer = c.startTimer(kBroadcastDelayMs, [broadcast] {
            if (broadcast)
                broadcast(QStringLiteral("settings_changed"), {}, 0);
        });
        emit saved();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesAppState] saveAppSettings failed: " + QString::fromUtf8(e.what());
    }
}

// Runs `change` synchronously, which is why callers can capture locals by reference, and signals
// once afterwards, so listeners never see half of a change. If `change` throws, no signal is sent.
void NotesAppState::rebuild(const std::function<void()> &change) {
    change();
    emit rebuilt();
}

void NotesAppState::startSave() {
    [](NotesAppState *self) -> QCoro::Task<void> { co_await self->saveAppSettings(); }(this);
}

// The theme mode in the incoming record is ignored; it is changed through setThemeModePref, which
// also updates the values derived from it.
void NotesAppState::updateFullSettings(const AppSettings &settings) {
    rebuild([&] {
        m_settings = settings;
        m_settings.themeMode = m_themeModePref;
    });
    startSave();
}

void NotesAppState::updateWeights(double title, double tag, double body, double pin) {
    rebuild([&] {
        m_settings.searchWeightTitle = title;
        m_settings.searchWeightTag = tag;
        m_settings.searchWeightBody = body;
        m_settings.searchWeightPin = pin;
    });
    startSave();
}

// The flag affects the tint but not the effective mode, so just the tint is recomputed, after the
// flag is set.
void NotesAppState::setFollowEditorTint(bool on) {
    rebuild([&] {
        m_followEditorTint = on;
        m_paperTint = ThemeModePref::tintPaper(m_themeModePref, m_activePaper, m_followEditorTint);
    });
    startSave();
}

void NotesAppState::setThemeModePref(const QString &preference) {
    const QString normalised = ThemeModePref::normalize(preference);
    rebuild([&] {
        m_themeModePref = normalised;
        m_effectiveMode = ThemeModePref::effective(m_themeModePref, m_activePaper);
        m_paperTint = ThemeModePref::tintPaper(m_themeModePref, m_activePaper, m_followEditorTint);
        m_settings.themeMode = m_themeModePref;
    });
    startSave();
}

// Cycles light, dark, system and back to light.
void NotesAppState::toggleThemeMode() {
    if (m_themeModePref == QLatin1String("light"))
        setThemeModePref(QStringLiteral("dark"));
    else if (m_themeModePref == QLatin1String("dark"))
        setThemeModePref(QStringLiteral("system"));
    else
        setThemeModePref(QStringLiteral("light"));
}

void NotesAppState::pickSeed(const QColor &color) {
    rebuild([&] { m_seedColor = color; });
    startSave();
}

void NotesAppState::pickHighlight(const QColor &color) {
    rebuild([&] { m_highlightColor = color; });
    startSave();
}

void NotesAppState::setEditorFontSize(double size) {
    rebuild([&] { m_settings.editorFontSize = clampEditorFont(size); });
    startSave();
}

// The active paper is not part of the saved settings, so no save starts. It is stored even when
// recomputeEffectiveMode finds nothing to redraw.
void NotesAppState::setActivePaper(const std::optional<QColor> &paper) {
    if (paper == m_activePaper)
        return;
    m_activePaper = paper;
    recomputeEffectiveMode();
}

// Compares before rebuilding, so switching between notes that lead to the same mode and tint does
// not redraw the shell.
void NotesAppState::recomputeEffectiveMode() {
    const ThemeMode mode = ThemeModePref::effective(m_themeModePref, m_activePaper);
    const auto tint = ThemeModePref::tintPaper(m_themeModePref, m_activePaper, m_followEditorTint);
    if (mode == m_effectiveMode && tint == m_paperTint)
        return;
    rebuild([&] {
        m_effectiveMode = mode;
        m_paperTint = tint;
    });
}

// At most one of the two themes gets the tint: a light paper goes here, a dark one to darkTheme,
// and without a tint both are built from the seed alone.
ThemeData NotesAppState::lightTheme() const {
    const bool light = m_paperTint && isLightColor(*m_paperTint);
    return Theme::getLightTheme(m_seedColor, light ? m_paperTint : std::nullopt);
}

ThemeData NotesAppState::darkTheme() const {
    const bool dark = m_paperTint && !isLightColor(*m_paperTint);
    return Theme::getDarkTheme(m_seedColor, dark ? m_paperTint : std::nullopt);
}

std::optional<LocaleName> NotesAppState::resolveLocale() const {
    const QString text = m_settings.locale;
    if (text.isEmpty() || text == QLatin1String("system"))
        return std::nullopt;
    const int first = text.indexOf(QLatin1Char('_'));
    if (first < 0)
        return LocaleName{text, std::nullopt};
    const int second = text.indexOf(QLatin1Char('_'), first + 1);
    // The second part ends at the next underscore or at the end of the text: "zh_CN" gives "zh"
    // and "CN", and "pt_BR_x" gives "pt" and "BR" with the rest dropped.
    return LocaleName{text.left(first), text.mid(first + 1, second < 0 ? -1 : second - first - 1)};
}

QLocale NotesAppState::resolveSupportedLocale(const std::optional<LocaleName> &requested) {
    // The empty optional is typed because a bare nullopt would fit both overloads.
    if (!requested)
        return resolveSupportedLocale(std::optional<QLocale>());
    return resolveAppLocale(RequestedLocale{requested->languageCode, requested->countryCode}, S::supportedLocales());
}

// A locale locked by the channel is returned before the user's setting is looked at; the system
// locale counts when neither names one.
QLocale NotesAppState::appLocale() const {
    if (const auto &locked = kChannelConfig().lockedLocale)
        return resolveSupportedLocale(locked);
    if (const auto name = resolveLocale())
        return resolveSupportedLocale(name);
    return resolveSupportedLocale(std::optional<QLocale>(QLocale::system()));
}

} // namespace zd
