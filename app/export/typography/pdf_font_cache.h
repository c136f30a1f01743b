#pragma once
// The fonts of the PDF export, loaded once per process: the Noto and Inter faces that ship as
// font assets, system font files named by a resolver, and the three standard faces. Font sets
// (body, heading and monospaced faces with the fallback list for Latin, CJK and emoji) are
// assembled from them.
#include "export/typography/font_variant.h"
#include "export/typography/pdf_font.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace zd {

// The faces every semantic PDF element takes its fonts from. Made only by the font cache.
struct PdfFontSet {
    PdfFontRef bodyRegular, bodyBold, bodyItalic, bodyBoldItalic;
    PdfFontRef headingRegular, headingBold;
    PdfFontRef mono, monoBold;
    // Tried in order for each glyph the style's own font lacks.
    QList<PdfFontRef> fallbacks;
};

// Bytes of a font file and the face inside it (0 but in a collection).
struct PdfFontFile {
    QByteArray bytes;
    int faceIndex = 0;
};

// Reads a font asset ("assets/fonts/NotoSans-Regular.ttf"); none when it is not there. Runs on a
// worker thread.
using PdfFontAssetReader = std::function<std::optional<PdfFontFile>(const QString &assetPath)>;
// Names the system font file of a family and variant, or none (the family exactly as written).
using PdfSystemFontFinder =
    std::function<QCoro::Task<std::optional<QString>>(const QString &family, const FontVariant &variant)>;

// The packaged font assets: the asset's file name in the PDF font folders (ZD_PDF_FONTS_DIR,
// "fonts/pdf" beside the App library or the program), else the face it is made from in the
// system's Debian font packages.
std::optional<PdfFontFile> readPdfFontAsset(const QString &assetPath);

class PdfFontCache {
public:
    PdfFontCache(PdfFontAssetReader assets = readPdfFontAsset, PdfSystemFontFinder systemFonts = {},
                 bool shipsLatinFont = defaultShipsLatinFont());

    // Sets the standard faces, then loads the asset fonts. A second call throws
    // std::logic_error before loading anything.
    QCoro::Task<void> initialize();
    QCoro::Task<void> loadAssetFonts();

    PdfFontRef defaultSerif() const { return m_defaultSerif; }
    PdfFontRef defaultSans() const { return m_defaultSans; }
    PdfFontRef defaultMono() const { return m_defaultMono; }
    PdfFontRef cjkRegularFont() const { return m_cjkRegularFont; }
    PdfFontRef cjkBoldFont() const { return m_cjkBoldFont; }
    PdfFontRef emojiFont() const { return m_emojiFont; }
    PdfFontRef latinFont() const { return m_latinFont; }
    PdfFontRef cjkRegular() const;
    PdfFontRef cjkBold() const;

    QCoro::Task<PdfFontRef> loadFromAsset(QString assetPath);
    QCoro::Task<PdfFontRef> loadFromFile(QString filePath);
    QCoro::Task<PdfFontRef> bundledLatin(FontVariant variant);
    QCoro::Task<PdfFontRef> tryLoadFont(QString family, FontVariant variant);
    QCoro::Task<PdfFontSet> buildFontSet(QString bodyFamily, QString headingFamily, QString monoFamily);

    // The font cached under a key (asset path, asset name or file path), or null.
    PdfFontRef cached(const QString &key) const { return m_fonts.value(key); }
    // Whether a family name is one the CJK asset serves.
    static bool isCjkFamily(const QString &family);
    static bool defaultShipsLatinFont();

private:
    PdfFontAssetReader m_assets;
    PdfSystemFontFinder m_systemFonts;
    bool m_shipsLatinFont;
    QHash<QString, PdfFontRef> m_fonts;
    PdfFontRef m_defaultSerif, m_defaultSans, m_defaultMono;
    PdfFontRef m_cjkRegularFont, m_cjkBoldFont, m_emojiFont, m_latinFont;
};

} // namespace zd
