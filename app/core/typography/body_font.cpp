#include "core/typography/body_font.h"

#include <QFont>

#include <mutex>

namespace zd {

namespace {

const QStringList &sansList() {
    static const QStringList list{kBodySansFamily};
    return list;
}

const QStringList &latinList() {
    static const QStringList list{kBodyLatinFamily, kBodySansFamily};
    return list;
}

const folivane::QxQuotePolicy kNotProportional{false, std::nullopt};
const folivane::QxQuotePolicy kProportional{true, std::nullopt};

folivane::QxQuotePolicy proportionalWithCjk() { return {true, kBodySansFamily}; }

} // namespace

bool qxIsDefaultBodyFontFamily(const std::optional<QString> &family) {
    if (!family) return true;
    const QString trimmed = family->trimmed();
    return trimmed.isEmpty() || trimmed == QStringLiteral("系统默认") || trimmed == QStringLiteral("System Default") ||
           trimmed == QStringLiteral("Systemstandard");
}

const QStringList &qxBodyFontFallbackFor(std::optional<int> level, const std::optional<QString> &family) {
    return qxIsDefaultBodyFontFamily(family) && level && *level >= 2 ? latinList() : sansList();
}

QString qxBodyFontFamilyFor(std::optional<int> level, const std::optional<QString> &family) {
    if (!qxIsDefaultBodyFontFamily(family)) return *family;
    return qxBodyFontFallbackFor(level, family).first();
}

folivane::QxQuotePolicy qxQuotePolicyFor(std::optional<int> level, const std::optional<QString> &family) {
    if (!level || *level < 1) return kNotProportional;
    if (&qxBodyFontFallbackFor(level, family) == &latinList()) return proportionalWithCjk();
    return kProportional;
}

folivane::QxQuotePolicy qxQuotePolicyForStyle(const std::optional<folivane::TextStyle> &style) {
    if (style && style->fontFamilyFallback && !style->fontFamilyFallback->isEmpty() &&
        style->fontFamilyFallback->first() == kBodyLatinFamily)
        return proportionalWithCjk();
    return kProportional;
}

void qxRegisterBodyFontFamilies() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Debian's Noto packages: the CJK face carries Latin glyphs too, so the Sans family
        // sets mixed text in one face; the Latin family is the plain Latin Noto face.
        QFont::insertSubstitutions(kBodySansFamily, {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                                     QStringLiteral("Noto Sans")});
        QFont::insertSubstitution(kBodyLatinFamily, QStringLiteral("Noto Sans"));
    });
}

} // namespace zd
