#pragma once
// Finds links between notes that the user has not written: a note whose plain text mentions
// another note's title, embedding neighbours (when semantic search offers vectors) and pairs
// an AI reviewer has judged. One instance serves the application; `reset` forgets the open
// vault. What it learns is kept per vault in three encrypted vault blobs: the dismissals,
// the AI verdicts and the semantic cache.
#include "services/graph/inferred_types.h"
#include "services/vault/store_slot.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace zd {
class DerivedService;
}

namespace zd::kg {

// The store whose vault blobs the default readers and writers of the service use: the open
// vault binds it.
StoreSlot &inferredRelationStore();

struct RawMention {
    QString title;
    int start = 0;
    int end = 0;
    QString snippet;
    bool operator==(const RawMention &) const = default;
};

struct AiRecord {
    QString s;
    QString t;
    std::optional<AiLinkRelation> rel;
    QString why;
    QString model;
    QString anchor;
    std::optional<qint64> simLo;
    std::optional<qint64> simHi;
    bool operator==(const AiRecord &) const = default;
};

// The simhash fingerprints of the two notes' texts (lower id first) when a pair was dismissed.
using DismissalMap = std::map<QString, std::pair<qint64, qint64>>;

struct SemanticCache {
    QString model;
    std::map<QString, qint64> fingerprints;
    QList<SemanticPair> pairs;
};

namespace blob {
inline const QString kDismissed = QStringLiteral("derived/graph_inferred_dismissed");
inline const QString kAi = QStringLiteral("derived/graph_inferred_ai");
inline const QString kSemantic = QStringLiteral("derived/graph_inferred_semantic");

// Readers take what they can; `error` receives why reading stopped early, if it did.
DismissalMap decodeDismissals(const QByteArray &utf8, QString *error);
QByteArray encodeDismissals(const DismissalMap &map);
std::map<QString, AiRecord> decodeAi(const QByteArray &utf8);
QByteArray encodeAi(const std::map<QString, AiRecord> &records);
SemanticCache decodeSemantic(const std::optional<QByteArray> &utf8);
QByteArray encodeSemantic(const SemanticCache &cache);
} // namespace blob

quint32 fnv32(const QString &text);
quint32 simhash32(const QString &text);
int hamming(quint32 x, quint32 y);
// The sentence around a mention, at most 48 characters beyond it on each side.
QString mentionEvidence(const QString &text, int start, int end);
QHash<QString, QList<RawMention>> scanDocs(const QList<std::pair<QString, QString>> &docs, const QStringList &titles);

class InferredRelationService {
public:
    static constexpr int kBackgroundScanFrom = 50;
    static constexpr int kSimCacheLimit = 512;
    static constexpr int kDismissBits = 6;

    InferredRelationService();
    ~InferredRelationService();
    InferredRelationService(const InferredRelationService &) = delete;
    InferredRelationService &operator=(const InferredRelationService &) = delete;
    static InferredRelationService &instance();

    // Replaceable dependencies; the defaults use the bound store and the derived index.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString name)> readBlob;
    std::function<QCoro::Task<void>(QString name, QByteArray utf8)> writeBlob;
    DerivedService *derived = nullptr;
    // Semantic neighbour pairs of the notes and the semantic state. Without semantic search
    // there are no vectors: no pairs, state `unavailable`.
    std::function<QCoro::Task<std::pair<QList<SemanticPair>, SemanticState>>(QList<InferenceNote> notes)> semanticSource;

    QCoro::Task<InferredResult> inferredEdges(QList<InferenceNote> notes);
    QCoro::Task<QList<InferredEdge>> mentionEdges(QList<InferenceNote> notes);
    // True when the dismissal blob was written.
    QCoro::Task<bool> dismiss(InferredEdge edge);
    void reset();

    bool isDismissed(const QString &key, const QString &x, const QString &y);
    std::optional<QString> derivedPlainText(const QString &id) const;
    QStringList derivedOutgoing(const QString &id) const;
    quint32 simOf(const QString &id);

    // Semantic neighbour pairs through `semanticSource`, one computation at a time.
    QCoro::Task<std::pair<QList<SemanticPair>, SemanticState>> semanticPairs(QList<InferenceNote> notes);
    quint64 generation() const { return m_generation; }
    bool dismissalsLoaded() const { return m_dismissals.has_value(); }
    const std::optional<DismissalMap> &dismissals() const { return m_dismissals; }
    const std::optional<std::map<QString, AiRecord>> &aiRecords() const { return m_aiRecords; }
    // Saves started without waiting that have not finished yet.
    int pendingSaves() const { return m_pendingSaves; }
    // How many notes the last mention pass scanned (for tests of the cache).
    int lastScanCount() const { return m_lastScanCount; }

private:
    struct MentionEntry {
        size_t textHash = 0;
        size_t titlesHash = 0;
        QList<RawMention> mentions;
    };

    QSet<QString> writtenPairs(const QList<InferenceNote> &notes) const;
    QCoro::Task<void> ensureDismissalsLoaded();
    QCoro::Task<DismissalMap> readDismissalsFromDisk();
    QCoro::Task<bool> saveDismissals();
    void saveDismissalsDetached();
    QCoro::Task<QList<InferredEdge>> mergeAi(QList<InferredEdge> edges, QList<InferenceNote> notes, quint64 g);
    QCoro::Task<void> ensureAiLoaded();
    QCoro::Task<std::map<QString, AiRecord>> readAiFromDisk();
    QCoro::Task<bool> saveAi();

    quint64 m_generation = 0;
    QHash<QString, MentionEntry> m_mentionCache;
    QHash<size_t, quint32> m_simCache;
    std::optional<DismissalMap> m_dismissals;
    QSet<QString> m_revokedDismissals;
    std::optional<QFuture<void>> m_dismissalLoad;
    quint64 m_dismissalLoadGeneration = 0;
    std::optional<std::map<QString, AiRecord>> m_aiRecords;
    QSet<QString> m_droppedAi;
    std::optional<QFuture<void>> m_aiLoad;
    quint64 m_aiLoadGeneration = 0;
    std::optional<QFuture<void>> m_semanticChain;
    int m_pendingSaves = 0;
    int m_lastScanCount = 0;
};

} // namespace zd::kg
