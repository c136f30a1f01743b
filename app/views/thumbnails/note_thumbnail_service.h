#pragma once
// The pictures on the library's note cards: each note drawn as a 600 × 800 PNG in its
// effective style, kept in a memory cache (80 notes) and in an encrypted copy inside the
// vault, plus the material of a live note preview. Notes with a note password of their own
// never get a picture, and none is kept for them.
#include "core/decorations/decoration.h"
#include "export/models/page_ink_export.h"
#include "views/thumbnails/thumbnail_disk_record.h"
#include "views/thumbnails/thumbnail_render_inputs.h"
#include "views/thumbnails/thumbnail_sources.h"
#include "views/thumbnails/thumbnail_style.h"
#include "views/thumbnails/thumbnail_tag_colors.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace zd {

class DecorationImageSource;
class MathTypesetService;
class NoteEntry;

struct DiagramRef {
    QString blockId;
    QString code;
    QString language;
    bool operator==(const DiagramRef &) const = default;
};

// Everything one drawing of a note needs.
struct ThumbnailDrawRequest {
    QString noteId;
    // Called at most once, when the page is painted and only its encoding (off the event
    // loop) is left: the drawing then no longer needs its slot. A drawing that never calls
    // it keeps the slot until it ends.
    std::function<void()> painted;
    ThumbnailResourceResolver resolver;
    QList<Decoration> decorations;
    QHash<QString, QImage> diagramImages;
    QHash<QString, InkLoadResult> ink;
    std::optional<PageInkExportData> pageInk;
    Json document;
    EffectiveStyle style;
    bool sectionsEnabled = false;
    QString title;
    const NoteTagResolver *tags = nullptr;
    // The colours of the note's tags, taken when the drawing began; null: hashed colours.
    std::shared_ptr<const ThumbnailTagColors> tagColors;
};

// What a drawing's looks take from outside the vault's store.
struct ThumbnailLookSources {
    // The user's own sticker images (the material library); null: the standard source.
    DecorationImageSource *stickerImages = nullptr;
    // The open vault's tag colours; null: the tag chips take hashed colours.
    std::shared_ptr<ThumbnailTagColorSource> tagColors;
    // Who typesets the formulas of live previews; null: the process's typesetter.
    MathTypesetService *liveFormulas = nullptr;
};

// Draws a note; none when it cannot. The process's is the thumbnail generator.
class ThumbnailPainter {
public:
    virtual ~ThumbnailPainter() = default;
    virtual QCoro::Task<std::optional<QByteArray>> draw(ThumbnailDrawRequest request) = 0;
};

// What a live note preview shows, loaded once; never changed afterwards.
struct LivePreviewBundle {
    std::shared_ptr<const NoteEntry> note;
    QList<DiagramRef> pendingDiagrams;
    ThumbnailRenderInputs inputs;
    std::optional<PageInkExportData> pageInk;
    QList<Decoration> decorations;
    double fontSize = 16.5;
    // Whether a diagram missing at load time has a cached render now (then load again).
    std::function<bool(const QList<DiagramRef> &)> anyNowCached;
    bool hasUpgradableDiagrams() const { return anyNowCached && anyNowCached(pendingDiagrams); }
};

class NoteThumbnailService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMemEntries = 80;
    static constexpr int kMaxGenerations = 2;
    static constexpr std::chrono::milliseconds kDrawLimit{2000};
    static constexpr qint64 kSettingsMemoMs = 3000;

    // The process's service, over the open vault and the thumbnail generator.
    static NoteThumbnailService &instance();
    NoteThumbnailService(std::shared_ptr<ThumbnailSources> sources, std::shared_ptr<ThumbnailPainter> painter,
                         std::chrono::milliseconds drawLimit = kDrawLimit, ThumbnailLookSources look = {},
                         QObject *parent = nullptr);
    ~NoteThumbnailService() override;

    // The PNG; none for a note with a note password, a missing document or a failed
    // drawing. An error reading the document (no open vault, note not indexed) is raised.
    QCoro::Task<std::optional<QByteArray>> getThumbnail(std::shared_ptr<const NoteEntry> note);
    // Drops the note's memory entry at once; its disk copy stays.
    QCoro::Task<void> invalidate(QString noteId);
    bool hasUpgradableDiagrams(const QString &noteId) const;
    QCoro::Task<CardStyle> resolveCardStyle(std::shared_ptr<const NoteEntry> note, std::optional<Json> document);
    // None for a note with a note password, a missing document or one without a usable
    // "doc"; errors of the store and of a damaged header are raised.
    QCoro::Task<std::optional<LivePreviewBundle>> loadLivePreview(std::shared_ptr<const NoteEntry> note);

    // The note is gone or got a note password: its memory entry and disk copy go.
    void forgetNote(const QString &noteId);
    // At vault open: removes the disk copies of notes the vault no longer has or that got a
    // note password; how many.
    int sweepOrphanCopies();

    // What the caches hold, for the card grid's reload decisions and for tests.
    bool hasMemEntry(const QString &noteId) const;
    QStringList memOrder() const;
    int activeGenerations() const { return m_active; }
    int waitingGenerations() const { return int(m_waiting.size()); }

    EffectiveStyle resolveEffectiveStyleWith(const AppSettings &settings, const NoteEntry &note,
                                             const Json *document) const;

