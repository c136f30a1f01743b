/*
 * Looks up command texts by key, turning away keys outside the command set before textOfKey is
 * asked, so other interface texts never pass for command labels.
 */
#include "core/commands/command_labels.h"

#include "l10n/localization_scope.h"

namespace zd {

std::optional<QString> commandLabel(const AppLocalizations &l10n, QStringView key) {
    const bool commandKey = key.startsWith(u"cmd_") || key == u"menu_note_style" || key == u"menu_kind_style";
    if (!commandKey)
        return std::nullopt;
    return textOfKey(l10n, key);
}

QString commandLabelOrKey(QStringView key) {
    if (std::optional<QString> text = commandLabel(S::current(), key))
        return *text;
    return key.toString();
}

} // namespace zd
