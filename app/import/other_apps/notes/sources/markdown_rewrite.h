#pragma once
// The rewrite of an imported Markdown body: every reference to a file of the export becomes
// an "att://" attachment, a wiki link to another note of the export, or plain text, and the
// exporting app's own syntax is normalised. One context per note collects its attachments,
// image widths and warning counts.
#include "import/other_apps/notes/imported_note.h"
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/markdown_text_rules.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

// The named settings of a rewrite context.
struct MarkdownRewriteOptions {
    QString inlineImagePrefix = QStringLiteral("inline");
    // Files other than Markdown files that count as notes when linked (Notion CSV tables).
    std::function<bool(const ExportEntry &)> isNoteEntry;
    bool bearSyntax = false;
    bool obsidianSyntax = false;
    // Lower-cased titles of every note of the export, for Bear's note links.
    std::optional<QSet<QString>> knownTitles;
    // Last resort for Markdown links the tree cannot resolve (given the decoded link).
    std::function<ExportEntryPtr(const QString &)> resolveFallback;
    // Decoded data URIs above this size are refused ("attachments_too_large").
    qint64 maxDataUriBytes = kMaxImportAttachmentBytes;
};

class MarkdownRewriteContext {
public:
    using TitleFor = std::function<QString(const ExportEntry &)>;

    // `notePath` is the note's file in the tree (links are read from its folder); sources
    // without files pass a name such as "enex" and an empty tree.
    MarkdownRewriteContext(QString notePath, TitleFor titleFor, ExportTreePtr tree,
                           MarkdownRewriteOptions options = {});

    // "att://" + the resource id of the entry's attachment, made on first use.
    QString attachmentUrlFor(const ExportEntryPtr &entry);
    // "att://" + the id of a new attachment of the decoded bytes; null when the text is no
    // usable base64 data URI. Data above the attachment cap counts "attachments_too_large".
    std::optional<QString> attachmentUrlForDataUri(const QString &dataUri);
    bool isNote(const ExportEntry &entry) const;
    // Adds 1 to the count of `key` and answers the new count.
    int warn(const QString &key);

    const QString &notePath() const { return m_notePath; }
    const ExportTree &tree() const { return *m_tree; }
    const MarkdownRewriteOptions &options() const { return m_options; }
    QString titleFor(const ExportEntry &entry) const { return m_titleFor ? m_titleFor(entry) : entry.name(); }
    void setImageWidth(const QString &resourceId, int width) { m_imageWidths.insert(resourceId, width); }

    // The wiki-link target's entry: the decoded target, then with ".md" and ".markdown"
    // when it has no extension, each resolved from the note's folder.
    ExportEntryPtr resolveWikiTarget(const QString &target) const;

    // The attachments in the order first referenced.
    const std::vector<ImportedAttachment> &attachments() const { return m_attachments; }
    std::vector<ImportedAttachment> takeAttachments() { return std::move(m_attachments); }
    const ImportWarningCounts &warnings() const { return m_warnings; }
    const QMap<QString, int> &imageWidths() const { return m_imageWidths; }
    int inlineCount() const { return m_inlineCount; }

    enum class DataUriResult { Decoded, NotUsable, TooLarge };
    // As attachmentUrlForDataUri, telling a refused size apart; counts nothing.
    DataUriResult decodeDataUri(const QString &dataUri, QString *url);

private:
    QString m_notePath;
    TitleFor m_titleFor;
    ExportTreePtr m_tree;
    MarkdownRewriteOptions m_options;
    std::vector<ImportedAttachment> m_attachments;
    QHash<QString, qsizetype> m_attachmentIndex; // relPath or "data:" + counter
    ImportWarningCounts m_warnings;
    QMap<QString, int> m_imageWidths;
    int m_inlineCount = 0;
};

// The body with every reference and foreign syntax rewritten for this note.
QString rewriteMarkdownBody(const QString &body, MarkdownRewriteContext &ctx);

} // namespace zd
