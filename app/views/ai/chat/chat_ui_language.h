#pragma once
// The interface language the chat's templates and dates follow: English (also while no
// translations are loaded), German, Chinese or French.
#include <QString>

namespace zd {

enum class ChatUiLanguage { english, german, chinese, french };

ChatUiLanguage chatUiLanguage();
bool chatUiChinese();

} // namespace zd
