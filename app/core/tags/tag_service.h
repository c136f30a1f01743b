#pragma once
// The one tag service of the process: it holds the open vault's tags (graph, styles, usage,
// suggestions and inference state), reads and writes the vault's encrypted tag files, and
// answers the look-ups and edits the rest of the system makes on tags. Every load is bound
// to its vault folder and cipher: a newer load supersedes an older one, and nothing of one
// vault is written into another.
#include "core/tags/recommendation/tag_recommendation.h"
#include "core/tags/tag_files.h"
#include "core/tags/tag_graph.h"
#include "core/tags/tag_save_failure.h"
#include "core/tags/tag_style.h"
#include "core/tags/tag_suggestion.h"
#include "models/note/note_tag_resolver.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

enum class TagUpdateType { tagCreated, tagUpdated, tagDeleted, styleUpdated, suggestionDismissed };

struct TagUpdateEvent {
    TagUpdateType type = TagUpdateType::tagUpdated;
    QString tagId;
    static TagUpdateEvent styleUpdated(const QString &id) { return {TagUpdateType::styleUpdated, id}; }
    static TagUpdateEvent tagUpdated(const QString &id) { return {TagUpdateType::tagUpdated, id}; }
    static TagUpdateEvent tagCreated(const QString &id) { return {TagUpdateType::tagCreated, id}; }
    static TagUpdateEvent tagDeleted(const QString &id) { return {TagUpdateType::tagDeleted, id}; }
    static TagUpdateEvent suggestionDismissed(const QString &id) { return {TagUpdateType::suggestionDismissed, id}; }
};

// A note's tag list changed: fingerprints of the list before and after.
struct TagsChangedEvent {
    QString noteId;
    QString oldHash;
    QString newHash;
    qint64 timestamp = 0;
};

// What taking a tag off the notes did: notes changed and notes whose update failed.
struct TagRemovalResult {
    int removedCount = 0;
    int failedCount = 0;
};

// How a rename to another id ended.
enum class TagIdRenameOutcome {
    renamed,
    // The old tag is not in the graph: nothing changed.
    missing,
    // The new id belongs to a tag in the recycle bin, or (when merging is not allowed) to a
    // live tag: nothing changed.
    nameTaken,
    // The notes could not all be moved to the new id: the old tag is kept beside the new one.
    notesFailed,
    // The notes moved, but the old tag could not go to the recycle bin.
    oldTagKept,
};

// How adding a typed tag ended.
enum class TagAddOutcome { added, alreadyExists };

struct TagIdRenameOptions {
    // Whether a live tag that already has the new id takes the old tag's notes and children.
    bool mergeIntoLive = true;
    // Whether the new tag takes the old one's last use, description and aliases.
    bool carryDetails = false;
};

class TagService : public QObject, public NoteTagResolver {
    Q_OBJECT
public:
    static constexpr qint64 kRejectionCooldownMs = 7LL * 24 * 3600 * 1000;
    static constexpr int kMaxRecentTags = 50;

    static TagService &instance();

    // ---- loading ----
    // True once the open vault's tags finished loading without a hard load failure.
    bool isLoaded() const override { return m_loaded; }
    // Replaces the open vault's tag data with the given vault's: reads the synced files,
    // then the local caches, migrates plaintext and legacy files, and removes leftovers.
    // Never throws; failures are logged or reported through onSaveFailure.
    QCoro::Task<void> loadForVault(QString vaultFolder, TagFileCipher cipher);
    // Takes a graph held in memory (no files); the service counts as loaded after.
    void load(QList<TagNode> nodes, QSet<QString> purgedIds);
    // Forgets the vault (closed or switched): all tag state, file access and running loads.
    void unload();
    // The crash-safe writer of tag files; the default replaces files atomically.
    void setFileWriter(TagFileWriter writer);
    std::optional<QString> vaultFolder() const { return m_vaultFolder; }
    bool hasHardLoadFailure() const { return m_hardLoadFailure; }

