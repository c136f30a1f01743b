#pragma once
// The portable notes package (".qxn"): a ZIP archive carrying notes losslessly, each with its
// stored document (Markdown when it has none), attachments, page-ink blob and decoration
// images, plus an index of the notes and the tag hierarchy they use.
#include "export/renderers/export_renderer.h"
#include "export/renderers/markdown_renderer.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

// The format version packages are written with; readers refuse a higher one.
inline constexpr int kNotesPackageFormatVersion = 3;

// Every attachment id a stored note document references: the reference keys ("resource_id",
// "stroke_blob_id", "embed_thumbnail_resource_id", "cover_image_id", "page_ink_blob_id")
// anywhere in "doc", "meta" and "resources" (a legacy storage path reduced to its id), ids in
// "att://", "attachment://" and "qx://asset/" texts, and the "attachments" and "inline_refs"
// lists and "items", "images" and "files" keys of "resources". Raises FormatError when a
// reference key of "doc" or "meta" holds something other than a text.
QSet<QString> collectReferencedAttachmentIds(const Json &document);

class PackageRenderer : public BinaryExportRenderer {
public:
    PackageRenderer();

    ExportFormat format() const override { return ExportFormat::notesPackage; }
    bool supportsBatch() const override { return true; }
    QCoro::Task<QByteArray> renderToBytes(const ExportDocument &document, const ExportContext &context) override;
    QCoro::Task<std::optional<ExportArtifact>> renderBatch(const QList<ExportDocument> &documents,
                                                           const ExportContext &context) override;
    QString suggestFileName(const ExportDocument &document) const override;
    // Vault name, "_", the count, "_", the time stamp, ".qxn".
    QString suggestBatchFileName(const QList<ExportDocument> &documents, const ExportContext &context) const override;

    // The tag hierarchy manifest of the given tags; none when they resolve to no live tag.
    using TagManifest = std::function<std::optional<Json>(const QStringList &tags)>;
    void setTagManifest(TagManifest manifest) { m_tagManifest = std::move(manifest); }

    QCoro::Task<QByteArray> renderPackage(QList<ExportDocument> documents, const ExportContext &context);
    // The index object: "items", "tag_hierarchy" (when `manifest` resolves the tags),
    // "format_version".
    static Json generateIndex(const QList<ExportDocument> &documents, const TagManifest &manifest = {});

private:
    std::unique_ptr<MarkdownRenderer> m_markdown;
    TagManifest m_tagManifest;
};

// Deflated entries in the given order; raises IoError when the archive cannot be written.
QByteArray encodeNotesPackageZip(const QList<std::pair<QString, QByteArray>> &entries);

} // namespace zd
