#pragma once
// Night paper: light note papers shown as a dark paper of the same hue in a dark theme.
#include "core/settings/app_settings.h"

#include <QString>

namespace zd {

// The dark paper paired with a paper colour: its hue at tone 15 with little chroma;
// a paper that is already dark stays as it is. Upper-case "#RRGGBB".
QString pairedDarkPaperHex(const QString &paperHex);
// A copy of the settings showing the paired dark paper and a font colour readable on it.
AppSettings nightDisplaySettings(const AppSettings &settings);

} // namespace zd
