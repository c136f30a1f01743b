#pragma once
// Analyses the notes of the open vault for the knowledge organizer (tag taxonomy, tags for
// incomplete notes, titles, wiki links, tag styles) and reviews single note pairs for the
// knowledge graph. One engine per run: its AI counters belong to that run. Every AI request
// goes through `complete`, every reply through the tolerant `parseJsonArray`.
#include "core/ai/ai_types.h"
#include "models/note/shared_json.h"
#include "services/knowledge/knowledge_types.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {
class AiService;
class NoteEntry;
class NoteTagResolver;
class TagService;
}

namespace zd::knowledge {

// One note of a pair the knowledge graph asks the engine to judge.
struct LinkReviewNote {
    QString id;
    QString title;
    QStringList tags;
    QString text;
};

struct VaultHealth {
    double score = 1.0;
    std::optional<double> linkScore;
    bool linksPending = false;
    int tagIssues = 0;
    double tagScore = 1.0;
    int titleIssues = 0;
    double titleScore = 1.0;
    int total = 0;
    std::optional<int> unlinked;
    bool operator==(const VaultHealth &) const = default;
};

struct GranularityTarget {
    int maxTags = 30;
    int topMax = 6;
    QString topRange;
    bool operator==(const GranularityTarget &) const = default;
};

struct IncompleteBreakdown {
    QStringList actionable;
    QStringList locked;
    QStringList tooShort;
    bool operator==(const IncompleteBreakdown &) const = default;
};

class KnowledgeSuggestionEngine {
public:
    using Json = nlohmann::ordered_json;
    using CancelCheck = std::function<bool()>;
    using ProgressCallback = std::function<void(int done, int total)>;
    using DocumentReader = std::function<QCoro::Task<std::optional<SharedJson>>(QString noteId)>;
    // Receives the wiki-link suggestions of a run with the model name (the graph's store of
    // AI verdicts); called without waiting.
    using SuggestionSink = std::function<void(QList<std::shared_ptr<WikiLinkSuggestion>>, QString model)>;

    struct NoteContent {
        QString id;
        QString title;
        QString text;
        QStringList tags;
    };

    struct ReadResult {
        QList<NoteContent> notes;
        QStringList locked;
        QStringList unreadable;
        QStringList tooShort;
    };

    // Defaults: the application's AI service, the open vault's store.
    explicit KnowledgeSuggestionEngine(AiService *ai, TagService &tags, DocumentReader reader = {});
    virtual ~KnowledgeSuggestionEngine() = default;

    // The interface language of the reasons ("en", "zh", "de", "fr").
    void setLanguageCode(QString code) { m_languageCode = std::move(code); }
    static void setSuggestionSink(SuggestionSink sink);
    // The reader the class-level classification of incomplete notes uses (default: the store).
    static void setDefaultDocumentReader(DocumentReader reader);

    int aiCallCount = 0;
    int aiFailureCount = 0;
    int aiTruncationCount = 0;

    // ---- core ----
    QCoro::Task<AiResult> complete(AiRequest request);
    static QList<Json> parseJsonArray(const QString &reply);
    static std::optional<QString> extractString(const Json &object, const QStringList &keys);
    static std::optional<int> extractInt(const Json &object, const QStringList &keys);
    static QString xmlAttr(const QString &text);
    static QString xmlText(const QString &text);
    // Breaks the closing tags of the prompt frames inside note text, so that a note cannot
    // end its frame (or a retrieval context) early and speak as the prompt.
    static QString neutralizeFrameTags(const QString &text);
    static QString snippet(const QString &text);
    static QString noteFrame(const QList<std::pair<QString, QString>> &attributes, const QString &text,
                             bool trailingNewline = true);
    static QString extractTextContent(const Json &document);
    static bool cancelled(const CancelCheck &isCancelled);
    void resetAiCounters();
    bool aiAvailable() const;
    QCoro::Task<ReadResult> readNotes(QList<const NoteEntry *> toRead, CancelCheck isCancelled, bool incremental);
    QList<const NoteEntry *> visibleNotes(const QList<const NoteEntry *> &notes) const;

    // ---- titles and health ----
    static bool isWeakTitle(const QString &title);
    static int titleWeight(const QString &text);
    static bool hasTitleIssue(const QString &title);
    static TitleIssueType classifyTitleIssue(const QString &title);
    QCoro::Task<QList<std::shared_ptr<TitleSuggestion>>> analyzeTitles(QList<NoteContent> notes,
                                                                       CancelCheck isCancelled, bool allMode = false);
    // The tags count as the vault's tags show them.
    static VaultHealth computeVaultHealth(const NoteTagResolver &tags, const QList<const NoteEntry *> &notes,
                                          const std::function<QSet<QString>(const QString &title)> &backlinksFor,
                                          bool linksReady, const QSet<QString> &linkSourceIds);

