/*
 * Maps the locale of the loaded translations to a chat language, with English for codes that have
 * no case.
 */
#include "views/ai/chat/chat_ui_language.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace zd {

ChatUiLanguage chatUiLanguage() {
    if (!S::hasCurrent())
        return ChatUiLanguage::english;
    const QString name = S::current().localeName;
    // Cutting at both separators turns "de_AT" and "de-AT" alike into "de" before the code is made
    // canonical.
    const QString code = canonicalLanguageCode(name.section(u'_', 0, 0).section(u'-', 0, 0).toLower());
    if (code == QLatin1String("zh"))
        return ChatUiLanguage::chinese;
    if (code == QLatin1String("de"))
        return ChatUiLanguage::german;
    if (code == QLatin1String("fr"))
        return ChatUiLanguage::french;
    return ChatUiLanguage::english;
}

bool chatUiChinese() { return chatUiLanguage() == ChatUiLanguage::chinese; }

} // namespace zd