    // ---- saving ----
    QCoro::Task<void> save();
    QCoro::Task<void> saveImpl();
    void beginBatch();
    QCoro::Task<void> endBatch();
    // Ends batch mode as endBatch does; the kind of failure when the deferred save failed.
    QCoro::Task<std::optional<TagSaveFailureKind>> endBatchChecked();
    bool isBatchMode() const { return m_batchMode; }

    // ---- look-ups ----
    TagGraph &graph() { return m_graph; }
    const TagGraph &graph() const { return m_graph; }
    std::optional<TagNode> getTag(const QString &tagId) const;
    std::optional<QString> tagName(const QString &tagId) const override;
    QList<TagNode> allTags() const;
    std::optional<QString> findActiveTagIdByName(const QString &name) const;
    bool isPurgedTagId(const QString &tagId) const override;
    OrderedMap<TagStyle> tagStyles() const { return m_styles.all(); }
    TagStyle getStyle(const QString &tagId) const;

    // ---- creation and resolution (synchronous; a created tag's save runs on) ----
    QString ensureTagSync(const QString &text);
    QString resolveOrCreateTagId(const QString &name) override;
    QString resolveNodeIdOrAdopt(const QString &tagId);
    // The tags of a new note from tag names: each trimmed, empty ones dropped, each the id of
    // its live tag (created when missing) while the graph is loaded, repeats dropped, order
    // kept.
    QStringList tagIdsForNewNote(const QStringList &names);
    std::optional<QString> resolveLegacyTagNameSafe(const QString &name, const QSet<QString> &noteStaticIds) override;
    QCoro::Task<int> adoptReferencedTags(QStringList tagIds);

    // ---- changes (each completes after its save) ----
    QCoro::Task<void> setStyle(QString tagId, TagStyle style);
    QCoro::Task<void> saveStyles();
    // Throws StateError with the graph's refusal text.
    QCoro::Task<void> addParent(QString childId, QString parentId);
    QCoro::Task<void> removeParent(QString childId, QString parentId);
    // Puts back a parent list read earlier, in its order (undoing a re-parenting that could
    // not be finished); saves and announces it. Nothing happens for an unknown tag.
    QCoro::Task<void> restoreParents(QString tagId, QStringList parents);
    // Replaces the tag's name in place (live or deleted; the id stays). Throws StateError
    // "Tag not found: " + id.
    QCoro::Task<void> renameTag(QString tagId, QString newName);
    // Moves a tag to a new id named `newName`: the new tag takes the old one's parents,
    // style and children, the notes move through the rename hook, and the old tag goes to
    // the recycle bin. A new id held by a tag in the recycle bin is refused.
    QCoro::Task<TagIdRenameOutcome> renameTagId(QString oldId, QString newName, TagIdRenameOptions options = {});
    // Purges the tag when it is in the recycle bin; its style goes in any case.
    QCoro::Task<void> permanentlyDeleteTag(QString tagId);
    QCoro::Task<void> emptyRecycleBin();
    // Sets (or, with none, clears) the description; an unknown id is created first.
    QCoro::Task<void> updateTagDescription(QString tagId, std::optional<QString> description);
    QCoro::Task<void> updateTagAliases(QString tagId, QStringList aliases);
    QCoro::Task<void> markTagUsed(QString tagId);
    QCoro::Task<void> blockInferredEdge(QString childId, QString parentId);
    // Throws StateError with the cycle's text when the link would close a cycle.
    QCoro::Task<void> confirmInferredEdge(QString childId, QString parentId);
    // Announces a note's new tag list on both streams (delivered like every event: after the
    // caller has gone on).
    void notifyTagsChanged(const TagsChangedEvent &event);
    // A tag with the given name, id and parents (created now). Throws StateError when a
    // parent is missing or the new tag would close a cycle; a cycle elsewhere in the graph
    // does not refuse it. Returns the node made, also when the id was taken (nothing saved).
    QCoro::Task<TagNode> createTag(QString name, QString tagId, QStringList parentIds = {});
    // Adds a typed tag (id = name = the text) under an optional parent, saves and announces
    // it. Already exists when a live tag has that name, or the id is taken by a tag of
    // another name or one in the recycle bin: nothing is added then.
    QCoro::Task<TagAddOutcome> addTagFromText(QString text, std::optional<QString> parentId = std::nullopt);
    // Takes the tag off every note through removeTagFromNotesHook, then moves it to the recycle
    // bin; false, with nothing deleted, when some note could not be updated (unless forced).
    QCoro::Task<bool> deleteTag(QString tagId, bool force = false);
    QCoro::Task<void> restoreTag(QString tagId);
    // Records a proposed suggestion for a note (rejection cool-down, update or supersede).
    QCoro::Task<void> processSuggestion(QString noteId, TagSuggestion suggestion);
    QCoro::Task<void> rejectSuggestion(QString noteId, QString tagId);
    // The note's suggestions still proposed, highest confidence first.
    QList<TagSuggestion> getPendingSuggestions(const QString &noteId) const;
    // The first suggestion of the tag for the note; none without a list for the note.
    // Throws StateError "Not found" when the list has none of the tag.
    std::optional<TagSuggestion> findSuggestion(const QString &noteId, const QString &tagId) const;
    std::optional<TagSuggestion> findSuggestionSafe(const QString &noteId, const QString &tagId) const;

