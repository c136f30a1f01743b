#pragma once
// The "Recently used" tab's content: the stickers picked last, most recent first, at most 12,
// each turned back into a sticker through the packs, the placeholder icons or the material
// library; ids that lead to no sticker any more are left out.
#include "core/stickers/material_library_service.h"
#include "views/stickers/sticker_services.h"
#include "views/stickers/sticker_tile.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace zd {

struct RecentEntry {
    StickerSpec spec;
    bool isUserPng = false;
};

// The entries for the recent ids (most recent first): known stickers of `packs` then of the
// placeholder table (the first sticker of an id wins), and library images of `library` (asked
// only when some id is a library image's). "stamp-cn-" stamps only for a Chinese `localeName`.
QList<RecentEntry> resolveRecentEntries(const QStringList &recentIds, const QList<StickerPack> &packs,
                                        const std::function<QList<MaterialLibraryItem>()> &library,
                                        const QString &localeName);

// A library image of the recent list: its picture in a tile, a spinner while it loads, the
// broken-image glyph when it cannot be read.
class RecentUserPngPreview : public StickerTileFrame {
    Q_OBJECT
public:
    RecentUserPngPreview(QString resourceId, QColor ink, MaterialLibraryService &library, std::function<void()> onTap,
                         QWidget *parent = nullptr);
    bool failed() const { return m_failed; }
    bool loaded() const { return m_bytes.has_value(); }
    const QImage &picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> load(MaterialLibraryService &library);

    QString m_resourceId;
    bool m_failed = false;
    std::optional<QByteArray> m_bytes;
    QImage m_picture;
    QTimer *m_spin = nullptr;
    int m_spinAngle = 0;
};

class RecentlyUsedSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 12;
    static constexpr int kGap = 12;

    RecentlyUsedSection(QString paperColorHex, QColor ink, std::function<void(const StickerSpec &)> onPick,
                        StickerServices services = {}, QWidget *parent = nullptr);
    ~RecentlyUsedSection() override;

    // The entries once resolved; none while they are being resolved or when it failed.
    const std::optional<QList<RecentEntry>> &entries() const { return m_entries; }
    // The resolution, made once for the section's life.
    QCoro::Task<QList<RecentEntry>> resolve();

signals:
    void resolved();

private:
    QCoro::Task<void> run();
    void show(const QList<RecentEntry> &entries);
    void picked(const StickerSpec &spec);

    QString m_paperColorHex;
    QColor m_ink;
    std::function<void(const StickerSpec &)> m_onPick;
    StickerServices m_services;
    std::optional<QList<RecentEntry>> m_entries;
};

} // namespace zd
