#pragma once
// Markdown of a note turned into the HTML its previews show (the hover card of a wiki link,
// the source mode's rendered view). The converter runs without raw HTML: HTML written in the
// note is dropped, images load only from the note's own attachments ("att://" and
// "attachment://" addresses, which the view resolves), and no other resource is ever named.
// Links keep only web, mail and wiki targets; wiki links ("[[target|text]]") become anchors
// with the "zdwiki:" scheme and the percent-encoded target.
#include <QString>

#include <optional>

namespace zd {

struct PreviewMarkdownOptions {
    // true: every image is shown as the "[Image]" placeholder (the hover card); false:
    // attachment images become <img> with their width and alignment, others vanish.
    bool imagesAsPlaceholder = true;
    // The extra inline syntax of the source-mode preview: wiki links, ==marks==, $formulas$.
    bool extraSyntax = true;
    // Find-bar text whose occurrences outside code are marked; empty for none.
    QString findText;
};

// The HTML body; none when the Markdown converter cannot be loaded (the caller shows the
// text plainly then).
std::optional<QString> previewMarkdownToHtml(const QString &markdown, const PreviewMarkdownOptions &options = {});

// The source with every occurrence of the find text (letter case ignored) outside code fences
// and inline code wrapped in "==" marks; a blank find text changes nothing.
QString wrapMarkOutsideCode(const QString &source, const QString &findText);

// The target of a "zdwiki:" anchor; none for any other address.
std::optional<QString> wikiTargetOfPreviewHref(const QString &href);
inline constexpr const char *kPreviewWikiScheme = "zdwiki";

// cmark-gfm alone on the text (GitHub extensions, no raw HTML), for comparisons.
std::optional<QString> plainCmarkHtml(const QString &markdown);

} // namespace zd
