/*
 * Loads and keeps the fonts the PDF export writes with, and chooses a full set of faces for a
 * document. initialize comes first and runs once: it makes the three standard faces, then loads
 * the Latin, CJK and emoji assets that later serve as fallbacks. A family name is tried against
 * the bundled and CJK fonts before the system finder is asked, and files are read on a worker
 * thread while the coroutine waits. Loaded fonts stay in m_fonts under their path, so a later
 * request gets the same object, which matters because fonts are compared by identity. buildFontSet
 * sits on top and replaces a family it cannot find, face by face.
 */
#include "export/typography/pdf_font_cache.h"

#include "core/channel/distribution_channel.h"
#include "core/typography/font_folders.h"
#include "export/typography/pdf_font_metrics.h"
#include "export/typography/pdf_sfnt.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace zd {

namespace {

const QString kInterRegular = QStringLiteral("assets/fonts/Inter-Regular.ttf");

struct AssetFont {
    const char *name;
    const char *path;
};
// The regular CJK face must stay ahead of the bold one: loadAssetFonts goes through the list in
// order and gives a failed bold the regular face it already has.
constexpr AssetFont kAssetFonts[] = {
    {"NotoSansSC-Regular", "assets/fonts/NotoSansSC-Regular.ttf"},
    {"NotoSansSC-Bold", "assets/fonts/NotoSansSC-Bold.ttf"},
    {"NotoEmoji-Regular", "assets/fonts/NotoEmoji-Regular.ttf"},
    {"NotoSans-Regular", "assets/fonts/NotoSans-Regular.ttf"},
};

// Where each asset comes from on a Debian system: a file, and for a collection the family of
// the face to take.
struct AssetSource {
    const char *fileName;
    const char *systemFile;
    const char *collectionFamily;
};
constexpr AssetSource kAssetSources[] = {
    {"NotoSansSC-Regular.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
    {"NotoSansSC-Bold.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK SC"},
    {"NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", nullptr},
    // Noto's colour emoji are bitmaps; Symbola has outlines for them.
    {"NotoEmoji-Regular.ttf", "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", nullptr},
    {"Inter-Regular.ttf", "/usr/share/fonts/opentype/inter/Inter-Regular.otf", nullptr},
    {"Inter-Bold.ttf", "/usr/share/fonts/opentype/inter/Inter-Bold.otf", nullptr},
    {"Inter-Italic.ttf", "/usr/share/fonts/opentype/inter/Inter-Italic.otf", nullptr},
    {"Inter-BoldItalic.ttf", "/usr/share/fonts/opentype/inter/Inter-BoldItalic.otf", nullptr},
};

// A missing, unopenable or empty file all give no value. Only the failed open is logged, since
// readPdfFontAsset tries several paths and expects some to be absent.
std::optional<QByteArray> readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[PdfFontCache] Cannot open" << path << ":" << file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// Face index of the family inside a collection, or none.
std::optional<int> faceOfFamily(const QByteArray &bytes, const QString &family) {
    // A file without the collection tag is a single font, so face 0 is taken and its family name
    // is not checked.
    if (!bytes.startsWith("ttcf")) return 0;
    const SfntParser header(bytes, 0);
    // The face count sits at byte 8, after the tag and the version. A header too short to hold it
    // counts as 0 faces, hence no match.
    const auto count = header.u32(8).value_or(0);
    // The cap of 64 bounds the work whatever count the file states.
    for (uint32_t i = 0; i < count && i < 64; ++i)
        if (SfntParser(bytes, int(i)).familyName() == family) return int(i);
    return std::nullopt;
}

// Both parameters are taken by value and moved into the closure, so the worker owns what it reads
// from. References could dangle once the coroutine is suspended.
QCoro::Task<std::optional<PdfFontFile>> readOnWorker(PdfFontAssetReader reader, QString path) {
    auto read = [reader = std::move(reader), path = std::move(path)] { return reader(path); };
    QFuture<std::optional<PdfFontFile>> future = QtConcurrent::run(std::move(read));
    co_return co_await future;
}

const QRegularExpression &cjkNotoPattern() {
    // The two-letter tags count only as whole words: "noto sans sc" matches, "noto sans script"
    // does not. The pattern is case-sensitive, so the text must already be in lower case.
    static const QRegularExpression re(QStringLiteral(R"((\bsc\b|\btc\b|\bjp\b|\bkr\b|cjk|sanssc|serifsc))"));
    return re;
}

} // namespace

std::optional<PdfFontFile> readPdfFontAsset(const QString &assetPath) {
    const QString fileName = QFileInfo(assetPath).fileName();
    if (fileName.isEmpty()) return std::nullopt;
    for (const QString &folder : appFontFolderCandidates("ZD_PDF_FONTS_DIR")) {
        // The application's font folders come before the system files, and in each the "pdf"
        // subfolder comes before the folder itself. A file found here is taken at face 0.
        for (const QString &dir : {folder + QStringLiteral("/pdf"), folder}) {
            if (auto bytes = readWholeFile(dir + QLatin1Char('/') + fileName)) return PdfFontFile{*bytes, 0};
        }
    }
    for (const auto &source : kAssetSources) {
        if (fileName != QLatin1String(source.fileName)) continue;
        auto bytes = readWholeFile(QString::fromLatin1(source.systemFile));
        if (!bytes) return std::nullopt;
        int face = 0;
        if (source.collectionFamily) {
            // A collection that lacks the wanted family counts as a missing asset; taking face 0
            // instead could bring in a different family.
            const auto found = faceOfFamily(*bytes, QString::fromLatin1(source.collectionFamily));
            if (!found) return std::nullopt;
            face = *found;
        }
        return PdfFontFile{*bytes, face};
    }
    return std::nullopt;
}

bool PdfFontCache::defaultShipsLatinFont() { return kChannelConfig().interFontEnabled; }

PdfFontCache::PdfFontCache(PdfFontAssetReader assets, PdfSystemFontFinder systemFonts, bool shipsLatinFont)
    : m_assets(std::move(assets)), m_systemFonts(std::move(systemFonts)), m_shipsLatinFont(shipsLatinFont) {}

QCoro::Task<void> PdfFontCache::initialize() {
    // A second call throws before it changes anything, because new objects would no longer be
    // identical to the fonts already handed out.
    if (m_defaultSerif || m_defaultSans || m_defaultMono)
        throw std::logic_error("PdfFontCache: the default fonts are already initialised");
    // The standard faces are set before the assets are awaited, so they can stand in when an asset
    // fails to load.
    m_defaultSerif = std::make_shared<PdfStandardFont>(PdfStandardFont::Face::times);
    m_defaultSans = std::make_shared<PdfStandardFont>(PdfStandardFont::Face::helvetica);
    m_defaultMono = std::make_shared<PdfStandardFont>(PdfStandardFont::Face::courier);
    co_await loadAssetFonts();
}

QCoro::Task<void> PdfFontCache::loadAssetFonts() {
    for (const auto &asset : kAssetFonts) {
        const QString name = QString::fromLatin1(asset.name);
        const QString path = QString::fromLatin1(asset.path);
        PdfFontRef font;
        qDebug().noquote() << "[PdfFontCache] Loading " + name + " from assets...";
        // The try sits inside the loop so that one bad asset is logged and leaves its own font
        // null while the rest still load.
        try {
            const auto file = co_await readOnWorker(m_assets, path);
            if (!file) throw std::runtime_error("asset not found: " + path.toStdString());
            qDebug().noquote() << "[PdfFontCache] Loaded " + QString::number(file->bytes.size()) + " bytes";
            auto ttf = std::make_shared<const PdfTtfFont>(file->bytes, file->faceIndex);
            // Checked before the inserts, so that a later cache hit cannot return a font that
            // failed to parse.
            if (!parserOf(ttf)->isValid()) throw std::runtime_error("not a readable font file: " + path.toStdString());
            font = ttf;
            m_fonts.insert(name, font);
            // The second key, the path, lets loadFromAsset return this same object instead of
            // reading the file again.
            m_fonts.insert(path, font);
            qDebug().noquote() << "[PdfFontCache] " + name + " loaded successfully";
        } catch (const std::exception &e) {
            qWarning().noquote() << "[PdfFontCache] Failed to load " + name + ": " + QString::fromUtf8(e.what());
            font.reset();
        }
        // The last branch takes any other name as the Latin font, so an entry added to kAssetFonts
        // needs a branch of its own.
        if (name == QLatin1String("NotoSansSC-Regular")) m_cjkRegularFont = font;
        else if (name == QLatin1String("NotoSansSC-Bold")) m_cjkBoldFont = font ? font : m_cjkRegularFont;
        else if (name == QLatin1String("NotoEmoji-Regular")) m_emojiFont = font;
        else m_latinFont = font;
    }
    const auto flag = [](const PdfFontRef &f) { return f ? QStringLiteral("true") : QStringLiteral("false"); };
    qDebug().noquote() << "[PdfFontCache] Fonts status: Latin=" + flag(m_latinFont) + ", CJK regular=" +
                              flag(m_cjkRegularFont) + ", bold=" + flag(m_cjkBoldFont) + ", emoji=" + flag(m_emojiFont);
}

// Ends at Helvetica, which is set by initialize; before that the result can be null.
PdfFontRef PdfFontCache::cjkRegular() const { return m_cjkRegularFont ? m_cjkRegularFont : m_defaultSans; }

PdfFontRef PdfFontCache::cjkBold() const {
    if (m_cjkBoldFont) return m_cjkBoldFont;
    return cjkRegular();
}

QCoro::Task<PdfFontRef> PdfFontCache::loadFromAsset(QString assetPath) {
    // An unknown key gives a null reference and adds no entry. Failures below are not stored
    // either, so a later call tries the file again.
    if (const auto hit = m_fonts.value(assetPath)) co_return hit;
    try {
        const auto file = co_await readOnWorker(m_assets, assetPath);
        if (!file) co_return PdfFontRef{};
        auto font = std::make_shared<const PdfTtfFont>(file->bytes, file->faceIndex);
        if (!parserOf(font)->isValid()) {
            qWarning().noquote() << "[PdfFontCache] Not a readable font asset: " + assetPath;
            co_return PdfFontRef{};
        }
        m_fonts.insert(assetPath, font);
        co_return font;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PdfFontCache] Reading the asset " + assetPath + " failed: " + QString::fromUtf8(e.what());
        co_return PdfFontRef{};
    }
}

