#pragma once
// The translations the graph screens read: the interface's, or those of the language code a
// screen was given (German, Chinese or French; English for any other).
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

#include <QLocale>
#include <QString>

#include <memory>

namespace zd {

class GraphTexts {
public:
    explicit GraphTexts(const QString &languageCode) {
        if (languageCode.isEmpty())
            return;
        const QString language = languageCode.left(2);
        const bool offered = language == QLatin1String("zh") || language == QLatin1String("de") || language == QLatin1String("fr");
        m_own = lookupAppLocalizations(QLocale(offered ? language : QStringLiteral("en")));
    }
    const AppLocalizations *operator->() const { return m_own ? m_own.get() : &S::current(); }
    const AppLocalizations &operator*() const { return *operator->(); }

private:
    std::unique_ptr<AppLocalizations> m_own;
};

} // namespace zd
