#pragma once
// Loads the font families that come with the application, one after another.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <vector>

namespace zd {

struct FontAsset {
    QString family;
    QString asset; // "assets/fonts/NotoSans-Regular.ttf"
};

const std::vector<FontAsset> &bundledFontAssets();

// The file behind an asset: the application's assets folder (next to the program or
// $ZD_ASSETS_DIR), else the system's copy of the same font. Empty when none exists.
QString resolveFontAsset(const QString &asset);

// Registers each font; a font that fails to load is skipped. Answers the families that
// were registered, in load order.
QCoro::Task<QStringList> warmUpFonts();

} // namespace zd