// Works like loadFromAsset but reads the given path directly, without the asset reader, and takes
// face 0, which in a collection is the first face.
QCoro::Task<PdfFontRef> PdfFontCache::loadFromFile(QString filePath) {
    if (const auto hit = m_fonts.value(filePath)) co_return hit;
    try {
        QFuture<std::optional<QByteArray>> future = QtConcurrent::run(readWholeFile, filePath);
        const auto bytes = co_await future;
        if (!bytes) co_return PdfFontRef{};
        auto font = std::make_shared<const PdfTtfFont>(*bytes, 0);
        if (!parserOf(font)->isValid()) {
            qWarning().noquote() << "[PdfFontCache] Not a readable font file: " + filePath;
            co_return PdfFontRef{};
        }
        m_fonts.insert(filePath, font);
        co_return font;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PdfFontCache] Reading the font file " + filePath + " failed: " + QString::fromUtf8(e.what());
        co_return PdfFontRef{};
    }
}

QCoro::Task<PdfFontRef> PdfFontCache::bundledLatin(FontVariant variant) {
    // A null result sends the callers on to their next choice: tryLoadFont to its later lookups,
    // buildFontSet to its stand-by faces.
    if (!m_shipsLatinFont) co_return PdfFontRef{};
    QString path = kInterRegular;
    // Both properties have to be tested together first, since a bold italic request also passes
    // each of the single tests.
    if (variant.isBold() && variant.isItalic()) path = QStringLiteral("assets/fonts/Inter-BoldItalic.ttf");
    else if (variant.isBold()) path = QStringLiteral("assets/fonts/Inter-Bold.ttf");
    else if (variant.isItalic()) path = QStringLiteral("assets/fonts/Inter-Italic.ttf");
    co_return co_await loadFromAsset(path);
}

