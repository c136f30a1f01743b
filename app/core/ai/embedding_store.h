#pragma once
// One embedding vector per note of the open vault, with the model that made it, the hash of
// the text embedded and when that text was last examined. Kept as two encrypted vault blobs
// (the "TEVB" vector file and a JSON meta record); answers cosine nearest-neighbour queries
// and hands background search one contiguous copy of the vectors. Plaintext files of older
// versions are read once, moved into the encrypted blobs and deleted.
// Qt's headers first: moc cannot read <coroutine> before them.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/history/async_mutex.h"
#include "utils/ordered_map.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

using EmbeddingVector = std::vector<float>;
// Blob key -> bytes, or none when the blob is missing or undecryptable; fails when the
// vault cannot be read now (locked).
using EmbeddingBlobReader = std::function<QCoro::Task<std::optional<QByteArray>>(QString key)>;
using EmbeddingBlobWriter = std::function<QCoro::Task<void>(QString key, QByteArray bytes)>;

struct BinFormat {
    static constexpr quint16 version = 1;
    static constexpr int headerSize = 12;
    static constexpr int idBytes = 36;
    static constexpr quint64 entrySize(quint64 dims) { return idBytes + 4 * dims; }
};

// The vectors back to back: row i is matrix[i * dims, (i + 1) * dims). The float list is
// implicitly shared, so handing it to a worker copies nothing until the store changes.
struct EmbeddingSnapshot {
    QStringList ids;
    QList<float> matrix;
    int dims = 0;
    // embeddingSumSquares of each row.
    QList<double> sumSquares;
};

QByteArray encodeEmbeddingVectors(const OrderedMap<EmbeddingVector> &vectors);
std::optional<OrderedMap<EmbeddingVector>> decodeEmbeddingVectors(const QByteArray &bytes);
// The sums behind the cosine, in double precision, each over four interleaved partial sums
// (element k goes to sum k mod 4; they are added as (s0 + s1) + (s2 + s3), then the tail in
// order). Every cosine of the system uses them, so scores agree to the last bit wherever they
// are computed, and the four independent sums keep a scan from waiting on one long chain.
inline double embeddingDot(const float *a, const float *b, qsizetype n) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += double(a[i]) * double(b[i]);
        s1 += double(a[i + 1]) * double(b[i + 1]);
        s2 += double(a[i + 2]) * double(b[i + 2]);
        s3 += double(a[i + 3]) * double(b[i + 3]);
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; i < n; ++i)
        s += double(a[i]) * double(b[i]);
    return s;
}
inline double embeddingSumSquares(const float *a, qsizetype n) { return embeddingDot(a, a, n); }

// Cosine in double precision over a's length; 0 for an empty a or a zero norm product.
// Raises FormatError when b is shorter than a.
double cosineSimilarityF32(const float *a, qsizetype aLen, const float *b, qsizetype bLen);
double cosineSimilarityF32(const EmbeddingVector &a, const EmbeddingVector &b);
EmbeddingVector toFloat32(const QList<double> &values);
// The UTF-8 bytes of `id`, at most `maxBytes`, never ending inside a character.
QByteArray utf8PrefixOnCharBoundary(const QString &id, int maxBytes);

class EmbeddingStore {
public:
    static constexpr double kDefaultMinScore = 0.55;

    static EmbeddingStore &instance();
    EmbeddingStore();
    EmbeddingStore(const EmbeddingStore &) = delete;
    EmbeddingStore &operator=(const EmbeddingStore &) = delete;

    QCoro::Task<void> init(QString rootPath, EmbeddingBlobReader reader, EmbeddingBlobWriter writer);
    QCoro::Task<bool> flush();
    QCoro::Task<void> dispose();

    void put(const QString &noteId, EmbeddingVector vector, const QString &model, qint64 checkedMs, quint32 textHash);
    void remove(const QString &noteId);
    void markChecked(const QString &noteId, quint32 textHash, qint64 checkedMs);
    bool hasUpToDate(const QString &noteId, const QString &model) const;
    std::optional<qint64> lastCheckedMs(const QString &noteId) const;
    std::optional<quint32> storedHash(const QString &noteId) const;
    std::optional<EmbeddingVector> get(const QString &noteId) const;
    std::optional<QString> modelOf(const QString &noteId) const;
    bool anyModelMatches(const QString &model) const;
    int count() const { return int(m_vectors.size()); }
    QStringList noteIds() const { return m_vectors.keys(); }
    QCoro::Task<int> purgeStaleModels(QString model);

    // Rows whose length differs from the query's are skipped (older files may hold vectors
    // of another model's length).
    QList<std::pair<QString, double>> search(const EmbeddingVector &query, const std::optional<QSet<QString>> &excludeIds,
                                             int topK, double minScore = kDefaultMinScore,
                                             const std::optional<QSet<QString>> &restrictToIds = std::nullopt) const;
    // None for an empty store. Holds only the rows of length `dims` (the first vector's
    // length when none is given), so every row is whole.
    std::optional<EmbeddingSnapshot> snapshot(std::optional<int> dims = std::nullopt) const;

    bool isOpen() const { return !m_directory.isEmpty(); }
    bool readBlocked() const { return m_readBlocked; }
    bool vectorsDirty() const { return m_vectorsDirty; }
    bool metaDirty() const { return m_metaDirty; }
    qint64 revision() const { return m_revision; }
    const QString &directory() const { return m_directory; }

private:
    struct Meta {
        QString model;
        std::optional<quint32> hash;
        std::optional<qint64> checked;
    };

    QCoro::Task<void> initLocked(QString rootPath, EmbeddingBlobReader reader, EmbeddingBlobWriter writer);
    QCoro::Task<void> loadLocked();
    QCoro::Task<bool> flushLocked();
    bool applySnapshot(const QByteArray &bytes, const QByteArray *metaJson);
    // The number migrated, or none on a read failure.
    std::optional<int> migrateEmbJson();
    QStringList plainResidue() const;
    void deletePlainResidue() const;
    QByteArray encodeMeta() const;
    void resetState();

    OrderedMap<EmbeddingVector> m_vectors;
    QHash<QString, Meta> m_meta;
    bool m_metaDirty = false;
    QString m_directory;
    QString m_rootPath;
    EmbeddingBlobReader m_reader;
    EmbeddingBlobWriter m_writer;
    bool m_readBlocked = false;
    bool m_vectorsDirty = false;
    qint64 m_revision = 0;
    AsyncMutex m_chain;
    // The last snapshot, reused while the store has not changed.
    mutable std::optional<EmbeddingSnapshot> m_snapshotCache;
    mutable qint64 m_snapshotRevision = -1;
};

} // namespace zd
