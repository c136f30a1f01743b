/*
 * Turns font families into files on disk and hands the PDF export its finished font sets. A
 * request for a set first waits for the cache's one-time initialisation, then has the cache build
 * the set. A cache made without a factory comes back through a finder to the service's own
 * resolver, which tries fixed paths, then fontconfig, and remembers what it found. None of the
 * shared state is behind a lock: calls may interleave at a co_await but must not run on several
 * threads at once.
 */
#include "export/typography/typography_service.h"

#include "export/theme/export_theme.h"

#include <QDebug>
#include <QFileInfo>
#include <QHashFunctions>
#include <QPromise>
#include <QCoro/QCoroFuture>

#include <fontconfig/fontconfig.h>

#include <exception>

namespace zd {

QString fontWeightName(ExportFontWeight weight) {
    return weight == ExportFontWeight::bold ? QStringLiteral("bold") : QStringLiteral("regular");
}

QString fontStyleName(ExportFontStyle style) {
    return style == ExportFontStyle::italic ? QStringLiteral("italic") : QStringLiteral("normal");
}

QString fontVariantText(const FontVariant &variant) {
    return QStringLiteral("FontVariant(") + fontWeightName(variant.weight) + QStringLiteral(", ") +
           fontStyleName(variant.style) + QLatin1Char(')');
}

// Feeds in the same two fields the variant's text shows, in a fixed order, so the hash depends on
// nothing else. A field added to the variant's equality may stay out of here, but a field hashed
// here must also count in equality, or equal keys would land in different buckets.
size_t qHash(const FontVariant &variant, size_t seed) {
    return qHashMulti(seed, int(variant.weight), int(variant.style));
}

// ---- font files ----

FontResolver::FontResolver(KnownPaths known, SystemLookup system)
    : m_known(std::move(known)), m_system(std::move(system)) {}

// Keys are matched exactly, case included: "arial" is not found here and goes on to the system
// lookup. Within an entry the order is the order of preference, so for Arial the liberation2 file
// wins over the liberation one when both exist.
const FontResolver::KnownPaths &FontResolver::knownFontPaths() {
    // Debian's places of the metric-compatible faces of common document families.
    static const KnownPaths paths{
        {QStringLiteral("Times New Roman"),
         {QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf")}},
        {QStringLiteral("Arial"),
         {QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
          QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf")}},
        {QStringLiteral("Georgia"), {QStringLiteral("/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf")}},
        {QStringLiteral("Helvetica Neue"),
         {QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")}},
        {QStringLiteral("Monaco"), {QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")}},
        {QStringLiteral("PingFang SC"), {QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")}},
        {QStringLiteral("Hiragino Sans GB"), {QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")}},
    };
    return paths;
}

std::optional<QString> FontResolver::fontconfigLookup(const QString &family, const FontVariant &variant) {
    if (family.trimmed().isEmpty())
        return std::nullopt;
    FcConfig *config = FcConfigGetCurrent();
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return std::nullopt;
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, variant.isBold() ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, variant.isItalic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to run before the match: the first applies the configuration's rules
    // to the pattern, the second fills in the properties still unset. FcFontMatch expects a
    // pattern prepared this way.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    // The two strings read below belong to the match and die with it, so the path is copied into a
    // QString before the pattern is destroyed. With Arial absent and Liberation Sans as the best
    // match, the names differ and the path stays empty.
    std::optional<QString> path;
    FcChar8 *matchedFamily = nullptr;
    FcChar8 *file = nullptr;
    // Only a face of the family asked for counts; fontconfig's substitutes do not.
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        QString::fromUtf8(reinterpret_cast<const char *>(matchedFamily)).compare(family, Qt::CaseInsensitive) == 0 &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = QString::fromUtf8(reinterpret_cast<const char *>(file));
    FcPatternDestroy(match);
    return path;
}

QCoro::Task<std::optional<ResolvedFont>> FontResolver::resolveFont(QString family, FontVariant variant) {
    // The variant is part of the key, so regular and bold of one family are looked up and
    // remembered separately. A remembered path is returned without checking again that the file
    // still exists.
    const QString key = family + QLatin1Char('_') + variant.variantKey();
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        co_return *it;
    if (const auto known = m_known.constFind(family); known != m_known.constEnd()) {
        for (const QString &path : *known)
            if (QFileInfo::exists(path)) {
                const ResolvedFont font{path};
                m_cache.insert(key, font);
                co_return font;
            }
    }
    if (m_system) {
        // The lookup's answer is checked on disk too, since a configuration can still name a file
        // that has been removed. An empty lookup function switches this step off.
        if (const std::optional<QString> path = m_system(family, variant); path && QFileInfo::exists(*path)) {
            const ResolvedFont font{*path};
            m_cache.insert(key, font);
            co_return font;
        }
    }
    co_return std::nullopt;
}

// ---- the service ----

TypographyService::TypographyService(CacheFactory factory) {
    if (factory) {
        m_fontCache = factory(m_resolver);
    } else {
        // The finder keeps a pointer to this object's own resolver, which is declared before the
        // cache and so outlives it. The service must therefore stay at the address where it was
        // built.
        FontResolver *resolver = &m_resolver;
        PdfSystemFontFinder finder = [resolver](const QString &family,
                                                const FontVariant &variant) -> QCoro::Task<std::optional<QString>> {
            const std::optional<ResolvedFont> font = co_await resolver->resolveFont(family, variant);
            co_return font ? std::optional<QString>(font->path) : std::nullopt;
        };
        m_fontCache = std::make_unique<PdfFontCache>(readPdfFontAsset, std::move(finder));
    }
}

TypographyService &TypographyService::instance() {
    static TypographyService service;
    return service;
}

QCoro::Task<void> TypographyService::initialize() {
    if (m_initialized)
        co_return;
    // The future is copied out because the caller that started the work resets the member while
    // this one is suspended. The future carries no error, so success is read from the flag
    // afterwards.
    if (m_initializing) {
        // Another caller started it: wait for that one, then look again.
        QFuture<void> running = *m_initializing;
        co_await running;
        if (!m_initialized)
            throw std::runtime_error("the shared font initialisation failed");
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_initializing = promise->future();
    // The failure is held back instead of leaving at once, so that the promise is finished on both
    // paths and no waiter hangs.
    std::exception_ptr failure;
    try {
        co_await m_fontCache->initialize();
        m_initialized = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the promise finishes: a waiter that wakes after a failure and calls again
    // finds no running attempt and starts a new one.
    m_initializing.reset();
    promise->finish();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[TypographyService] font initialisation failed:" << e.what();
            throw;
        }
    }
}

QCoro::Task<std::shared_ptr<const PdfFontSet>> TypographyService::loadFontsForTheme(ExportTheme theme) {
    co_await initialize();
    // Looked up by the theme's id alone, so two themes with different fonts need different ids.
    if (const auto it = m_fontSets.constFind(theme.id); it != m_fontSets.constEnd())
        co_return *it;
    PdfFontSet built = co_await m_fontCache->buildFontSet(theme.bodyFontFamily, theme.headingFontFamily,
                                                          QStringLiteral("JetBrains Mono"));
    auto set = std::make_shared<const PdfFontSet>(std::move(built));
    m_fontSets.insert(theme.id, set);
    co_return set;
}

QCoro::Task<std::shared_ptr<const PdfFontSet>> TypographyService::loadPdfFonts() {
    co_await initialize();
    PdfFontSet built = co_await m_fontCache->buildFontSet(QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans SC"),
                                                          QStringLiteral("Courier"));
    co_return std::make_shared<const PdfFontSet>(std::move(built));
}

} // namespace zd