bool PdfFontCache::isCjkFamily(const QString &family) {
    const QString key = family.trimmed().toLower();
    // "Noto" alone is not enough: "Noto Sans SC" counts as CJK, plain "Noto Sans" does not. The
    // words in the loop below suffice by themselves, wherever they occur in the name.
    if (key.contains(QLatin1String("noto")) && cjkNotoPattern().match(key).hasMatch()) return true;
    for (const char *word : {"cjk", "yahei", "simhei", "simsun", "pingfang"})
        if (key.contains(QLatin1String(word))) return true;
    return false;
}

QCoro::Task<PdfFontRef> PdfFontCache::tryLoadFont(QString family, FontVariant variant) {
    const QString key = family.trimmed().toLower();
    if (key == QLatin1String("daveruznoteslatin") || key == QLatin1String("inter")) {
        // If the bundled face is not available the search goes on, so an installed font of that
        // name can still be found.
        if (auto latin = co_await bundledLatin(variant)) co_return latin;
    }
    // The search ends here for CJK families: the system finder is not asked, and italic is ignored
    // because only a regular and a bold face are kept.
    if (isCjkFamily(family)) co_return variant.isBold() ? cjkBold() : cjkRegular();
    // Only the upright regular face is held as an asset, so bold or italic "Noto Sans" goes on to
    // the system finder.
    if (key == QLatin1String("noto sans") && variant == kRegularUpright && m_latinFont) co_return PdfFontRef(m_latinFont);  // a copy: returning the member itself moves it out
    if (!m_systemFonts) co_return PdfFontRef{};
    // The finder gives only a path; loadFromFile turns it into a font, or returns the one it
    // stored earlier for that path.
    const auto path = co_await m_systemFonts(family, variant);
    if (!path) co_return PdfFontRef{};
    co_return co_await loadFromFile(*path);
}

