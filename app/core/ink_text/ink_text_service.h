#pragma once
// Turns the handwriting stored in the open vault into text: recognises ink blobs in the
// background, one at a time, keeps what they read in the ink text cache, finds blobs not
// yet read (the backfill scan), and answers the rest of the system's questions about a
// note's handwriting. A note with its own password never reaches the recogniser.
#include "core/ink/ink_line_segmenter.h"
#include "core/ink_text/ink_text_bridge.h"
#include "core/ink_text/ink_text_cache.h"
#include "models/note/draft_blocks.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// What the service needs of the open vault's store and of the derived index.
struct InkTextOperations {
    std::function<QCoro::Task<std::optional<QByteArray>>(QString name)> readVaultBlob;
    std::function<QCoro::Task<void>(QString name, QByteArray bytes)> writeVaultBlob;
    std::function<QCoro::Task<bool>(QString noteId)> hasNotePassword;
    std::function<QCoro::Task<QByteArray>(QString noteId, QString name)> readAttachment;
    // The SHA-256 the store records for an attachment; none when it records none.
    std::function<QCoro::Task<std::optional<QString>>(QString noteId, QString name)> attachmentSha256;
    // The note's searchable text changed.
    std::function<void(QString noteId)> onNoteTextChanged;
};

struct InkJob {
    QString noteId;
    QString blobName;
    QString sha;
    QByteArray bytes;
    QString key() const { return noteId + QLatin1Char('/') + blobName; }
};

// What one blob gives for recognition.
struct InkTextPrepared {
    QList<StrokeEntityPtr> strokes; // writing strokes, annotation marks dropped
    std::optional<QByteArray> blob; // sent to the recogniser; none when nothing is to be read
    QStringList boxTexts;
};

class InkTextService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueue = 32;
    static inline const QString kInkBlobPrefix = QStringLiteral("res_ink_");

    static InkTextService &instance();
    // A service of its own (tests); the shared one is made by `instance`.
    explicit InkTextService(std::unique_ptr<InkTextBridge> bridge = nullptr, QObject *parent = nullptr);
    ~InkTextService() override;

    void setOperations(InkTextOperations operations);
    // Pauses of the backfill scan, of the cache save and the model download's time-out.
    void setDurations(std::chrono::milliseconds scanPause, std::chrono::milliseconds saveDelay,
                      std::chrono::milliseconds downloadTimeout);

    // Starts the service for a vault; the backfill scan runs on without being awaited.
    QCoro::Task<void> init(QString vaultPath, bool enabled);
    void dispose();
    QCoro::Task<void> setEnabled(bool enabled);
    void onInkBlobSaved(QString noteId, QString name, QString sha, QByteArray bytes);
    QCoro::Task<void> runBackfillScan();

    std::optional<InkTextCapability> capability() const { return m_capability; }
    InkModelState modelState() const { return m_modelState; }
    bool needsModelDownload() const { return m_capability && m_capability->needsModel; }
    QCoro::Task<bool> retryModelDownload();
    bool enabled() const { return m_enabled; }
    const std::optional<QString> &vaultPath() const { return m_vaultPath; }
    const InkTextCache *cache() const { return m_cache.get(); }
    int queuedJobs() const { return int(m_queue.size()); }
    bool pumping() const { return m_pumping; }

    static InkTextPrepared prepare(const QByteArray &blob);

    // ---- lookups of a note's handwriting and box texts ----
    QCoro::Task<std::optional<QString>> textForIndex(QString noteId, std::shared_ptr<const Json> document);
    QCoro::Task<QStringList> linesForAi(QString noteId, std::shared_ptr<const Json> document);
    QCoro::Task<QStringList> handwritingLines(QString noteId, std::shared_ptr<const Json> document);
    QCoro::Task<QStringList> canvasTextLines(QString noteId, std::shared_ptr<const Json> document);
    static QStringList referencedInkBlobNames(const Json &document);
    // The same names from the page ink's blob name and a document's "doc" member (null for
    // none), without a document around them.
    static QStringList referencedInkBlobNames(const std::optional<QString> &pageInkBlob, const Json *doc);
    // The same of an editor's draft read block by block.
    static QStringList referencedInkBlobNames(const std::optional<QString> &pageInkBlob, const DraftBlocks &blocks);
    // The ink canvases' blobs of `blocks`, in order. Where they differ from `earlier` (whose
    // canvases' blobs were `earlierBlobs`) only in a few blocks, none an ink canvas in either,
    // those blobs are taken as they are.
    static QStringList canvasBlobNames(const DraftBlocks &blocks, const DraftBlocks *earlier = nullptr,
                                       const QStringList &earlierBlobs = {});
    QCoro::Task<std::optional<QString>> blockForQuery(QString noteId, std::shared_ptr<const Json> document, QString query);
    static std::optional<QString> resolveBlockForQuery(const Json &document, const OrderedMap<InkTextEntry> &entries,
                                                       const QString &lowerQuery, bool handwriting);
    static QList<qint64> strokesUnderLine(const QRectF &box, const QList<StrokeEntityPtr> &strokes);
    // Recognises a selection on demand; raises InkModelNotReadyException while a needed
    // model is missing or downloading.
    QCoro::Task<QList<InkTextLine>> recognizeStrokes(QList<StrokeEntityPtr> strokes);
    // Whether the note has a password of its own (its ink is never sent for recognition); a
    // failed test counts as yes.
    QCoro::Task<bool> noteHasOwnPassword(QString noteId);
    static bool isWritingStroke(const StrokeEntity &stroke);
    static QList<StrokeEntityPtr> textStrokesOf(const QList<StrokeEntityPtr> &strokes);

    void scheduleSave();
    QCoro::Task<void> flushCache();

signals:
    // A note whose cached ink text or box texts changed.
    void recognized(const QString &noteId);
    void modelStateChanged(zd::InkModelState state);
    void modelDownloadFinished();

private:
    bool recognitionPossible() const;
    bool upToDate(const std::optional<InkTextEntry> &entry, const QString &sha) const;
    void enqueue(InkJob job);
    QCoro::Task<void> pump();
    QCoro::Task<void> run(InkJob job);
    QCoro::Task<void> loadCache();
    QCoro::Task<bool> ensureModel(bool force = false);
    QCoro::Task<bool> download();
    // Starts a download even after a failed one, unless one is running; nobody waits for it.
    void startForcedDownload();
    void setModelState(InkModelState state);
    QCoro::Task<QStringList> lines(QString noteId, std::shared_ptr<const Json> document, bool boxes, bool handwriting);
    void startBackfill();

    std::unique_ptr<InkTextBridge> m_bridge;
    InkTextOperations m_ops;
    std::optional<QString> m_vaultPath;
    bool m_enabled = true;
    std::optional<InkTextCapability> m_capability;
    std::shared_ptr<InkTextCache> m_cache;
    QList<InkJob> m_queue;
    QHash<QString, QString> m_failedShas;
    bool m_pumping = false;
    QTimer m_saveTimer;
    bool m_backfillStarted = false;
    InkModelState m_modelState = InkModelState::ready;
    bool m_downloading = false;
    std::chrono::milliseconds m_scanPause{300};
    std::chrono::milliseconds m_downloadTimeout{600'000};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
