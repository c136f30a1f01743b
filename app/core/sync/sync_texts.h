#pragma once
// The translations the sync engine's texts come from: those of the application's language
// (the default locale; German or Chinese, else English).
#include "l10n/app_localizations.h"

#include <QLocale>

#include <memory>

namespace zd::sync {

inline std::unique_ptr<AppLocalizations> texts() {
    const QLocale::Language language = QLocale().language();
    return lookupAppLocalizations(language == QLocale::German || language == QLocale::Chinese ? QLocale()
                                                                                              : QLocale(QLocale::English));
}

} // namespace zd::sync