    // ---- recommendations ----
    // Asks each provider in turn (a failing one is logged, reported through
    // onProviderError and skipped), merges the answers best first with two rule
    // recommendations to one from the AI, and with autoProcess records those of confidence
    // 0.5 or more as suggestions for the note.
    QCoro::Task<QList<TagRecommendation>> getRecommendations(
        QString content, QStringList currentTagIds, QString noteId, QString title, bool autoProcess = true,
        std::function<void(QString providerId, QString error)> onProviderError = {});
    // The providers asked, in order: the rule-based one and the AI one unless replaced.
    QList<std::shared_ptr<TagRecommendationProvider>> recommendationProviders();
    void setRecommendationProviders(QList<std::shared_ptr<TagRecommendationProvider>> providers);

    // ---- structure and usage queries ----
    QStringList getChildren(const QString &tagId) const { return m_graph.getChildren(tagId); }
    QStringList getParents(const QString &tagId) const;
    OrderedSet getAncestors(const QString &tagId) const { return m_graph.getAncestors(tagId); }
    QList<TagNode> getDeletedTags() const;
    int pendingInferredCount() const { return m_graph.pendingInferredCount(); }
    QStringList getHotTags(int n) const;
    QStringList getRecentTags(int n) const { return m_recentTags.mid(0, qMax(0, n)); }
    qint64 getTagUsageCount(const QString &tagId) const { return m_usageCounts.value(tagId, 0); }
    // Up to 10 live tags with a last use, latest first.
    QList<TagNode> getRecentlyUsedTags() const;
    // Tag id -> number of notes, from each note's tag id list.
    static OrderedMap<int> getTagNoteCounts(const QList<QStringList> &noteTagIds);
    // "#RRGGBB" or "#AARRGGBB" as 32-bit ARGB; opaque grey when it does not parse.
    static quint32 parseHex(const QString &text);

    // ---- usage, suggestions, inference ----
    const OrderedMap<qint64> &usageCounts() const { return m_usageCounts; }
    const QStringList &recentTags() const { return m_recentTags; }
    QCoro::Task<void> recordTagUsage(QString tagId);
    const OrderedMap<QList<TagSuggestion>> &suggestions() const { return m_suggestions; }
    const OrderedMap<OrderedMap<qint64>> &rejections() const { return m_rejections; }
    void cleanExpiredRejections();
    void inferHierarchyFromNotes(const OrderedMap<QSet<QString>> &noteTags);
    QCoro::Task<void> saveInferenceCache();
    QCoro::Task<void> loadInferenceCache();
    QCoro::Task<void> loadSuggestions();
    QCoro::Task<void> loadUsageStats();

