/*
 * Turns the stored ids of recently picked stickers into tiles, asynchronously and once per
 * section. The constructor installs the layout and starts run(), which awaits resolve(), keeps the
 * entries, adds a tile for each and then emits resolved(). Library images get a tile that loads
 * and decodes its own bytes and moves from spinner to picture or broken-image glyph. Coroutines
 * here can outlive their widget, so they check a QPointer after waiting before they touch members.
 */
#include "views/stickers/recently_used_section.h"

#include "core/stickers/sticker_decorations.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/decoration/decoration_image_source.h"

#include <QDebug>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {
constexpr char32_t kBrokenImage = 0xE3AD;
const QString kUserPrefix = QStringLiteral("user-");
} // namespace

// Builds an index of known stickers first and then walks the ids in their given order, so the
// result keeps the order of recentIds.
QList<RecentEntry> resolveRecentEntries(const QStringList &recentIds, const QList<StickerPack> &packs,
                                        const std::function<QList<MaterialLibraryItem>()> &library,
                                        const QString &localeName) {
    QList<RecentEntry> out;
    if (recentIds.isEmpty())
        return out;
    // QHash::insert would replace an earlier sticker of the same id, hence the contains checks
    // here and for the placeholders.
    QHash<QString, StickerSpec> known;
    for (const StickerPack &pack : packs)
        for (const StickerSpec &spec : pack.items)
            if (!known.contains(spec.resourceId))
                known.insert(spec.resourceId, spec);
    for (const StickerSpec &spec : placeholderStickerSpecs())
        if (!known.contains(spec.resourceId))
            known.insert(spec.resourceId, spec);
    QSet<QString> libraryIds;
    const bool anyUser = std::any_of(recentIds.begin(), recentIds.end(),
                                     [](const QString &id) { return id.startsWith(kUserPrefix); });
    // Without a library function the set stays empty, and "user-" ids not found among the known
    // stickers are dropped.
    if (anyUser && library)
        for (const MaterialLibraryItem &item : library())
            libraryIds.insert(item.resourceId);
    const bool chinese = localeName.startsWith(QLatin1String("zh"));
    for (const QString &id : recentIds) {
        // The index is asked before the prefix, so a "user-" id that a pack already holds becomes
        // an ordinary sticker tile, not a library image.
        if (const auto it = known.constFind(id); it != known.constEnd()) {
            if (id.startsWith(QLatin1String("stamp-cn-")) && !chinese)
                continue;
            out.append(RecentEntry{*it, false});
        } else if (id.startsWith(kUserPrefix) && libraryIds.contains(id)) {
            out.append(RecentEntry{specFromMaterialItemId(id), true});
        } else {
            continue;
        }
        // Counts entries made, not ids read: skipped ids use up no place, so 15 ids of which 3
        // lead nowhere still give 12 entries.
        if (out.size() >= RecentlyUsedSection::kMaxEntries)
            break;
    }
    return out;
}

// ---- a library image

RecentUserPngPreview::RecentUserPngPreview(QString resourceId, QColor ink, MaterialLibraryService &library,
                                           std::function<void()> onTap, QWidget *parent)
    : StickerTileFrame(ink, parent), m_resourceId(std::move(resourceId)), m_spin(new QTimer(this)) {
    setObjectName(QStringLiteral("sticker-tile-") + m_resourceId);
    // 24° every 40 ms is 15 steps, or 600 ms, for a full turn.
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinAngle = (m_spinAngle + 24) % 360;
        update();
    });
    m_spin->start();
    connect(this, &StickerTileFrame::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    runDetachedTask(load(library), QStringLiteral("[RecentlyUsed] library image"));
}

// The library is used only to start the read, before the coroutine waits; the id is copied into
// the coroutine so that it does not depend on the widget.
QCoro::Task<void> RecentUserPngPreview::load(MaterialLibraryService &library) {
    QPointer<RecentUserPngPreview> self(this);
    const QString id = m_resourceId;
    std::optional<QByteArray> bytes = co_await library.readBytes(id);
    if (!self)
        co_return;
    m_spin->stop();
    m_bytes = std::move(bytes);
    m_failed = !m_bytes.has_value();
    if (m_bytes) {
        const double dpr = devicePixelRatioF();
        // Decoded in device pixels for the area paintEvent leaves inside its 6 px margins, so the
        // picture stays sharp on a scaled display.
        const QSize box = (QSizeF(kSize - 12, kSize - 12) * dpr).toSize();
        QImage picture = DecorationImageDecoding::decodeFitted(*m_bytes, box);
        if (picture.isNull()) {
            qWarning().noquote() << QStringLiteral("[RecentlyUsed] library image does not decode: ") + id;
            // m_bytes stays set here, so loaded() and failed() are both true; paintEvent therefore
            // has to test m_failed first.
            m_failed = true;
        } else {
            picture.setDevicePixelRatio(dpr);
            m_picture = std::move(picture);
        }
    }
    update();
}

void RecentUserPngPreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintFrame(p);
    const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
    const QColor muted = colorWithOpacity(ink(), 0.6);
    if (m_failed) {
        p.setFont(MaterialIcons::font(20));
        p.setPen(muted);
        p.drawText(inner, Qt::AlignCenter, MaterialIcons::text(kBrokenImage));
        return;
    }
    if (!m_bytes) {
        QRectF ring(0, 0, 14, 14);
        ring.moveCenter(inner.center());
        p.setPen(QPen(muted, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise. The negative start makes
        // the ring turn clockwise, and the 270° span leaves a quarter open.
        p.drawArc(ring, -m_spinAngle * 16, 270 * 16);
        return;
    }
    if (m_picture.isNull())
        return;
    const QSizeF size = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
    // Scales up as well as down: in a 60 × 60 area a picture of 30 × 15 is drawn at 60 × 30.
    const QSizeF fitted = size.scaled(inner.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(inner.center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_picture);
}

// ---- the section

RecentlyUsedSection::RecentlyUsedSection(QString paperColorHex, QColor ink,
                                         std::function<void(const StickerSpec &)> onPick, StickerServices services,
                                         QWidget *parent)
    : QWidget(parent), m_paperColorHex(std::move(paperColorHex)), m_ink(ink), m_onPick(std::move(onPick)),
      m_services(services) {
    setObjectName(QStringLiteral("sticker-recent-section"));
    FlowLayout::Style style;
    style.itemGap = kGap;
    style.lineGap = kGap;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, this);
    flow->setContentsMargins(0, 0, 0, 0);
    // The task may run on before this call returns, so the layout that show() fills has to be
    // installed already.
    runDetachedTask(run(), QStringLiteral("[RecentlyUsed] resolve"));
}

RecentlyUsedSection::~RecentlyUsedSection() = default;

QCoro::Task<QList<RecentEntry>> RecentlyUsedSection::resolve() {
    // Copied into the coroutine, so nothing after a wait reads the section, which may be gone by
    // then.
    const StickerServices services = m_services;
    const QStringList recents = co_await services.recent().getRecent();
    if (recents.isEmpty())
        co_return QList<RecentEntry>{};
    std::optional<QList<MaterialLibraryItem>> items;
    // The library is listed only when a recent id could belong to it.
    if (std::any_of(recents.begin(), recents.end(), [](const QString &id) { return id.startsWith(kUserPrefix); }))
        items = co_await services.materials().listItems();
    const QString locale = S::current().localeName;
    co_return resolveRecentEntries(recents, services.packs().allPacks(),
                                   [&items] { return items.value_or(QList<MaterialLibraryItem>{}); }, locale);
}

// On failure entries() stays empty and resolved() is not emitted.
QCoro::Task<void> RecentlyUsedSection::run() {
    QPointer<RecentlyUsedSection> self(this);
    QList<RecentEntry> entries;
    try {
        entries = co_await resolve();
    } catch (const std::exception &e) {
        // The section then shows nothing.
        qWarning().noquote() << QStringLiteral("[RecentlyUsed] could not resolve the recent stickers: ") + errorMessage(e);
        co_return;
    }
    if (!self)
        co_return;
    // Stored before the signal, so a slot on resolved() can already read entries().
    m_entries = entries;
    show(entries);
    emit resolved();
}

// Appends without clearing; run() calls it once, and a second call would show the tiles twice.
void RecentlyUsedSection::show(const QList<RecentEntry> &entries) {
    QLayout *flow = layout();
    for (const RecentEntry &entry : entries) {
        QWidget *w = nullptr;
        if (entry.isUserPng) {
            const StickerSpec spec = entry.spec;
            w = new RecentUserPngPreview(spec.resourceId, m_ink, m_services.materials(),
                                         [this, spec] { picked(spec); }, this);
        } else {
            w = new StickerTile(entry.spec, m_ink, m_paperColorHex, [this](const StickerSpec &s) { picked(s); }, this);
        }
        flow->addWidget(w);
    }
    updateGeometry();
}

// The lambda captures nothing and takes its values as parameters, because parameters are kept in
// the coroutine while the lambda object itself is gone after this statement. The use is recorded
// without waiting, so onPick is not delayed.
void RecentlyUsedSection::picked(const StickerSpec &spec) {
    runDetachedTask(
        [](RecentUsageService &recents, QString id) -> QCoro::Task<void> { co_await recents.recordUsage(std::move(id)); }(
            m_services.recent(), spec.resourceId),
        QStringLiteral("[RecentlyUsed] record use"));
    if (m_onPick)
        m_onPick(spec);
}

} // namespace zd
