#pragma once
// Styles the Markdown syntax of the source editor's document line by line. A block's state says
// whether the next line starts inside a fence, so an edit restyles only the lines it touched and
// the following ones while their fence state changes.
#include "core/source/markdown_source_styling.h"

#include <QSyntaxHighlighter>

namespace zd {

class MarkdownSourceHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum BlockState { outsideFence = 0, insideFence = 1 };

    MarkdownSourceHighlighter(QTextDocument *document, MarkdownSourceStyles styles);
    const MarkdownSourceStyles &styles() const { return m_styles; }
    // Other styles (another text colour): the whole document is restyled once.
    void setStyles(MarkdownSourceStyles styles);
    // How many lines were styled since the highlighter was made (for tests and benchmarks).
    qint64 linesStyled() const { return m_linesStyled; }

protected:
    void highlightBlock(const QString &text) override;

private:
    MarkdownSourceStyles m_styles;
    std::vector<StyledRange> m_ranges;
    qint64 m_linesStyled = 0;
};

} // namespace zd
