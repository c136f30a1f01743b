#pragma once
// The shared font services of the PDF export: one font cache initialised once per process,
// one font set per export theme, the system font files of known families, and the font
// variant key.
#include "export/typography/font_variant.h"
#include "export/typography/pdf_font_cache.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct ExportTheme;

QString fontWeightName(ExportFontWeight weight);
QString fontStyleName(ExportFontStyle style);
// "FontVariant(regular, italic)".
QString fontVariantText(const FontVariant &variant);
size_t qHash(const FontVariant &variant, size_t seed = 0);

struct ResolvedFont {
    QString path;
    bool operator==(const ResolvedFont &) const = default;
};

// Finds a font file for a family: the known paths of the family first, in order, then the
// system's font configuration when its best match has exactly that family. Hits are cached
// under family + "_" + variant key; misses are not, so a later call looks again.
class FontResolver {
public:
    using KnownPaths = QHash<QString, QStringList>;
    // Finds a family's file through the system's font configuration; none for another family.
    using SystemLookup = std::function<std::optional<QString>(const QString &family, const FontVariant &variant)>;

    explicit FontResolver(KnownPaths known = knownFontPaths(), SystemLookup system = fontconfigLookup);

    QCoro::Task<std::optional<ResolvedFont>> resolveFont(QString family, FontVariant variant);
    qsizetype cacheSize() const { return m_cache.size(); }

    // The families with fixed file places on this kind of system, built once.
    static const KnownPaths &knownFontPaths();
    static std::optional<QString> fontconfigLookup(const QString &family, const FontVariant &variant);

private:
    KnownPaths m_known;
    SystemLookup m_system;
    QHash<QString, ResolvedFont> m_cache;
};

class TypographyService {
public:
    using CacheFactory = std::function<std::unique_ptr<PdfFontCache>(FontResolver &resolver)>;

    explicit TypographyService(CacheFactory factory = {});
    static TypographyService &instance();

    // Initialises the font cache once; overlapping first calls share the one initialisation.
    QCoro::Task<void> initialize();
    bool initialized() const { return m_initialized; }
    // The font set of a theme, built once per theme id.
    QCoro::Task<std::shared_ptr<const PdfFontSet>> loadFontsForTheme(ExportTheme theme);
    // Body and heading "Noto Sans SC", monospace "Courier"; a new set every call.
    QCoro::Task<std::shared_ptr<const PdfFontSet>> loadPdfFonts();

    PdfFontCache &fontCache() { return *m_fontCache; }
    FontResolver &fontResolver() { return m_resolver; }

private:
    FontResolver m_resolver;
    std::unique_ptr<PdfFontCache> m_fontCache;
    bool m_initialized = false;
    std::optional<QFuture<void>> m_initializing;
    QHash<QString, std::shared_ptr<const PdfFontSet>> m_fontSets;
};

} // namespace zd
