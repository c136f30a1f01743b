#pragma once
// The tag hierarchy carried out of a vault with exported notes and merged back into one:
// the manifest document (the exported notes' tags with their live ancestors, parent links
// and styles), tag paths for export ("Root/Child/Tag"), and merge plans applied to the
// open vault's tag service or to a bare graph.
#include "core/tags/tag_graph.h"
#include "core/tags/tag_style.h"
#include "utils/ordered_map.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

class TagServiceV2;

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
    QString child;
    QString parent;
    bool operator==(const TagParentEdge &) const = default;
};

struct TagHierarchyMergePlan {
    QList<TagToCreate> tagsToCreate;
    QList<TagParentEdge> parentEdges;
    OrderedMap<TagStyle> styles;
    int tagsMatched = 0;
    int sourceTagsSkipped = 0;
    int edgesSkipped = 0;
};

struct TagHierarchyMergeResult {
    int parentsAdded = 0;
    int tagsCreated = 0;
    int stylesApplied = 0;
    int tagsMatched = 0;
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
    explicit ServiceSink(TagServiceV2 &service) : m_service(service) {}
    bool hasTag(const QString &tagId) const override;
    QCoro::Task<bool> createTag(QString tagId, QString name) override;
    const TagNode *activeNode(const QString &tagId) const override;
    QCoro::Task<std::optional<QString>> addParent(QString childId, QString parentId) override;
    QCoro::Task<void> removeParent(QString childId, QString parentId) override;
    QCoro::Task<void> setStyle(QString tagId, TagStyle style) override;

private:
    TagServiceV2 &m_service;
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
// The same over a tag service (the shared one by default); none when it is not loaded or
// building fails.
std::optional<nlohmann::ordered_json> buildTagHierarchyManifestFromService(const QStringList &refs,
                                                                           TagServiceV2 *service = nullptr);
// Reads a manifest; none unless it is an object whose "tags" is an array holding a live tag.
std::optional<TagHierarchyManifest> parseTagHierarchyManifest(const nlohmann::ordered_json &json);

// The names along the tag's first-parent chain, root first, joined with "/"; the reference
// unchanged when it names no live tag.
QString tagPathForExport(const TagGraph &graph, const QString &ref);
QString tagPathForExportFromService(const QString &ref, TagServiceV2 *service = nullptr);

struct TagMergeOptions {
    bool createAllSourceTags = false;
    bool overwriteStyles = false;
};

TagHierarchyMergePlan planTagHierarchyMerge(const TagGraph &source, const OrderedMap<TagStyle> &sourceStyles,
                                            TagGraph &target, const OrderedMap<TagStyle> &targetStyles,
                                            TagMergeOptions options = {});

QCoro::Task<TagHierarchyMergeResult> applyPlan(const TagHierarchyMergePlan &plan, MergeSink &sink);
QCoro::Task<TagHierarchyMergeResult> applyTagHierarchyMergePlan(const TagHierarchyMergePlan &plan,
                                                                TagServiceV2 &service);
QCoro::Task<TagHierarchyMergeResult> mergeTagHierarchy(TagServiceV2 &service, const TagGraph &source,
                                                       TagMergeOptions options = {},
                                                       OrderedMap<TagStyle> sourceStyles = {});
// None when the tag service is not loaded.
QCoro::Task<std::optional<TagHierarchyMergeResult>> mergeTagHierarchyManifestIntoService(
    const TagHierarchyManifest &manifest, TagServiceV2 *service = nullptr);

} // namespace zd