QCoro::Task<PdfFontSet> PdfFontCache::buildFontSet(QString bodyFamily, QString headingFamily, QString monoFamily) {
    PdfFontSet set;
    if (m_latinFont) set.fallbacks.append(m_latinFont);
    if (m_cjkRegularFont) set.fallbacks.append(m_cjkRegularFont);
    // The bold slot may hold the regular font after a failed load; the comparison keeps that font
    // from being listed twice.
    if (m_cjkBoldFont && m_cjkBoldFont != m_cjkRegularFont) set.fallbacks.append(m_cjkBoldFont);
    if (m_emojiFont) set.fallbacks.append(m_emojiFont);
    qDebug().noquote() << "[PdfFontCache] Building font set with " + QString::number(set.fallbacks.size()) +
                              " fallback fonts (Latin + CJK + Emoji)";

    // These end every search below: bold CJK, then regular CJK, then Helvetica. With the assets
    // missing, even bold requests get plain Helvetica.
    const PdfFontRef regularStandBy = m_cjkRegularFont ? m_cjkRegularFont : m_defaultSans;
    const PdfFontRef boldStandBy = m_cjkBoldFont ? m_cjkBoldFont : regularStandBy;

    // Tries the family, then the bundled Latin font in the same variant, then the stand-by for the
    // weight. Capturing by reference works because each call is awaited before this function goes
    // on, so its locals outlive the inner coroutine.
    const auto face = [&](QString family, FontVariant variant) -> QCoro::Task<PdfFontRef> {
        if (auto found = co_await tryLoadFont(family, variant)) co_return found;
        if (auto latin = co_await bundledLatin(variant)) co_return latin;
        co_return variant.isBold() ? boldStandBy : regularStandBy;
    };
    set.bodyRegular = co_await face(bodyFamily, kRegularUpright);
    set.bodyBold = co_await face(bodyFamily, kBoldUpright);
    set.bodyItalic = co_await face(bodyFamily, kRegularItalic);
    set.bodyBoldItalic = co_await face(bodyFamily, kBoldItalic);
    set.headingRegular = co_await face(headingFamily, kRegularUpright);
    set.headingBold = co_await face(headingFamily, kBoldUpright);
    // The mono faces do not go through the lambda, so the bundled Latin font is not offered for
    // them; a family that is not found goes straight to the stand-bys.
    auto mono = co_await tryLoadFont(monoFamily, kRegularUpright);
    set.mono = mono ? mono : regularStandBy;
    auto monoBold = co_await tryLoadFont(monoFamily, kBoldUpright);
    set.monoBold = monoBold ? monoBold : boldStandBy;

    // Compares pointers, so it holds only when the body face is the very object cached for the
    // bundled regular font. The null test matters: with nothing cached, a null body would equal
    // the null lookup.
    if (set.bodyRegular && set.bodyRegular == m_fonts.value(kInterRegular)) {
        // The fallbacks then report the body font's ascent and descent, so a CJK or emoji glyph
        // does not make its line taller. If those metrics cannot be read, the list stays as it
        // was.
        if (const auto metrics = pdfFontAscentDescentEm(set.bodyRegular))
            set.fallbacks = pdfClampFallbackMetrics(set.fallbacks, metrics->first, metrics->second);
    }
    co_return set;
}

} // namespace zd