private:
    struct MemEntry {
        QString noteId;
        qint64 updatedMs = 0;
        QString title;
        QByteArray png;
        bool sections = false;
        QString styleHash;
        QList<DiagramRef> pending;
        std::optional<int> unresolvedAtRevision;
    };
    struct InFlight;

    QCoro::Task<std::optional<QByteArray>> loadOrGenerate(std::shared_ptr<const NoteEntry> note, qint64 updatedMs,
                                                          bool sections, QString title, EffectiveStyle style);
    QCoro::Task<std::optional<ThumbnailDiskRead>> readDiskCache(QString noteId, ThumbnailDiskExpectation expect);
    QCoro::Task<void> writeDiskCache(QString noteId, ThumbnailDiskRecord record);
    void writeMemCache(MemEntry entry);
    void bumpLru(const QString &noteId);
    void removeMem(const QString &noteId);
    const MemEntry *findMem(const QString &noteId) const;
    QCoro::Task<void> acquireGenSlot();
    void releaseGenSlot();
    QCoro::Task<std::optional<QByteArray>> generate(std::shared_ptr<const NoteEntry> note, bool sections,
                                                    EffectiveStyle style, QList<DiagramRef> *pending,
                                                    std::function<void()> painted);
    QCoro::Task<std::optional<QByteArray>> drawWithinLimit(ThumbnailDrawRequest request);
    bool diagramsUpgradable(const MemEntry &entry) const;
    bool anyNowCached(const QList<DiagramRef> &refs) const;
    // The loaders below read the document they are given while the caller awaits them.
    QCoro::Task<EffectiveStyle> resolveEffectiveStyle(std::shared_ptr<const NoteEntry> note, const Json *document);
    QCoro::Task<AppSettings> loadAppMemo();
    QCoro::Task<bool> sectionsEnabledNow();
    QCoro::Task<QHash<QString, InkLoadResult>> loadInkData(QString noteId, const Json &document);
    QCoro::Task<QHash<QString, QImage>> loadDiagramData(const Json &document, QList<DiagramRef> *pending);
    QCoro::Task<std::optional<PageInkExportData>> loadPageInk(QString noteId, const Json &document);
    ThumbnailResourceResolver resolverFor(const QString &noteId) const;
    std::shared_ptr<const ThumbnailTagColors> tagColorsOf(const Json &document) const;
    DecorationImageSource &stickerImages() const;
    void logFailure(const QString &line) const;

    std::shared_ptr<ThumbnailSources> m_sources;
    std::shared_ptr<ThumbnailPainter> m_painter;
    std::chrono::milliseconds m_drawLimit;
    ThumbnailLookSources m_look;
    std::list<MemEntry> m_mem; // least recently used first
    QHash<QString, std::list<MemEntry>::iterator> m_memIndex;
    QHash<QString, std::shared_ptr<InFlight>> m_inFlight;
    int m_active = 0;
    std::deque<std::shared_ptr<QObject>> m_waiting;
    std::optional<AppSettings> m_settingsMemo;
    qint64 m_settingsMemoAtMs = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The diagram blocks of a stored document (every record of "doc"."blocks", in order).
QList<DiagramRef> thumbnailDiagramRefs(const Json &document);
// The decorations of "meta"."decorations"; records that do not read are left out.
QList<Decoration> thumbnailDecorations(const Json &document);

} // namespace zd
