/*
 * Builds font family lists in which Qt takes glyphs missing from an earlier family from a later
 * one. Both functions work on a copy of the base font, so its size and weight carry over.
 */
#include "views/ai/chat/chat_fonts.h"

namespace zd {

const QStringList &chatCjkFallbackFamilies() {
    static const QStringList families{QStringLiteral("Microsoft YaHei UI"), QStringLiteral("PingFang SC"),
                                      QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans JP"),
                                      QStringLiteral("Noto Sans KR")};
    return families;
}

QFont chatMessageFont(const QFont &base) {
    QFont f = base;
    // A font without a family list contributes its single family name, keeping the body face ahead
    // of the fallbacks.
    QStringList families = base.families().isEmpty() ? QStringList{base.family()} : base.families();
    for (const QString &family : chatCjkFallbackFamilies())
        if (!families.contains(family))
            families << family;
    f.setFamilies(families);
    return f;
}

QFont chatCodeFont(const QFont &base) {
    QFont f = base;
    QStringList families{QStringLiteral("monospace")};
    families << chatCjkFallbackFamilies();
    f.setFamilies(families);
    // Steers font matching to a fixed-width face where no family is called "monospace".
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

} // namespace zd
