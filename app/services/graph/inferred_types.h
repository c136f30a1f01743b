#pragma once
// Records of links between notes that the user has not written: title mentions, embedding
// neighbours and AI-reviewed pairs. Plain values, never changed after creation.
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {
class NoteEntry;
class NoteTagResolver;
}

// The knowledge graph's own records live in `zd::kg`: the tag graph has a record named
// InferredEdge of its own in `zd`.
namespace zd::kg {

enum class AiLinkRelation { supports, contradicts, buildsOn, example, sameTopic, unrelated };

QString aiLinkRelationName(AiLinkRelation relation);
// Exact names only; anything else gives none.
std::optional<AiLinkRelation> aiLinkRelationFromName(const QString &name);

enum class InferredKind { mention, semantic, ai };

struct SemanticEvidence {
    double z = 0;
    bool operator==(const SemanticEvidence &) const = default;
};

struct AiLinkVerdict {
    std::optional<AiLinkRelation> relation;
    QString reason;
    QString model;
    bool operator==(const AiLinkVerdict &) const = default;
};

struct InferredEdge {
    QString source;
    QString target;
    InferredKind kind = InferredKind::mention;
    QString anchor;
    QString snippet;
    std::optional<SemanticEvidence> evidence;
    std::optional<AiLinkVerdict> verdict;
    bool operator==(const InferredEdge &) const = default;
};

struct InferenceNote {
    QString id;
    QString title;
    bool locked = false;
    bool imported = false;
    qint64 createdMs = 0;
    QStringList tags;

    // The note with its tags as `tags` shows them.
    static InferenceNote fromEntry(const NoteEntry &entry, const NoteTagResolver &tags);
};

enum class SemanticStatus { off, unavailable, building, tooFew, ready };

struct SemanticState {
    SemanticStatus status = SemanticStatus::off;
    int done = 0;
    int total = 0;
    bool operator==(const SemanticState &) const = default;
};

// Combines status, done and total in that order.
inline size_t qHash(const SemanticState &state, size_t seed = 0) noexcept {
    seed = ::qHash(int(state.status), seed);
    seed = ::qHash(state.done, seed);
    return ::qHash(state.total, seed);
}

struct SemanticPair {
    QString a;
    QString b;
    double s = 0;
    int ra = 0;
    int rb = 0;
    double z = 0;
    bool operator==(const SemanticPair &) const = default;
};

struct InferredResult {
    QList<InferredEdge> edges;
    SemanticState semantic;
};

// The lower id (by UTF-16 units), "|", the higher id; the same for either direction.
QString inferredPairKey(const QString &x, const QString &y);

} // namespace zd::kg
