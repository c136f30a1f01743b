#pragma once
// Fonts of the chat's message texts: the body face with the CJK fallbacks named so that
// Chinese, Japanese and Korean text renders everywhere, and the code face.
#include <QFont>
#include <QStringList>

namespace zd {

// "Microsoft YaHei UI", "PingFang SC", "Noto Sans SC", "Noto Sans JP", "Noto Sans KR".
const QStringList &chatCjkFallbackFamilies();
// The font with its family followed by the CJK fallbacks.
QFont chatMessageFont(const QFont &base);
// "monospace", then the CJK fallbacks, at the base font's size.
QFont chatCodeFont(const QFont &base);

} // namespace zd
