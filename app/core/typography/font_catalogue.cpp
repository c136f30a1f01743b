/*
 * Offers the fixed font list and turns it into picker rows. The row builder walks the list twice:
 * first to learn whether the caller's installed test works at all, then to collect the matching
 * families of each group under a header. The test comes in as a function, so the builder itself
 * has no tie to the cached font database lookup kept here. The list and the cache are each one
 * shared object that lives until the process ends.
 */
#include "core/typography/font_catalogue.h"

#include <QFontDatabase>

namespace zd {

const std::vector<FontCatalogueGroup> &fontCatalogue() {
    static const std::vector<FontCatalogueGroup> groups = {
        {"monospace",
         {"Cascadia Code", "Consolas", "JetBrains Mono", "Fira Code", "Source Code Pro", "MesloLGS NF", "SF Mono", "Ubuntu Mono",
          "DejaVu Sans Mono", "Monaco", "Menlo", "Courier New"}},
        {"cjk_sc",
         {"Microsoft YaHei UI", "Microsoft YaHei", "SimSun", "SimHei", "NSimSun", "FangSong", "KaiTi", "DengXian", "PingFang SC",
          "Hiragino Sans GB", "Songti SC", "Heiti SC", "Kaiti SC", "Noto Sans CJK SC", "Noto Serif CJK SC", "Source Han Sans CN",
          "Source Han Serif CN", "WenQuanYi Zen Hei"}},
        {"cjk_jp",
         {"Yu Gothic UI", "Yu Gothic", "Meiryo UI", "Meiryo", "MS Gothic", "MS Mincho", "Hiragino Kaku Gothic ProN",
          "Hiragino Mincho ProN", "Noto Sans CJK JP", "Noto Serif CJK JP", "Source Han Sans JP", "Source Han Serif JP"}},
        {"cjk_kr",
         {"Malgun Gothic", "Gulim", "Batang", "Apple SD Gothic Neo", "Noto Sans CJK KR", "Noto Serif CJK KR", "Source Han Sans KR",
          "Source Han Serif KR"}},
        {"western",
         {"Segoe UI", "Segoe UI Variable", "Arial", "Tahoma", "Verdana", "Calibri", "Cambria", "Times New Roman", "Georgia", "Inter",
          "Roboto", "Open Sans", "Noto Sans", "Noto Serif", "SF Pro Text", "Helvetica Neue", "Helvetica"}},
    };
    return groups;
}

FontAvailability &FontAvailability::instance() {
    static FontAvailability availability;
    return availability;
}

bool FontAvailability::isInstalled(const QString &family) {
    if (const auto it = m_cache.constFind(family); it != m_cache.constEnd())
        return *it;
    // The answer is kept for the rest of the process, misses included, so a font installed later
    // is not noticed until a restart.
    const bool installed = QFontDatabase::hasFamily(family);
    m_cache.insert(family, installed);
    return installed;
}

std::vector<FontListEntry> buildFontListEntries(const QString &currentFamily,
                                                const std::function<bool(const QString &)> &isInstalled,
                                                const QString &search) {
    const QString q = search.trimmed().toLower();
    // One accepted family anywhere proves that the test works. The search text is left out of this
    // pass, so a search that matches only missing fonts does not look like a broken test.
    bool probeWorks = false;
    for (const FontCatalogueGroup &group : fontCatalogue()) {
        for (const QString &family : group.families)
            if (isInstalled(family)) {
                probeWorks = true;
                break;
            }
        if (probeWorks)
            break;
    }
    std::vector<FontListEntry> out;
    for (const FontCatalogueGroup &group : fontCatalogue()) {
        std::vector<FontListEntry> items;
        for (const QString &family : group.families) {
            if (!q.isEmpty() && !family.toLower().contains(q))
                continue;
            // After a failed probe each family counts as installed, so no row is marked missing.
            if (!probeWorks || isInstalled(family))
                items.emplace_back(FontListItem{family, true});
            else if (family == currentFamily)
                items.emplace_back(FontListItem{family, false});
        }
        // A group emptied by the search or the test gets no header either.
        if (items.empty())
            continue;
        out.emplace_back(FontGroupHeader{QString::fromLatin1(group.key)});
        out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    return out;
}

} // namespace zd
