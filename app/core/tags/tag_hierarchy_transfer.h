#pragma once
// The tag hierarchy carried out of a vault with exported notes and merged back into one:
// the manifest document (the exported notes' tags with their live ancestors, parent links
// and styles), tag paths for export ("Root/Child/Tag"), and merge plans applied to the
// open vault's tag service or to a bare graph.
#include "core/tags/tag_files.h"
#include "core/tags/tag_graph.h"
#include "core/tags/tag_style.h"
#include "utils/ordered_map.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

class TagService;

// Most tags a manifest is read with; entries past it are ignored.
inline constexpr int kTagManifestMaxTags = 5000;

struct TagHierarchyManifest {
    TagGraph graph;
    OrderedMap<TagStyle> styles;
};

struct TagToCreate {
    QString tagId;
    QString name;
    bool operator==(const TagToCreate &) const = default;
};

struct TagParentEdge {
    QString childId;
    QString parentId;
    bool operator==(const TagParentEdge &) const = default;
    // child id + " → " + parent id
    QString toString() const;
};

struct TagHierarchyMergePlan {
    QList<TagToCreate> tagsToCreate;   // ascending ids
    QList<TagParentEdge> parentEdges;  // in the order planning accepted them
    OrderedMap<TagStyle> styles;       // target tag id -> style to set
    int matchedCount = 0;              // source tags standing for live target tags
    int skippedLinks = 0;              // would close a cycle or link a tag to itself
    int skippedDeleted = 0;            // tags and links left out for the target's recycle bin
};

struct TagHierarchyMergeResult {
    int linksAdded = 0;
    int tagsCreated = 0;
    int stylesApplied = 0;
    int matchedCount = 0;
    bool operator==(const TagHierarchyMergeResult &) const = default;
};

// The target a merge plan is applied to.
class MergeSink {
public:
    virtual ~MergeSink() = default;
    virtual bool hasTag(const QString &tagId) const = 0;
    virtual QCoro::Task<bool> createTag(QString tagId, QString name) = 0;
    virtual const TagNode *activeNode(const QString &tagId) const = 0;
    // None on success, else the refusal's text.
    virtual QCoro::Task<std::optional<QString>> addParent(QString childId, QString parentId) = 0;
    virtual QCoro::Task<void> removeParent(QString childId, QString parentId) = 0;
    virtual QCoro::Task<void> setStyle(QString tagId, TagStyle style) = 0;
};

// Through the loaded tag service: every change is saved and announced like a user's edit.
class ServiceSink : public MergeSink {
public:
    explicit ServiceSink(TagService &service) : m_service(service) {}
    bool hasTag(const QString &tagId) const override;
    QCoro::Task<bool> createTag(QString tagId, QString name) override;
    const TagNode *activeNode(const QString &tagId) const override;
    QCoro::Task<std::optional<QString>> addParent(QString childId, QString parentId) override;
    QCoro::Task<void> removeParent(QString childId, QString parentId) override;
    QCoro::Task<void> setStyle(QString tagId, TagStyle style) override;

private:
    TagService &m_service;
};

// Over a bare graph and style map (a vault that is not open).
class GraphSink : public MergeSink {
public:
    GraphSink(TagGraph &graph, OrderedMap<TagStyle> &styles) : m_graph(graph), m_styles(styles) {}
    bool hasTag(const QString &tagId) const override;
    QCoro::Task<bool> createTag(QString tagId, QString name) override;
    const TagNode *activeNode(const QString &tagId) const override;
    QCoro::Task<std::optional<QString>> addParent(QString childId, QString parentId) override;
    QCoro::Task<void> removeParent(QString childId, QString parentId) override;
    QCoro::Task<void> setStyle(QString tagId, TagStyle style) override;

private:
    TagGraph &m_graph;
    OrderedMap<TagStyle> &m_styles;
};

