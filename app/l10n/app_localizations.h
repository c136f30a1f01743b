#pragma once
// The translations object of the interface: one class per language, made for a locale by
// `lookupAppLocalizations`, and the delegate through which a window's localisation scope
// loads it. Every key is an operation that answers its constant text.
#include <QList>
#include <QLocale>
#include <QString>

#include <memory>

namespace zd {

class LocalizationScope;

class AppLocalizations {
public:
    explicit AppLocalizations(QString localeName) : localeName(std::move(localeName)) {}
    virtual ~AppLocalizations() = default;

    const QString localeName;

    virtual QString settings_title() const = 0;
    virtual QString settings_language() const = 0;
    virtual QString settings_section_sync() const = 0;
    virtual QString lang_system() const = 0;
    virtual QString btn_save() const = 0;
    virtual QString btn_close() const = 0;

    // English, German, French, Chinese (language codes alone).
    static const QList<QLocale> &supportedLocales();
    // The loaded object of the nearest localisation scope at or above `context`; null when
    // there is none or it loaded none.
    static std::shared_ptr<const AppLocalizations> of(const QObject *context);
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    using AppLocalizations::AppLocalizations;
    QString settings_title() const override;
    QString settings_language() const override;
    QString settings_section_sync() const override;
    QString lang_system() const override;
    QString btn_save() const override;
    QString btn_close() const override;
};

class AppLocalizationsDe final : public AppLocalizations {
public:
    using AppLocalizations::AppLocalizations;
    QString settings_title() const override;
    QString settings_language() const override;
    QString settings_section_sync() const override;
    QString lang_system() const override;
    QString btn_save() const override;
    QString btn_close() const override;
};

// Built but not offered: English texts with a handful of French ones.
class AppLocalizationsFr final : public AppLocalizations {
public:
    using AppLocalizations::AppLocalizations;
    QString settings_title() const override;
    QString settings_language() const override;
    QString settings_section_sync() const override;
    QString lang_system() const override;
    QString btn_save() const override;
    QString btn_close() const override;
};

class AppLocalizationsZh final : public AppLocalizations {
public:
    using AppLocalizations::AppLocalizations;
    QString settings_title() const override;
    QString settings_language() const override;
    QString settings_section_sync() const override;
    QString lang_system() const override;
    QString btn_save() const override;
    QString btn_close() const override;
};

// The language code with deprecated codes replaced ("iw" → "he", "in" → "id", …).
QString canonicalLanguageCode(const QString &code);

// The translations of the locale's language; throws StateError for a language other than
// German, English, French or Chinese.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);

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
