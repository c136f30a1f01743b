#pragma once
// Markdown with YAML front matter from the export model: plain Markdown with a few inline
// HTML tags (u, sup, sub, mark, span, details, summary) and wiki links. Run text is written
// as it stands; only the pipe inside table cells is escaped. Writing the files (a folder, a
// ZIP, copied assets) is the export dialog's work.
#include "export/models/export_document.h"
#include "export/renderers/export_renderer.h"
#include "utils/json_util.h"
#include "utils/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

class MarkdownRenderer : public TextExportRenderer {
public:
    // `tagPath` maps a tag to its hierarchy path when `tagPathsInFrontmatter` is set; without
    // one, tags are written as they are.
    explicit MarkdownRenderer(bool tagPathsInFrontmatter, ExportMetadata::TagPath tagPath = {});

    // Every instance names its files ".md", also inside a ZIP.
    ExportFormat format() const override { return ExportFormat::markdownFolder; }
    QCoro::Task<QString> renderToString(const ExportDocument &document, const ExportContext &context) override;
    // The same text without awaiting anything.
    QString render(const ExportDocument &document, const ExportOptions &options);

    bool tagPathsInFrontmatter() const { return m_tagPathsInFrontmatter; }
    void setTagPath(ExportMetadata::TagPath tagPath) { m_tagPath = std::move(tagPath); }

    // The run with its spans as Markdown markers; spans that cross are closed and reopened at
    // each crossing so every marker pair nests.
    static QString renderTextRun(const ExportTextRun &run, bool preserveWikilinks = true);
    // "<url>" when the URL holds white space or a parenthesis, else the URL.
    static QString linkDestination(const QString &url);
    QString resolveImageUrl(const std::optional<QString> &resourceId, const QString &fallback, ImageStrategy strategy) const;
    // Where a link to an attachment leads: its copy under "assets/" when files are copied,
    // else the in-app "qx://asset/" address.
    QString resolveAttachmentUrl(const QString &resourceId, ImageStrategy strategy) const;

private:
    // The run with its links to fetched attachments pointing at their copies (when copied).
    ExportTextRun withCopiedAttachmentLinks(const ExportTextRun &run, ImageStrategy strategy) const;
    QString renderBlock(const ExportBlock &block, const MarkdownExportOptions &options, int listIndent) const;
    QString renderTable(const ExportBlock &block, const MarkdownExportOptions &options) const;
    static QString renderCollapsible(const ExportBlock &block, const MarkdownExportOptions &options);
    static QString renderRefBlock(const ExportBlock &block, const MarkdownExportOptions &options);
    static QString renderDeck(const ExportBlock &block);

    bool m_tagPathsInFrontmatter;
    ExportMetadata::TagPath m_tagPath;
    OrderedMap<ResolvedResource> m_resources; // of the document being rendered
    bool m_firstLineIndent = false;
};

// The "Decorations" appendix listing stickers, tapes, stamps and sticky notes, each with the
// heading it is pinned near; empty when no record reads.
QString buildMarkdownDecorationSummary(const QList<OwnedJson> &records, const QHash<QString, QString> &headingTextByBlockId);

// The line that tells a Markdown reader that the note holds handwriting, in the interface
// language.
QString markdownHandwritingNotice();

struct MarkdownNoteTimes {
    std::optional<qint64> createdMs;
    std::optional<qint64> updatedMs;
};

// The Markdown body of a stored note, without front matter and without fetching resources.
// Conversion errors reach the caller.
QCoro::Task<QString> renderPrimaryJsonToMarkdown(QString noteId, const Json &stored, QString title, MarkdownNoteTimes times = {});

} // namespace zd
