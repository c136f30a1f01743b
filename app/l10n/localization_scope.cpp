/*
 * Picks the interface language, loads it into a scope and publishes the app's texts for the whole
 * process. A request, or the device's locale without one, goes through resolveAppLocale to load(),
 * which runs the delegates and then emits loaded. The published slot does not follow the scope by
 * itself: S::init has to run after a load before S::current() answers the new texts.
 */
#include "l10n/localization_scope.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/ai_language.h"
#include "l10n/app_localizations_languages.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

namespace zd {

namespace {

std::optional<QLocale> &deviceLocaleOverride() {
    static std::optional<QLocale> locale;
    return locale;
}

QLocale deviceFirstPreferredLocale() {
    if (deviceLocaleOverride())
        return *deviceLocaleOverride();
    // uiLanguages lists the user's languages by preference, so the first one wins; the system
    // locale itself serves only when the list is empty.
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QLocale::system() : QLocale(languages.first());
}

QString languageCodeOf(const QLocale &locale) { return canonicalLanguageCode(QLocale::languageToCode(locale.language())); }

std::shared_ptr<const AppLocalizations> &currentSlot() {
    static std::shared_ptr<const AppLocalizations> current;
    return current;
}

} // namespace

std::optional<RequestedLocale> requestedLocaleFromSetting(const QString &setting) {
    if (setting.isEmpty() || setting == QLatin1String("system"))
        return std::nullopt;
    if (!setting.contains(QLatin1Char('_')))
        return RequestedLocale{setting, std::nullopt};
    // "de_AT" gives language "de" and country "AT"; parts after the second are dropped.
    const QStringList parts = setting.split(QLatin1Char('_'));
    return RequestedLocale{parts.at(0), parts.size() >= 2 ? std::optional<QString>(parts.at(1)) : std::nullopt};
}

RequestedLocale requestedLocaleOf(const QLocale &locale) {
    RequestedLocale r{QLocale::languageToCode(locale.language()), std::nullopt};
    if (locale.territory() != QLocale::AnyTerritory)
        r.countryCode = QLocale::territoryToCode(locale.territory());
    return r;
}

// Only the language is compared. With English, German and Chinese offered, a request for de_AT
// finds German and one for French gets English, the first entry, so the order of the list decides
// the fallback.
QLocale resolveAppLocale(const std::optional<RequestedLocale> &requested, const QList<QLocale> &offered) {
    if (offered.isEmpty())
        return QLocale(QLocale::English);
    if (requested) {
        const QString want = canonicalLanguageCode(requested->languageCode);
        for (const QLocale &locale : offered) {
            if (languageCodeOf(locale) == want)
                return locale;
        }
    }
    return offered.first();
}

LocalizationScope::LocalizationScope(QObject *root) : QObject(root) { setObjectName(QStringLiteral("localizationScope")); }

LocalizationScope::~LocalizationScope() {
    if (m_controls)
        QCoreApplication::removeTranslator(m_controls.get());
}

const LocalizationScope *LocalizationScope::nearest(const QObject *context) {
    // Each step tries the object itself, then its direct children. A scope is a child of the
    // window's root, so a walk up from a nested widget finds it on reaching that root.
    for (const QObject *o = context; o; o = o->parent()) {
        if (const auto *self = qobject_cast<const LocalizationScope *>(o))
            return self;
        if (const auto *scope = o->findChild<LocalizationScope *>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

QLocale LocalizationScope::resolveAndLoad(const std::optional<RequestedLocale> &requested) {
    // The device's locale replaces only a missing request. A requested language that is not
    // offered ends at the first offered locale, not at the device's.
    const std::optional<RequestedLocale> asked =
        requested ? requested : std::optional<RequestedLocale>(requestedLocaleOf(deviceFirstPreferredLocale()));
    const QLocale chosen = resolveAppLocale(asked, S::supportedLocales());
    // Repeated builds with an unchanged language load nothing and emit no signal.
    if (!m_locale || *m_locale != chosen)
        load(chosen);
    return chosen;
}

void LocalizationScope::load(const QLocale &locale) {
    // The locale is set before the delegates run, and loaded is emitted after the last one, so a
    // slot sees the new locale, texts and direction together.
    m_locale = locale;
    for (const LocalizationsDelegate *delegate : AppLocalizationsDelegates::localizationsDelegates()) {
        if (delegate->isSupported(locale))
            delegate->load(locale, *this);
    }
    emit loaded(locale);
}

void LocalizationScope::setControlTranslator(std::unique_ptr<QTranslator> translator) {
    // The old translator is uninstalled while it still exists, since the assignment below destroys
    // it. Passing null leaves Qt's built-in texts.
    if (m_controls)
        QCoreApplication::removeTranslator(m_controls.get());
    m_controls = std::move(translator);
    if (m_controls)
        QCoreApplication::installTranslator(m_controls.get());
}

void LocalizationScope::setDeviceLocaleForTesting(std::optional<QLocale> locale) { deviceLocaleOverride() = locale; }

namespace S {

const AppLocalizations &current() {
    // The reference points into the object held by the slot. Do not keep it across init() or
    // resetForTesting(), which can release that object.
    if (const auto &loaded = currentSlot())
        return *loaded;
    // A text read before the window's first build (a child window's first message, a
    // static) reads English rather than failing; the early read is logged once.
    static const AppLocalizationsEn english(QStringLiteral("en"));
    static bool told = false;
    if (!told) {
        told = true;
        DiagnosticLog::instance().record(
            QStringLiteral("[l10n] a text was read before the window's translations were loaded; English is used"));
    }
    return english;
}

bool hasCurrent() { return currentSlot() != nullptr; }

void init(const QObject *context) {
    if (auto loaded = AppLocalizations::of(context)) {
        // The slot shares ownership with the scope, so the texts outlive a scope that is
        // destroyed.
        currentSlot() = std::move(loaded);
        return;
    }
    qCritical().noquote() << QStringLiteral("[l10n] 严重错误：初始化失败，未找到此上下文的翻译。");
    // The second search only feeds the log: "none" stands for no scope as well as for a scope that
    // has loaded no locale.
    const LocalizationScope *scope = LocalizationScope::nearest(context);
    qCritical().noquote() << QStringLiteral("[l10n] locale: %1")
                                 .arg(scope && scope->locale() ? scope->locale()->name() : QStringLiteral("none"));
    qCritical().noquote() << QStringLiteral("[l10n] 请检查应用外壳是否配置了区域解析回调。");
}

const QList<QLocale> &supportedLocales() {
    // Built once, in the order of AppLocalizations::supportedLocales, whose first match becomes
    // the fallback of resolveAppLocale. The break keeps a locale from being listed twice should
    // the table repeat a code.
    static const QList<QLocale> offered = [] {
        QList<QLocale> list;
        for (const QLocale &locale : AppLocalizations::supportedLocales()) {
            const QString code = languageCodeOf(locale);
            for (const AppLanguage &shipped : kShippedAppLanguages) {
                if (shipped.shipped && code == QLatin1String(shipped.code)) {
                    list << locale;
                    break;
                }
            }
        }
        return list;
    }();
    return offered;
}

// Later reads fall back to English again, but the early read is not logged a second time, as that
// flag stays set.
void resetForTesting() { currentSlot().reset(); }

} // namespace S

} // namespace zd
