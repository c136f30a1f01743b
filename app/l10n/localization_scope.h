#pragma once
// How a window chooses its interface language and holds the translations loaded for it.
// The window's root owns one LocalizationScope; on every build it resolves the requested
// locale against the offered ones, loads the delegates when the chosen locale changed and
// stores the app's translations in `S::current`, which every view then reads.
#include "l10n/app_localizations.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTranslator;

namespace zd {

// A locale asked for by a setting or the build: a language code and maybe a country.
struct RequestedLocale {
    QString languageCode;
    std::optional<QString> countryCode;
    bool operator==(const RequestedLocale &) const = default;
};

// The language setting read as a requested locale: "system" or empty asks for none; a
// value with "_" is language "_" country; anything else is a language code.
std::optional<RequestedLocale> requestedLocaleFromSetting(const QString &setting);
RequestedLocale requestedLocaleOf(const QLocale &locale);

// The locale resolution every window installs: the first offered locale with the requested
// language (deprecated codes replaced on both sides); else the first offered locale.
QLocale resolveAppLocale(const std::optional<RequestedLocale> &requested, const QList<QLocale> &offered);

class LocalizationScope : public QObject {
    Q_OBJECT
public:
    // The scope of the window whose root is `root` (it becomes the scope's parent).
    explicit LocalizationScope(QObject *root);
    ~LocalizationScope() override;

    // The scope at or above `context` (its own child or an ancestor's); null without one.
    static const LocalizationScope *nearest(const QObject *context);

    // Chooses the window's locale for `requested` (the device's first preferred locale when
    // none) among `S::supportedLocales` and loads the delegates that support it when it
    // differs from the locale loaded last. Answers the chosen locale.
    QLocale resolveAndLoad(const std::optional<RequestedLocale> &requested);
    // Loads the delegates for `locale` (no resolution).
    void load(const QLocale &locale);

    std::optional<QLocale> locale() const { return m_locale; }
    std::shared_ptr<const AppLocalizations> appLocalizations() const { return m_app; }
    Qt::LayoutDirection textDirection() const { return m_direction; }
    const QTranslator *controlTranslator() const { return m_controls.get(); }

    // Filled by the delegates.
    void setAppLocalizations(std::shared_ptr<const AppLocalizations> app) { m_app = std::move(app); }
    void setTextDirection(Qt::LayoutDirection direction) { m_direction = direction; }
    void setControlTranslator(std::unique_ptr<QTranslator> translator);

    // The device's first preferred locale (tests replace it).
    static void setDeviceLocaleForTesting(std::optional<QLocale> locale);

signals:
    void loaded(const QLocale &locale);

private:
    std::optional<QLocale> m_locale;
    std::shared_ptr<const AppLocalizations> m_app;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    std::unique_ptr<QTranslator> m_controls;
};

// The current translations of this program instance (one per window process).
namespace S {
// English while nothing has been stored yet (the early read is logged once).
const AppLocalizations &current();
bool hasCurrent();
// Stores the translations of `context`'s scope; without any, keeps the old ones and logs.
void init(const QObject *context);
// The offered locales: those of AppLocalizations::supportedLocales whose language is a
// shipped interface language ("en", "de", "zh").
const QList<QLocale> &supportedLocales();
// Forgets the current translations (tests).
void resetForTesting();
} // namespace S

} // namespace zd
