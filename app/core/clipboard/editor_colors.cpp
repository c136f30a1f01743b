/*
 * Names palette colours in the user's language, keeps an editor's recent and last-used colours,
 * and turns hex strings into QColor values. buildColorRow yields hex without "#", the same form as
 * the defaults in EditorColorState. The three hex parsers each prepare a digit string in their own
 * way and pass it to argb, which reads it as AARRGGBB; they differ in which lengths they accept
 * and in the colour returned on failure. The ink and selection colours are built on
 * editorColorFromHex.
 */
#include "core/clipboard/editor_colors.h"

#include "theme/colors.h"

namespace zd {

QString colorLabelFor(const QString &key, const QString &localeName) {
    struct L {
        const char *key, *en, *zh, *de;
    };
    static const L labels[] = {
        {"yellow", "Yellow", "黄色", "Gelb"},       {"gold", "Gold", "金色", "Gold"},
        {"green", "Green", "绿色", "Grün"},         {"pink", "Pink", "粉色", "Pink"},
        {"blue", "Blue", "蓝色", "Blau"},           {"orange", "Orange", "橙色", "Orange"},
        {"purple", "Purple", "紫色", "Lila"},       {"red", "Red", "红色", "Rot"},
        {"gray", "Gray", "灰色", "Grau"},           {"black", "Black", "黑色", "Schwarz"},
        {"peach", "Peach", "蜜桃", "Pfirsich"},     {"rose", "Rose", "玫红", "Rosé"},
        {"magenta", "Magenta", "洋红", "Magenta"},  {"lavender", "Lavender", "薰衣草", "Lavendel"},
        {"cyan", "Cyan", "青色", "Cyan"},           {"teal", "Teal", "蓝绿", "Petrol"},
        {"lime", "Lime", "黄绿", "Limette"},        {"crimson", "Crimson", "深红", "Karmesin"},
        {"amber", "Amber", "琥珀", "Bernstein"},    {"brown", "Brown", "棕色", "Braun"},
        {"indigo", "Turquoise", "松石绿", "Türkis"}, {"violet", "Violet", "紫罗兰", "Violett"},
    };
    // Only the first two letters count, so "de_AT" gives "de"; a language other than zh or de, or
    // an empty name, gets the English label.
    const QString lang = localeName.left(2).toLower();
    for (const L &l : labels)
        if (key == QLatin1String(l.key))
            return QString::fromUtf8(lang == QLatin1String("zh") ? l.zh : lang == QLatin1String("de") ? l.de : l.en);
    return key;
}

std::vector<std::pair<QString, QString>> buildColorRow(const ColorPalette &palette, const QStringList &keys,
                                                       const QString &localeName) {
    std::vector<std::pair<QString, QString>> out;
    for (const QString &k : keys)
        for (const auto &[key, hex] : palette)
            if (k == key) {
                // mid(1) drops the leading "#" of the palette value, and the break below makes the
                // first entry win if a key occurs twice in the palette.
                out.emplace_back(hex.mid(1), colorLabelFor(k, localeName));
                break;
            }
    return out;
}

void EditorColorState::pushRecentColor(QStringList &list, const QString &hex) {
    // Removing first moves a reused colour to the front instead of listing it twice: pushing B
    // onto A, B, C gives B, A, C, and then D gives D, B, A. The match is case-sensitive.
    list.removeAll(hex);
    list.prepend(hex);
    while (list.size() > 3)
        list.removeLast();
}

QString EditorColorState::takeLastTextColor() {
    const QString hex = lastTextColorHex.value_or(QStringLiteral("F44336"));
    lastTextColorHex = hex;
    pushRecentColor(recentTextColorHexes, hex);
    return hex;
}

QString EditorColorState::takeLastHighlight() {
    const QString hex = lastHighlightHex.value_or(QStringLiteral("FFEB3B"));
    lastHighlightHex = hex;
    pushRecentColor(recentHighlightHexes, hex);
    return hex;
}

namespace {
std::optional<QColor> argb(const QString &digits) {
    bool ok = false;
    const quint64 v = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty())
        return std::nullopt;
    // The mask keeps the low 32 bits of longer input. Short input leaves the alpha byte zero:
    // "FFF" becomes 0x00000FFF, fully transparent.
    return QColor::fromRgba(QRgb(v & 0xFFFFFFFFu));
}
} // namespace

QColor editorColorFromHex(const QString &hex, const QColor &fallback) {
    if (hex.isEmpty())
        return fallback;
    QString h = hex.startsWith(QLatin1Char('#')) ? hex.mid(1) : hex;
    if (h.size() == 6)
        h = QStringLiteral("FF") + h;
    else if (h.size() != 8)
        h = QStringLiteral("FFFFFFFF");
    return argb(h).value_or(fallback);
}

QColor colorFromHex(const QString &hex) {
    const QColor white = QColor::fromRgba(0xFFFFFFFFu);
    if (hex.isEmpty())
        return white;
    QString h = hex.trimmed();
    h.remove(QLatin1Char('#'));
    if (h.size() == 6)
        h = QStringLiteral("FF") + h;
    return argb(h).value_or(white);
}

QColor parseHexColor(const QString &hex) {
    QString h = hex.trimmed();
    if (!h.startsWith(QLatin1Char('#')))
        h.prepend(QLatin1Char('#'));
    // The length of 7 includes the "#", so the alpha goes in at index 1: "#112233" becomes
    // "#FF112233".
    if (h.size() == 7)
        h.insert(1, QStringLiteral("FF"));
    return argb(h.mid(1)).value_or(QColor::fromRgba(0xFF000000u));
}

QColor inkColorFor(const QString &paperHex) {
    return getHighContrastInkColor(editorColorFromHex(paperHex, QColor(Qt::white)));
}

QColor selectionColorFor(const QString &paperHex, const QString &inkHex) {
    const QColor paper = colorOfHex(paperHex);
    QColor c = editorColorFromHex(inkHex, inkColorFor(paperHex));
    // This replaces any alpha the ink carried; dark paper gets the stronger tint.
    c.setAlphaF(isLightColor(paper) ? 0.24f : 0.40f);
    return c;
}

} // namespace zd
