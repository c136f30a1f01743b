#pragma once
// Markdown of a note turned into the HTML its previews show (the hover card of a wiki link,
// the source mode's rendered view). The converter runs without raw HTML: HTML written in the
// note is dropped, images load only from the note's own attachments ("att://" and
// "attachment://" addresses, which the view resolves), and no other resource is ever named.
// Links keep only web, mail and wiki targets; wiki links ("[[target|text]]") become anchors
// with the "zdwiki:" scheme and the percent-encoded target.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

struct PreviewMarkdownOptions {
    // true: every image is shown as the "[Image]" placeholder (the hover card); false:
    // attachment images become a bare <img> of their source (the view that shows them reads
    // the width, alignment and caption from the alt text), others vanish.
    bool imagesAsPlaceholder = true;
    // The extra inline syntax of the source-mode preview: wiki links, ==marks==, $formulas$.
    bool extraSyntax = true;
    // Find-bar text whose occurrences outside code are marked; empty for none.
    QString findText;
};

// A piece of the rendering that its view draws itself; the HTML holds a slot for it.
struct PreviewSlot {
    enum class Kind {
        inlineFormula,   // text: the LaTeX source
        displayFormula,  // text: the LaTeX source (lines joined with line breaks)
        details,         // text: the summary (empty: none given); body: the Markdown inside
        codeBlock,       // text: the code, less one trailing line break
        taskBox,         // checked: ticked or not
        attachmentImage, // text: the alt text; body: the source (any scheme)
        referenceImage,  // text: what its placeholder shows (the alt text, else the address)
    };
    Kind kind = Kind::inlineFormula;
    QString text;
    QString body;
    bool checked = false;
    // The slot's place among the slots of its kind, in document order (0 for the first): a
    // view that keeps state per block (a details block left open) finds it by this.
    int ordinal = 0;
    // Formulas, details and code blocks stand as blocks of their own.
    bool isBlock() const { return kind == Kind::displayFormula || kind == Kind::details || kind == Kind::codeBlock; }
};

// The converter's HTML with slots, and the slots in document order.
struct PreviewRendering {
    QString html;
    std::vector<PreviewSlot> slotList;
};

// None when the Markdown converter cannot be loaded.
std::optional<PreviewRendering> renderPreviewMarkdown(const QString &markdown, const PreviewMarkdownOptions &options = {});
// The HTML with every slot replaced by `fill`'s markup for it; a block slot standing alone
// in a paragraph replaces the paragraph.
QString fillPreviewSlots(const PreviewRendering &rendering, const std::function<QString(const PreviewSlot &)> &fill);

// A details block's summary and body: the first <summary>…</summary> pair (it may span
// lines) gives the summary, trimmed, and the rest is the body, trimmed; without the pair the
// summary is empty and the body the whole content, trimmed.
struct PreviewDetailsParts {
    QString summary;
    QString body;
};
PreviewDetailsParts splitPreviewDetails(const QString &content);

// The HTML body; none when the Markdown converter cannot be loaded (the caller shows the
// text plainly then). Slots get plain markup: formulas as their source, code blocks as
// <pre><code>, images as the options say.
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
