/*
 * Turns a locale into a translations object and supplies the delegates that fill a
 * LocalizationScope with app texts, Qt's control texts and the text direction. Both the support
 * check and the lookup reduce a locale to its canonical language code first, so region and script
 * play no part in the choice. The delegates are function-local statics, so the raw pointers handed
 * to the scope stay valid while the process runs.
 */
#include "l10n/app_localizations_languages.h"

#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

namespace zd {

const QList<QLocale> &AppLocalizations::supportedLocales() {
    static const QList<QLocale> locales{QLocale(QLocale::English), QLocale(QLocale::German), QLocale(QLocale::French),
                                        QLocale(QLocale::Chinese)};
    return locales;
}

std::shared_ptr<const AppLocalizations> AppLocalizations::of(const QObject *context) {
    const LocalizationScope *scope = LocalizationScope::nearest(context);
    return scope ? scope->appLocalizations() : nullptr;
}

QString canonicalLanguageCode(const QString &code) {
    const QString lower = code.toLower();
    static const QHash<QString, QString> deprecated{{QStringLiteral("iw"), QStringLiteral("he")},
                                                    {QStringLiteral("in"), QStringLiteral("id")},
                                                    {QStringLiteral("ji"), QStringLiteral("yi")},
                                                    {QStringLiteral("jw"), QStringLiteral("jv")},
                                                    {QStringLiteral("mo"), QStringLiteral("ro")}};
    // The table is asked before QLocale, so "IW" is lowered to "iw" and answers "he" whatever
    // QLocale makes of the old code.
    if (const auto it = deprecated.find(lower); it != deprecated.end())
        return *it;
    const QLocale::Language language = QLocale::codeToLanguage(lower);
    // A code QLocale does not know comes back lowercased instead of being lost, so two spellings
    // of it that differ in case still compare equal.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return lower;
    // The round trip through the enum also shortens three-letter codes: "deu" becomes "de".
    return QLocale::languageToCode(language);
}

namespace {

// Names the locale in the error text below, leaving out unset parts: Portuguese, Latin script and
// Brazil give "pt_Latn_BR".
QString localeText(const QLocale &locale) {
    QStringList parts{QLocale::languageToCode(locale.language())};
    if (locale.script() != QLocale::AnyScript)
        parts << QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        parts << QLocale::territoryToCode(locale.territory());
    return parts.join(QLatin1Char('_'));
}

} // namespace

// The object gets the bare canonical code as its localeName: de_AT and de_DE both yield the German
// class with "de".
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale) {
    const QString code = canonicalLanguageCode(QLocale::languageToCode(locale.language()));
    if (code == QLatin1String("de"))
        return std::make_unique<AppLocalizationsDe>(code);
    if (code == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>(code);
    if (code == QLatin1String("fr"))
        return std::make_unique<AppLocalizationsFr>(code);
    if (code == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>(code);
    throw StateError(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely "
                                    "an issue with the localizations generation tool. Please file an issue with a "
                                    "sample app and the configuration of the translation-table generator.")
                         .arg(localeText(locale)));
}

std::unique_ptr<AppLocalizations> localizationsOrEnglish(const QLocale &locale) {
    // The check comes first because the lookup throws on a language without a class; English has
    // one, so the fallback cannot throw for that reason.
    if (AppLocalizationsDelegates::delegate().isSupported(locale))
        return lookupAppLocalizations(locale);
    return lookupAppLocalizations(QLocale(QLocale::English));
}

// The codes here must match the branches of lookupAppLocalizations. A code accepted here without a
// branch there would make load() throw.
bool AppLocalizationsDelegate::isSupported(const QLocale &locale) const {
    const QString code = canonicalLanguageCode(QLocale::languageToCode(locale.language()));
    return code == QLatin1String("de") || code == QLatin1String("en") || code == QLatin1String("fr") ||
           code == QLatin1String("zh");
}

void AppLocalizationsDelegate::load(const QLocale &locale, LocalizationScope &scope) const {
    scope.setAppLocalizations(lookupAppLocalizations(locale));
}

namespace {

// The translations of Qt's own dialogs and controls, installed for the process (each
// window runs in a process of its own).
class QtControlTextsDelegate final : public LocalizationsDelegate {
public:
    bool isSupported(const QLocale &) const override { return true; }
    void load(const QLocale &locale, LocalizationScope &scope) const override {
        auto translator = std::make_unique<QTranslator>();
        // QTranslator goes from the specific name to the general one, so de_AT can end at the file
        // for "de". When nothing is found the setter is still called, with null, because that
        // removes the translator of the previous locale; otherwise the controls would keep its
        // language.
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            scope.setControlTranslator(std::move(translator));
        } else {
            scope.setControlTranslator(nullptr); // English controls: Qt's own texts
        }
    }
    bool shouldReload(const LocalizationsDelegate &) const override { return false; }
};

class TextDirectionDelegate final : public LocalizationsDelegate {
public:
    bool isSupported(const QLocale &) const override { return true; }
    void load(const QLocale &locale, LocalizationScope &scope) const override {
        scope.setTextDirection(locale.textDirection());
    }
    bool shouldReload(const LocalizationsDelegate &) const override { return false; }
};

} // namespace

namespace AppLocalizationsDelegates {

const AppLocalizationsDelegate &delegate() {
    static const AppLocalizationsDelegate instance;
    return instance;
}

const QList<const LocalizationsDelegate *> &localizationsDelegates() {
    static const QtControlTextsDelegate controls;
    static const TextDirectionDelegate direction;
    // The scope loads in list order. The two delegates above are declared before the list that
    // points to them, so they are built earlier and destroyed later.
    static const QList<const LocalizationsDelegate *> list{&delegate(), &controls, &direction};
    return list;
}

} // namespace AppLocalizationsDelegates

} // namespace zd
