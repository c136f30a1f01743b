#pragma once
// How a translations object is made for a locale (`lookupAppLocalizations`) and the
// delegates through which a window's localisation scope loads it and Qt's own texts.
// Included by the generated l10n/app_localizations.h, which declares the object.
#include <QList>
#include <QLocale>
#include <QString>

#include <memory>

namespace zd {

class AppLocalizations;
class LocalizationScope;

// The language code with deprecated codes replaced ("iw" → "he", "in" → "id", …).
QString canonicalLanguageCode(const QString &code);

// The translations of the locale's language; throws StateError for a language other than
// German, English, French or Chinese.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);
// The translations of a locale whose language has some (German, English, French, Chinese),
// English for any other: for texts that follow a language of their own (the display
// locale, the system's, a chosen output language) rather than the interface's.
std::unique_ptr<AppLocalizations> localizationsOrEnglish(const QLocale &locale);

// One source of localised resources that a window's scope loads for its locale.
class LocalizationsDelegate {
public:
    virtual ~LocalizationsDelegate() = default;
    virtual bool isSupported(const QLocale &locale) const = 0;
    // Loads synchronously into the scope.
    virtual void load(const QLocale &locale, LocalizationScope &scope) const = 0;
    virtual bool shouldReload(const LocalizationsDelegate &previous) const = 0;
};

class AppLocalizationsDelegate final : public LocalizationsDelegate {
public:
    bool isSupported(const QLocale &locale) const override;
    void load(const QLocale &locale, LocalizationScope &scope) const override;
    bool shouldReload(const LocalizationsDelegate &) const override { return false; }
};

namespace AppLocalizationsDelegates {
const AppLocalizationsDelegate &delegate();
// The app's delegate first, then Qt's: the texts of its standard controls and the text
// direction of the locale.
const QList<const LocalizationsDelegate *> &localizationsDelegates();
} // namespace AppLocalizationsDelegates

} // namespace zd
