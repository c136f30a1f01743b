// Bytes read as HTML: the nesting bound holds for any markup (the parsed tree never stands
// much deeper than the bound it was limited to), the editable tree parses and writes, and the
// HTML-to-Markdown step answers the same Markdown for the same HTML.
#include "support/fuzz/fuzz_support.h"
#include "core/clipboard/gumbo_tree.h"
#include "core/clipboard/html_to_markdown.h"
#include "import/other_apps/notes/sources/html_dom.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using zd::fuzz::check;

int deepest(zd::HtmlDocument &doc) {
    int most = 0;
    for (const zd::HtmlNode *n : doc.documentNode()->descendants()) {
        int depth = 0;
        for (const zd::HtmlNode *p = n; p->parent(); p = p->parent())
            ++depth;
        most = std::max(most, depth);
    }
    return most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // A small bound, so that short inputs can try to get past it.
    constexpr int kBound = 12;
    const QString limited = zd::html::limitNesting(html, kBound);
    check(zd::html::limitNesting(html, kBound) == limited, "the nesting limit is not repeatable");
    zd::HtmlDocument doc(limited);
    check(deepest(doc) <= 2 * kBound, "the parsed tree stands deeper than its bound");
    zd::HtmlDocument full(html);
    check(deepest(full) <= 2 * zd::html::kMaxParseDepth, "the parsed tree stands deeper than the parser's bound");
    (void)full.outerHtml();
    const QString md = zd::convertHtmlToMarkdownForPaste(html);
    check(zd::convertHtmlToMarkdownForPaste(html) == md, "the conversion is not repeatable");
    return 0;
}
