#pragma once
// What every reader of myBase pages does to a parsed page before it becomes Markdown:
// removing the page furniture, normalising code blocks, and reading the display width of an
// image that now points to an attachment.
#include <QString>

#include <optional>

namespace zd {

class HtmlDocument;
class HtmlNode;
class MarkdownRewriteContext;

// Removes scripts, styles, links and footers, myBase's attachment icons (with the div around
// one), and gives every pre element one code child with its text and language class.
void stripMybasePageChrome(HtmlDocument &document);

// The display width an image asks for, from its style's or its own width.
struct MybaseImageSize {
    enum class Kind { None, Width, Dropped };
    Kind kind = Kind::None; // None: neither width nor height; Dropped: unusable width
    int width = 0;
};
MybaseImageSize mybaseImageSize(const HtmlNode *img);

// For an image whose source became `src`: records its width for the attachment (first width
// wins) or counts "image_sizes_dropped" once per note. Sources other than "att://" are left.
void recordMybaseImageSize(const HtmlNode *img, const QString &src, MarkdownRewriteContext &ctx);

} // namespace zd

#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/mybase_folder_export.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace zd {

class ResolvedWikiLinks;

// How one kind of myBase page treats its images and links; see the readers below.
struct MybasePageRules {
    // Applies the variant's rule to an image whose source is not a data URI.
    std::function<void(HtmlDocument &, HtmlNode *img, const QString &src)> image;
    // Applies the variant's rule to a link; unset: links are left to the Markdown step.
    std::function<void(HtmlDocument &, HtmlNode *a)> link;
    bool restorePlaceholders = true;
};

// The steps every myBase page goes through once parsed: page chrome, images, links, inline
// styles, the Markdown step, the title heading, the rewrite and the wiki-link placeholders.
QString mybasePageToMarkdown(HtmlDocument &document, MarkdownRewriteContext &ctx, const QString &title,
                             const MybasePageRules &rules, ResolvedWikiLinks &links);

// The note file of a myBase folder-export item as Markdown. Throws when the file cannot be
// read or converted. `ctx` must outlive the task.
QCoro::Task<QString> mybaseHtmlToMarkdown(ExportTreePtr tree, ExportEntryPtr noteFile, MarkdownRewriteContext &ctx,
                                          QString title, MybaseTitleIndex titleIndex);

} // namespace zd