    // ---- hooks set by the home page ----
    std::function<void(TagSaveFailureKind)> onSaveFailure;
    // Takes a tag off every loaded note.
    std::function<QCoro::Task<TagRemovalResult>(QString tagId)> removeTagFromNotesHook;
    // Moves the notes of one tag id to another: the number of notes changed, or none when
    // the notes could not be updated.
    std::function<QCoro::Task<std::optional<int>>(QString oldId, QString newId)> renameTagInNotesHook;
    // Called after the graph gained tags.
    void setOnGraphChanged(std::function<void()> hook) { m_onGraphChanged = std::move(hook); }

    // Time of usage and rejection stamps; tests put a fixed one in place.
    std::function<qint64()> nowMs;

signals:
    void updated(const zd::TagUpdateEvent &event);
    void suggestionsChanged();
    void onTagsChanged(const zd::TagsChangedEvent &event);

private:
    TagService();

    struct LoadContext;
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;
    using Persister = std::function<QCoro::Task<void>(QString key, QString json)>;

    void resetState();
    // One save of the tag files; the kind of failure, already logged and reported.
    QCoro::Task<std::optional<TagSaveFailureKind>> saveChecked();
    // Queues an event for the listeners; they get it from the event loop, in order, once the
    // operation that made it has gone on. A vault load or close drops what is still queued.
    void post(std::function<void()> emitter);
    void post(const TagUpdateEvent &event);
    void deliverPosted();
    // The JSON object of one cache file of the vault being loaded; none when missing, when
    // it does not read (logged) or when a newer load took over.
    QCoro::Task<std::optional<Json>> readCacheObject(QString key);
    // Runs the parse-and-swap of a cache file's content; a failure is logged and changes nothing.
    void applyCacheObject(const QString &key, const std::function<void()> &apply);
    // The node of a description or alias edit; an unknown id is added as a tag first.
    TagNode &nodeForEdit(const QString &tagId);
    bool current(quint64 generation) const { return generation == m_generation; }
    Reader makeReader(std::shared_ptr<LoadContext> ctx);
    Persister makePersister(std::shared_ptr<LoadContext> ctx);
    QCoro::Task<std::optional<QString>> readTagFile(std::shared_ptr<LoadContext> ctx, QString key);
    QCoro::Task<void> persistTagFile(std::shared_ptr<LoadContext> ctx, QString key, QString json);
    static QCoro::Task<void> writeTagFileIfChanged(std::shared_ptr<LoadContext> ctx, QString key, QString json,
                                                   QString path, TagFileWriter writer);
    QCoro::Task<void> serializedPerPath(QString path, std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> loadSynced(quint64 generation);
    QCoro::Task<void> tryMigrateLegacyStyles(quint64 generation);
    void reportSaveFailure(TagSaveFailureKind kind);
    void startSave();
    bool createTag(const QString &idAndName);
    QCoro::Task<void> writeSuggestions();

    bool m_loaded = false;
    bool m_hardLoadFailure = false;
    bool m_batchMode = false;
    bool m_savePending = false;
    quint64 m_generation = 0;
    std::optional<QString> m_vaultFolder;
    TagGraph m_graph;
    TagStyleRegistry m_styles;
    Reader m_reader;
    Persister m_persister;
    TagFileWriter m_fileWriter;
    OrderedMap<qint64> m_usageCounts;
    QStringList m_recentTags;
    OrderedMap<QList<TagSuggestion>> m_suggestions;
    OrderedMap<OrderedMap<qint64>> m_rejections;
    QSet<QString> m_reportedFailures;
    struct Completion;
    QHash<QString, std::shared_ptr<Completion>> m_writeChains;
    std::function<void()> m_onGraphChanged;
    QList<std::shared_ptr<TagRecommendationProvider>> m_providers;
    bool m_providersMade = false;
    QList<std::function<void()>> m_posted;
    bool m_deliveryQueued = false;
};

} // namespace zd
