#pragma once
// The interface languages the application ships and the language AI answers are wanted
// in, derived from the settings' interface locale.
#include "core/settings/app_settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace zd {

struct AppLanguage {
    const char *code;
    const char *nativeName;
    const char *englishName;
    bool shipped;
};

// The shipped interface languages, in this order; French is defined but not shipped.
inline constexpr std::array<AppLanguage, 3> kShippedAppLanguages{{
    {"en", "English", "English", true},
    {"zh", "中文", "Chinese", true},
    {"de", "Deutsch", "German", true},
}};
inline constexpr AppLanguage kFrenchAppLanguage{"fr", "Français", "French", false};

// The language part of a code or locale name ("zh_Hans_CN" → "zh"), lower case; the
// deprecated codes "iw", "in" and "ji" become "he", "id" and "yi".
QString languagePart(const QString &code);
// The first of the locales whose language the application ships, else "en".
QString firstShippedLocale(const QStringList &locales);
// The language code AI answers are wanted in: the interface locale of the settings, or
// the system's language for "system" or empty; "en" for a language not shipped.
QString effectiveAiReplyLanguageCode(const AppSettings &settings);
// "zh" when that language is Chinese, else "en".
QString effectiveAiLanguageCode(const AppSettings &settings);
// The English name of the reply language; none for Chinese and English.
std::optional<QString> aiReplyLanguageName(const AppSettings &settings);
// "zh", "en" or another shipped language part of a code; "en" for the rest.
QString aiOutputLanguageCode(const QString &code);
// The English name of a code's shipped language; none for Chinese, English and others.
std::optional<QString> aiOutputLanguageName(const QString &code);

} // namespace zd
