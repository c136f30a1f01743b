#pragma once
// The interface language of the chat's own texts: English (also for French and while no
// translations are loaded), German or Chinese, with French forms where a text has one.
#include <QString>

namespace zd {

enum class ChatUiLanguage { english, german, chinese, french };

ChatUiLanguage chatUiLanguage();
QString chatUiText(const char16_t *english, const char16_t *chinese, const char16_t *german);
QString chatUiTextFr(const char16_t *english, const char16_t *chinese, const char16_t *german, const char16_t *french);
bool chatUiChinese();

} // namespace zd
