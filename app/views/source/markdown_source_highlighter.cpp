/*
 * Passes each line to styleMarkdownLine() with the fence state left by the line before, applies
 * the ranges it yields and stores the new state.
 */
#include "views/source/markdown_source_highlighter.h"

namespace zd {

MarkdownSourceHighlighter::MarkdownSourceHighlighter(QTextDocument *document, MarkdownSourceStyles styles)
    : QSyntaxHighlighter(static_cast<QObject *>(nullptr)), m_styles(std::move(styles)) {
    setDocument(document);
}

void MarkdownSourceHighlighter::setStyles(MarkdownSourceStyles styles) {
    m_styles = std::move(styles);
    rehighlight();
}

void MarkdownSourceHighlighter::highlightBlock(const QString &text) {
    ++m_linesStyled;
    // The first block has none before it; its previous state is -1, which counts as outside a
    // fence.
    const bool inside = previousBlockState() == insideFence;
    m_ranges.clear();
    const bool after = styleMarkdownLine(text, inside, m_styles, m_ranges);
    for (const StyledRange &r : m_ranges)
        setFormat(r.start, r.end - r.start, r.format);
    setCurrentBlockState(after ? insideFence : outsideFence);
}

} // namespace zd
