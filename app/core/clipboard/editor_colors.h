#pragma once
// The rich editor's colour palettes (highlight and text colour), their labels, the recent
// colour lists and the hex colour parsers of its floating views.
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

// The palettes are those of the inline styles (textColorPalette, highlightColorPalette):
// (key, "#RRGGBB") pairs, the warm column first.
using ColorPalette = std::vector<std::pair<QString, QString>>;

QString colorLabelFor(const QString &key, const QString &localeName);
// (hex without "#", label) for each key found in the palette, in the keys' order.
std::vector<std::pair<QString, QString>> buildColorRow(const ColorPalette &palette, const QStringList &keys,
                                                       const QString &localeName);

// The recent colours and last-used colours of one editor.
struct EditorColorState {
    std::optional<QString> lastHighlightHex;
    std::optional<QString> lastTextColorHex;
    QStringList recentHighlightHexes;
    QStringList recentTextColorHexes;
    static void pushRecentColor(QStringList &list, const QString &hex);
    // The colour the last-used commands apply: the last one, else the default; it is
    // remembered and pushed into the recent list.
    QString takeLastTextColor();
    QString takeLastHighlight();
};

// Editor form: empty gives the fallback; "#" dropped; 6 digits opaque; 8 digits AARRGGBB;
// other lengths opaque white; unparsable digits give the fallback.
QColor editorColorFromHex(const QString &hex, const QColor &fallback);
// Image-view form: empty or unparsable gives opaque white; every "#" removed.
QColor colorFromHex(const QString &hex);
// Body-text form: "#" added when missing; 6 digits opaque; digits as they stand otherwise;
// unparsable gives opaque black.
QColor parseHexColor(const QString &hex);
// The ink that contrasts with a paper colour (white paper when none).
QColor inkColorFor(const QString &paperHex);
QColor selectionColorFor(const QString &paperHex, const QString &inkHex);

} // namespace zd