    // ---- taxonomy ----
    static QString normalizedTagKey(const QString &name);
    static GranularityTarget granularityTarget(const QString &granularity);
    QString existingTagText() const;
    QCoro::Task<std::optional<TaxonomyProposal>> analyzeTagTaxonomy(QList<NoteContent> notes, QString granularity,
                                                                    CancelCheck isCancelled,
                                                                    std::function<void(int)> onShardDone);
    QCoro::Task<QList<TaxonomyNode>> analyzeTaxonomyShard(QList<NoteContent> notes, int first, int end,
                                                          QString granularity, QString existingTags, bool cjk,
                                                          bool multiShard);
    static QList<TaxonomyNode> mergeShardNodes(const QList<TaxonomyNode> &nodes);
    QCoro::Task<std::optional<QList<Json>>> consolidateTaxonomyWithAi(QList<TaxonomyNode> nodes,
                                                                      GranularityTarget target, bool cjk,
                                                                      QString existingTags);
    // All or nothing: the entries are applied to a copy that replaces the nodes only when
    // every entry was read; parent cycles the entries form are broken afterwards.
    static void applyConsolidation(QList<TaxonomyNode> &nodes, const QList<Json> &entries);
    static void breakParentCycles(QList<TaxonomyNode> &nodes);

    // ---- tags ----
    static QString normalizeTagName(const QString &name);
    static std::optional<std::pair<QString, QString>> matchExistingTag(const TagService &tags, const QString &name);
    QCoro::Task<QList<std::shared_ptr<TagSuggestion>>> analyzeTagsIncremental(QList<NoteContent> notes,
                                                                              CancelCheck isCancelled);

    // ---- styles ----
    struct StyleTarget {
        QString tagId;
        QString name;
    };
    static std::optional<QString> guessArchetype(const QString &name);
    static std::optional<QString> archetypeOfPreset(const QString &presetId);
    virtual QCoro::Task<QList<std::shared_ptr<TagStyleSuggestion>>> analyzeTagStyles(CancelCheck isCancelled,
                                                                             QSet<QString> newTagNames);
    QCoro::Task<QMap<QString, QString>> classifyStylePresetsWithAi(QList<StyleTarget> targets);

    // ---- wiki links ----
    QCoro::Task<QList<std::shared_ptr<WikiLinkSuggestion>>> analyzeWikiLinks(QList<NoteContent> notes);
    static std::optional<QString> findBestAnchor(const QString &sourceText, const QString &targetTitle);
    QCoro::Task<std::shared_ptr<WikiLinkSuggestion>> reviewLinkPair(LinkReviewNote first, LinkReviewNote second);
    static std::optional<AiLinkRelation> relationFrom(const std::optional<QString> &word);

    // ---- runs ----
    QCoro::Task<KnowledgeReport> analyzeForOrganizer(QList<const NoteEntry *> notes, CancelCheck isCancelled,
                                                     ProgressCallback onProgress, QString granularity,
                                                     bool titleAllMode);
    QCoro::Task<KnowledgeReport> analyzeIncremental(QList<const NoteEntry *> notes, CancelCheck isCancelled,
                                                    ProgressCallback onProgress);
    QCoro::Task<KnowledgeReport> analyzeForBatch(QList<const NoteEntry *> notes, ProgressCallback onProgress);
    // A note's tags count as the given tags show them; the classification reads them only
    // before its first suspension.
    static bool isIncomplete(const NoteEntry &note, const NoteTagResolver &tags);
    static int countIncompleteNotes(const QList<const NoteEntry *> &notes, const NoteTagResolver &tags);
    static QCoro::Task<IncompleteBreakdown> classifyIncomplete(QList<const NoteEntry *> notes, const NoteTagResolver &tags);
    static QString breakdownSignatureOf(const QList<const NoteEntry *> &notes, const NoteTagResolver &tags);
    static int actionableCountOrSchedule(const QList<const NoteEntry *> &notes, const NoteTagResolver &tags,
                                         std::function<void()> onReady);
    // The class-level cache (for tests and the signals bar).
    static std::optional<IncompleteBreakdown> cachedBreakdown();
    static bool breakdownPending();

private:
    QString reasonForStyle(const QString &x) const;

    AiService *m_ai;
    TagService *m_tags;
    DocumentReader m_reader;
    QString m_languageCode = QStringLiteral("en");
};

// The reader of stored documents the engine uses when it is given none: the one set with
// setDefaultDocumentReader, else the open vault's store.
KnowledgeSuggestionEngine::DocumentReader storeDocumentReader();

} // namespace zd::knowledge
