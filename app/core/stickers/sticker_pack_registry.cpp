/*
 * Builds the packs once, indexes their stickers by resource id, and puts the packs in order for
 * display. The stored list ends with an empty library pack that only marks its place;
 * currentAllPacks() drops it and appends the library's current one, and orderedByScore() works on
 * that result. orderedByFavorites() uses the stored list as it is. The library and recent-use
 * services are not owned, so those passed in must outlive the registry.
 */
#include "core/stickers/sticker_pack_registry.h"

#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"

#include <algorithm>

namespace zd {

namespace {

int baseRank(const QString &packId) {
    static const QHash<QString, int> ranks{{QStringLiteral("builtin.stickers"), 4},
                                           {QStringLiteral("builtin.stamps"), 3},
                                           {QStringLiteral("builtin.tape"), 2},
                                           {QStringLiteral("builtin.stickyNotes"), 1}};
    if (const auto it = ranks.constFind(packId); it != ranks.cend())
        return *it;
    return StickerPackRegistry::kAssetPackDefaultScore().value(packId, 0);
}

} // namespace

StickerPackRegistry &StickerPackRegistry::instance() {
    static StickerPackRegistry registry;
    return registry;
}

StickerPackRegistry::StickerPackRegistry(MaterialLibraryService *library, RecentUsageService *recents)
    : m_library(library), m_recents(recents) {
    m_packs = buildBuiltInPacks();
    m_packs.append(buildMaterialLibraryPack());
    // The first spec of an id wins, in pack and item order. The library pack is empty at this
    // point, so findSpecByResourceId() does not know the user's images.
    for (const StickerPack &p : m_packs)
        for (const StickerSpec &s : p.items)
            if (!m_specById.contains(s.resourceId))
                m_specById.insert(s.resourceId, s);
}

const QHash<QString, int> &StickerPackRegistry::kAssetPackDefaultScore() {
    static const QHash<QString, int> scores = assetPackDefaultScores();
    return scores;
}

MaterialLibraryService &StickerPackRegistry::library() const {
    return m_library ? *m_library : MaterialLibraryService::instance();
}

RecentUsageService &StickerPackRegistry::recents() const {
    return m_recents ? *m_recents : RecentUsageService::instance();
}

QCoro::Task<QList<StickerPack>> StickerPackRegistry::currentAllPacks() const {
    QList<StickerPack> out;
    for (const StickerPack &p : m_packs)
        if (p.id != kMaterialLibraryPackId)
            out.append(p);
    out.append(co_await library().currentPack());
    co_return out;
}

std::optional<StickerSpec> StickerPackRegistry::findSpecByResourceId(const QString &resourceId) const {
    const auto it = m_specById.constFind(resourceId);
    if (it == m_specById.cend())
        return std::nullopt;
    return *it;
}

std::map<PackKind, QStringList> StickerPackRegistry::builtInResourceIdsByKind() const {
    std::map<PackKind, QStringList> out;
    // Two packs can share a kind: Stickers and Inky both have PackKind::stickers, so their ids run
    // on in one list.
    for (const StickerPack &p : m_packs) {
        if (!p.isBuiltIn)
            continue;
        QStringList &ids = out[p.kind];
        for (const StickerSpec &s : p.items)
            if (!ids.contains(s.resourceId))
                ids.append(s.resourceId);
    }
    return out;
}

// Ids that match no pack have no effect. With the favourites tape then stamps, the result is tape,
// stamps, stickers, sticky notes, Inky, library.
QList<StickerPack> StickerPackRegistry::orderedByFavorites(const QStringList &favoritePackIds) const {
    QHash<QString, int> position;
    for (int i = 0; i < favoritePackIds.size(); ++i)
        position.insert(favoritePackIds[i], i); // a repeated id keeps its last position
    QList<StickerPack> favourites;
    QList<StickerPack> rest;
    for (const StickerPack &p : m_packs)
        (position.contains(p.id) ? favourites : rest).append(p);
    std::stable_sort(favourites.begin(), favourites.end(),
                     [&position](const StickerPack &a, const StickerPack &b) { return position[a.id] < position[b.id]; });
    return favourites + rest;
}

int StickerPackRegistry::packScore(const StickerPack &pack, const QStringList &favoritePackIds, const QStringList &recentIds) {
    // -1 lies below the 0 of a pack without hits, favourite or rank, which puts the library last.
    if (pack.id == kMaterialLibraryPackId)
        return -1;
    const int hits = RecentUsageService::recentHitsInPack(pack, recentIds);
    const int favourite = favoritePackIds.contains(pack.id) ? 1 : 0;
    // One recent hit outweighs favourite and rank together: Inky with one hit scores 100, Stickers
    // as a favourite without hits 50 + 40 = 90.
    return hits * 100 + favourite * 50 + baseRank(pack.id) * 10;
}

// `favoritePackIds` is a copy because the coroutine still needs it after its first co_await.
QCoro::Task<QList<StickerPack>> StickerPackRegistry::orderedByScore(QStringList favoritePackIds) const {
    const QList<StickerPack> packs = co_await currentAllPacks();
    const QStringList recent = co_await recents().getRecent();
    QList<std::pair<int, StickerPack>> scored;
    scored.reserve(packs.size());
    for (const StickerPack &p : packs)
        scored.append({packScore(p, favoritePackIds, recent), p});
    // Stable, so packs with equal scores keep the order of currentAllPacks().
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<StickerPack> out;
    out.reserve(scored.size());
    for (const auto &s : scored)
        out.append(s.second);
    co_return out;
}

} // namespace zd
