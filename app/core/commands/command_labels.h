#pragma once
// The texts of the commands' label and description keys in a language.
#include <QString>
#include <QStringView>

#include <optional>

namespace zd {

class AppLocalizations;

// The text of a command label or description key ("cmd_…", and the two note style labels)
// in the language of `l10n`; none for any other key.
std::optional<QString> commandLabel(const AppLocalizations &l10n, QStringView key);
// The label as the palette and the cheat sheet show it: the current language's text, or the
// key itself when it has none.
QString commandLabelOrKey(QStringView key);

} // namespace zd
