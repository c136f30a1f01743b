/*
 * Finds a file for each listed font and registers it with Qt's font database, one font per turn of
 * the event loop. warmUpFonts walks the asset table, has resolveFontAsset turn each entry into a
 * path, and collects the families whose file Qt accepted. The path search tries the assets folders
 * first and falls back on fixed system paths keyed by bare file name.
 */
#include "main/startup/font_warmup.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

namespace zd {

namespace {

// Where Debian's font packages put the same families.
const QHash<QString, QStringList> &systemCopies() {
    static const QHash<QString, QStringList> copies = {
        {QStringLiteral("NotoSans-Regular.ttf"), {QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf")}},
        {QStringLiteral("NotoSansSC-Regular.ttf"),
         {QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
          QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansSC-Regular.ttf")}},
        {QStringLiteral("NotoEmoji-Regular.ttf"),
         {QStringLiteral("/usr/share/fonts/truetype/noto/NotoEmoji-Regular.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")}},
    };
    return copies;
}

} // namespace

const std::vector<FontAsset> &bundledFontAssets() {
    static const std::vector<FontAsset> assets = {
        {QStringLiteral("Noto Sans"), QStringLiteral("assets/fonts/NotoSans-Regular.ttf")},
        {QStringLiteral("Noto Sans SC"), QStringLiteral("assets/fonts/NotoSansSC-Regular.ttf")},
        {QStringLiteral("Noto Emoji"), QStringLiteral("assets/fonts/NotoEmoji-Regular.ttf")},
    };
    return assets;
}

QString resolveFontAsset(const QString &asset) {
    QStringList roots;
    if (const QString env = qEnvironmentVariable("ZD_ASSETS_DIR"); !env.isEmpty())
        roots << env;
    // applicationDirPath needs the application object; without one, only ZD_ASSETS_DIR and the
    // system copies are searched.
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() << QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    // The prefix is cut here and put back for each root, so "assets/fonts/X.ttf" and "fonts/X.ttf"
    // both become <root>/assets/fonts/X.ttf.
    const QString relative = asset.startsWith(QLatin1String("assets/")) ? asset.mid(7) : asset;
    for (const QString &root : roots) {
        const QString candidate = QDir(root).filePath(QStringLiteral("assets/") + relative);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // A file name missing from the table yields an empty list, so the loop is skipped and the
    // answer is empty.
    for (const QString &copy : systemCopies().value(QFileInfo(asset).fileName())) {
        if (QFileInfo(copy).isFile())
            return copy;
    }
    return {};
}

QCoro::Task<QStringList> warmUpFonts() {
    QStringList loaded;
    for (const FontAsset &font : bundledFontAssets()) {
        const QString path = resolveFontAsset(font.asset);
        if (path.isEmpty())
            continue;
        // Between two fonts the event loop runs, so drawing goes on while they load.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // addApplicationFont answers -1 on failure and an id from 0 upwards otherwise, so 0 counts
        // as loaded.
        if (QFileInfo(path).isReadable() && QFontDatabase::addApplicationFont(path) >= 0)
            loaded << font.family;
    }
    co_return loaded;
}

} // namespace zd
