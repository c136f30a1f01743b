#pragma once
// One note ready to be written out in any format: its metadata, its blocks in reading order
// with their text runs and spans, the resources those blocks need, and the page geometry and
// page ink of the visual renderers. Renderers read only this. Text positions count UTF-16
// code units; a span's end is inclusive.
#include "export/layout/locked_page_geometry.h"
#include "export/models/export_resources.h"
#include "utils/json_util.h"
#include "utils/ordered_map.h"
#include "utils/owned_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

enum class ExportSpanType {
    bold,
    italic,
    underline,
    strikethrough,
    code,
    superscript,
    subscript,
    link,
    wikilink,
    mathInline,
    highlight,
    textColor,
    fontSize,
};
QString exportSpanTypeName(ExportSpanType type);

struct ExportSpan {
    ExportSpanType type = ExportSpanType::bold;
    int start = 0;
    int end = 0;
    std::optional<OwnedJson> data; // an object when present

    std::optional<QString> url() const;
    std::optional<QString> wikiTarget() const;
    std::optional<QString> latex() const;
    std::optional<double> fontScale() const;
    std::optional<QString> textColor() const;
    std::optional<QString> highlightColor() const;

    // None for none or the empty text; "#" put in front unless already there.
    static std::optional<QString> normalizeHex(const std::optional<QString> &value);

    // {"type", "start", "end"[, "data"]}: the map form that parseSpans reads back.
    Json toJson() const;
    QString toString() const;
    bool operator==(const ExportSpan &) const = default;
};

struct ExportTextRun {
    QString text;
    QList<ExportSpan> spans;

    bool isEmpty() const { return text.isEmpty(); }
    bool isNotEmpty() const { return !text.isEmpty(); }
    QString toString() const;
    bool operator==(const ExportTextRun &) const = default;
};

struct ExportTableCell {
    ExportTextRun run;
    std::optional<QString> align;
    std::optional<QString> resourceId;
    bool operator==(const ExportTableCell &) const = default;
};

enum class ExportBlockType {
    paragraph,
    heading,
    codeBlock,
    mathBlock,
    blockquote,
    listItem,
    todoItem,
    table,
    image,
    asset,
    hr,
    collapsible,
    embed,
    refBlock,
    raw,
    diagram,
    canvas,
    inkCanvas,
    deck,
};
QString exportBlockTypeName(ExportBlockType type);

class ExportBlock {
public:
    QString id;
    ExportBlockType type = ExportBlockType::paragraph;
    int level = 0;
    std::optional<int> listNumber;
    ExportTextRun run;
    OwnedJson attrs; // always an object

    std::optional<QString> stringAttr(const char *key) const;

    int headingLevel() const;
    std::optional<QString> codeLanguage() const { return stringAttr("language"); }
    std::optional<QString> latex() const { return stringAttr("latex"); }
    QString mathAlign() const;
    std::optional<QString> listType() const { return stringAttr("listType"); }
    bool isOrderedList() const;
    bool isChecked() const;
    std::optional<QString> imageAlign() const { return stringAttr("align"); }
    std::optional<QString> altText() const { return stringAttr("alt"); }
    std::optional<int> imageWidth() const;
    std::optional<QString> resourceId() const { return stringAttr("resourceId"); }
    std::optional<QString> mimeType() const { return stringAttr("mime"); }
    int tableRowCount() const;
    int tableColCount() const;
    std::optional<QList<double>> columnWidths() const;
    std::optional<QList<QList<ExportTableCell>>> tableCells() const;
    std::optional<ExportTextRun> collapsibleTitle() const;
    bool isExpanded() const;
    std::optional<QString> embedTarget() const { return stringAttr("target"); }
    std::optional<QString> refTargetNoteId() const { return stringAttr("targetNoteId"); }
    std::optional<QString> refTargetBlockId() const { return stringAttr("targetBlockId"); }
    std::optional<QString> refMode() const { return stringAttr("refMode"); }
    std::optional<QString> refPreview() const { return stringAttr("refPreview"); }
    std::optional<QString> rawMarkdown() const { return stringAttr("raw"); }
    std::optional<QString> diagramLanguage() const { return stringAttr("language"); }
    std::optional<QString> diagramCode() const { return stringAttr("code"); }
    bool isInkCanvas() const { return type == ExportBlockType::inkCanvas; }

    // A list of span maps read as spans; an empty list for anything but a list.
    static QList<ExportSpan> parseSpans(const Json &value);
    static ExportSpanType parseSpanType(const std::optional<QString> &name);

    QString toString() const;
    bool operator==(const ExportBlock &) const = default;
};

struct ExportMetadata {
    QString title;
    QStringList tags;
    QStringList aliases;
    QDateTime created;
    QDateTime updated;
    bool pinned = false;
    std::optional<QString> kind;
    std::optional<QString> headerPresetId;
    std::optional<QString> coverImageId;
    std::optional<QString> subtitle;
    std::optional<QString> authorLine;
    std::optional<QString> abstractText;
    bool dropCapEnabled = false;
    std::optional<bool> firstLineIndent;

    using TagPath = std::function<QString(const QString &tag)>;
    // The YAML front matter, markers included; tags go through `tagPath` when given.
    QString toFrontmatter(const TagPath &tagPath = {}) const;
    bool operator==(const ExportMetadata &) const = default;
};

// A YAML scalar that reads back as exactly `value`: the plain text when that reads back as
// the same string, else a double-quoted form with backslash, quote and control characters
// escaped.
QString escapeFrontmatter(const QString &value);

class ExportDocument {
public:
    QString noteId;
    ExportMetadata metadata;
    QList<ExportBlock> blocks;
    OrderedMap<ResolvedResource> resources;
    QList<OwnedJson> decorations;
    double editorMarginLeftPx = 0;
    double editorMarginTopPx = 0;
    double editorPageHeightPx = 0;
    double editorPageWidthPx = 0;
    std::optional<QByteArray> pageInkBlob;
    QList<OwnedJson> pageInkAnchors;
    std::optional<LockedPageGeometry> lockedGeometry;

    bool isNotEmpty() const { return !blocks.isEmpty(); }
    bool hasPageInk() const { return pageInkBlob && !pageInkBlob->isEmpty(); }
    QString toString() const;
};

} // namespace zd
