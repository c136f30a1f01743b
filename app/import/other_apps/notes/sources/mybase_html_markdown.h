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
