#pragma once
// Every sticker pack in one place: the built-in and packaged packs built once, the material
// library's pack, look-ups by resource id and by pack kind, and the orders the sticker
// panel shows the packs in (favourites first, or scored by recent use and favourites).
#include "core/stickers/sticker_pack.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>

#include <map>
#include <optional>

namespace zd {

class MaterialLibraryService;
class RecentUsageService;

class StickerPackRegistry {
public:
    static StickerPackRegistry &instance();
    // A registry over the given library and recents (null: their process instances).
    explicit StickerPackRegistry(MaterialLibraryService *library = nullptr, RecentUsageService *recents = nullptr);

    // The built-in packs then the (empty) library pack; a copy.
    QList<StickerPack> allPacks() const { return m_packs; }
    // The built-in packs, then the library pack over its current items.
    QCoro::Task<QList<StickerPack>> currentAllPacks() const;
    std::optional<StickerSpec> findSpecByResourceId(const QString &resourceId) const;
    // Distinct ids of the built-in packs per kind, in pack and item order.
    std::map<PackKind, QStringList> builtInResourceIdsByKind() const;
    QList<StickerPack> orderedByFavorites(const QStringList &favoritePackIds) const;
    QCoro::Task<QList<StickerPack>> orderedByScore(QStringList favoritePackIds) const;
    static int packScore(const StickerPack &pack, const QStringList &favoritePackIds, const QStringList &recentIds);

    static const QHash<QString, int> &kAssetPackDefaultScore();

private:
    MaterialLibraryService &library() const;
    RecentUsageService &recents() const;

    MaterialLibraryService *m_library;
    RecentUsageService *m_recents;
    QList<StickerPack> m_packs;
    QHash<QString, StickerSpec> m_specById; // first spec of each id
};

} // namespace zd
