#pragma once
// The stickers placed last in the open vault and the sticker panel's style default, kept
// as two small plain JSON files in the vault folder: ".decoration_usage.json" (resource
// ids, most recent first, at most 50) and ".decoration_prefs.json" ("sticker_style").
#include "core/stickers/sticker_pack.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class RecentUsageService {
public:
    static constexpr int kMaxRecent = 50;

    static RecentUsageService &instance();

    // Binds to the vault folder; reads nothing.
    void init(const QString &vaultFolder);
    void dispose();
    bool isBound() const { return m_recentsFile.has_value(); }

    QCoro::Task<QStringList> getRecent();
    // Whether the use was stored.
    QCoro::Task<bool> recordUsage(QString resourceId);
    static int recentHitsInPack(const StickerPack &pack, const QStringList &recentIds);

    QCoro::Task<bool> getStickerOutlineDefault();
    QCoro::Task<bool> setStickerOutlineDefault(bool outline);

private:
    QStringList readRecentNow();
    Json readPrefsNow() const;
    std::optional<QString> prefsFile() const;
    void writeText(const QString &path, const QByteArray &text) const;

    std::optional<QString> m_recentsFile;
    QStringList m_cached;
    std::optional<QDateTime> m_cachedModified;
    qint64 m_cachedSize = -1;
};

} // namespace zd
