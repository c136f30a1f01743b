#pragma once
// The colour row of the section menus (a card's colour, a connector's colour): one menu row of
// the sixteen palette dots and the no-colour dot, eight to a line, the present colour marked.
// A tap on a dot closes the menu with that dot's value.
#include "ui/common/frosted_menu.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace zd {

// `current` is compared ignoring letter case; none marks the no-colour dot. A palette dot
// answers `valueOf` of its colour text ("#RRGGBB"), the no-colour dot `noColour`.
FrostedMenuEntry sectionColourRow(const std::optional<QString> &current, std::function<QVariant(const QString &)> valueOf,
                                  QVariant noColour);

} // namespace zd