// The live node a reference (a name, else an id; trimmed) names, or null.
TagNode *resolveActiveTagRef(const TagGraph &graph, const QString &ref);

// The manifest of the referenced tags and their live ancestors, or none when no reference
// names a live tag.
std::optional<nlohmann::ordered_json> buildTagHierarchyManifest(const TagGraph &graph, const QStringList &refs,
                                                                const OrderedMap<TagStyle> &styles);
// The same over the open vault's tag service; none when there is none, it is not loaded or
// building fails.
std::optional<nlohmann::ordered_json> buildTagHierarchyManifestFromService(const QStringList &refs,
                                                                           const TagService *service);
// Reads a manifest; none unless it is an object whose "tags" is an array holding a live tag.
std::optional<TagHierarchyManifest> parseTagHierarchyManifest(const nlohmann::ordered_json &json);

// The names along the tag's first-parent chain, root first, joined with "/"; the reference
// unchanged when it names no live tag.
QString tagPathForExport(const TagGraph &graph, const QString &ref);
// The same over the open vault's tag service; the reference unchanged without one.
QString tagPathForExportFromService(const QString &ref, const TagService *service);

struct TagMergeOptions {
    bool createAllSourceTags = false;
    bool overwriteStyles = false;
};

TagHierarchyMergePlan planTagHierarchyMerge(const TagGraph &source, const OrderedMap<TagStyle> &sourceStyles,
                                            TagGraph &target, const OrderedMap<TagStyle> &targetStyles,
                                            TagMergeOptions options = {});

QCoro::Task<TagHierarchyMergeResult> applyPlan(const TagHierarchyMergePlan &plan, MergeSink &sink);
// The plan applied to a bare graph and its style map.
QCoro::Task<TagHierarchyMergeResult> applyTagHierarchyMergePlanToGraph(const TagHierarchyMergePlan &plan,
                                                                       TagGraph &graph, OrderedMap<TagStyle> &styles);
// Parent links between live tags: each parent id of a live tag that is itself live counts once.
int countParentRelations(const TagGraph &graph);
QCoro::Task<TagHierarchyMergeResult> applyTagHierarchyMergePlan(const TagHierarchyMergePlan &plan,
                                                                TagService &service);
QCoro::Task<TagHierarchyMergeResult> mergeTagHierarchy(TagService &service, const TagGraph &source,
                                                       TagMergeOptions options = {},
                                                       OrderedMap<TagStyle> sourceStyles = {});
// None when there is no open vault's tag service or it is not loaded.
QCoro::Task<std::optional<TagHierarchyMergeResult>> mergeTagHierarchyManifestIntoService(
    const TagHierarchyManifest &manifest, TagService *service);

// Merges a manifest into the tag files of a vault that is not open, sealed with its data key.
// None, with nothing written, when those files cannot be read (still plaintext, undecryptable,
// unparsable); a failing write throws.
QCoro::Task<std::optional<TagHierarchyMergeResult>> mergeTagHierarchyIntoClosedVault(
    QByteArray dataKey, const TagHierarchyManifest &manifest, QString vaultFolder,
    TagFileWriter writer = defaultTagFileWriter());

// The tag names one imported note carries for the tag texts of its front matter; paths such
// as "a/b/c" are merged into the open vault's tag service first when it is loaded (none: the
// last segments as they are).
QCoro::Task<QStringList> importTagsFromMarkdownFrontMatter(QStringList tags, TagService *service);
// A graph of the paths: one tag per segment (case-insensitively), each under the segment
// before it, the first parent ever seen staying primary.
TagGraph buildTagGraphFromPaths(const QList<QStringList> &paths);
// The pieces between "/", trimmed, empty ones dropped.
QStringList tagPathSegments(const QString &text);
// The name of the live tag that stands for `name`: by id, else exact name, else lower-cased.
std::optional<QString> activeNameFor(const TagGraph &graph, const QString &name);

} // namespace zd
