#pragma once
// The agenda's texts in the interface language (English for one the app has none for).
#include "l10n/app_localizations.h"
#include "l10n/localizations_lookup.h"
#include "utils/date_display.h"

#include <QLocale>
#include <memory>

namespace zd {

inline std::unique_ptr<AppLocalizations> agendaL10n() { return localizationsOrEnglish(QLocale(displayLocale())); }

} // namespace zd
