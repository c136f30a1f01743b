#pragma once
// What the rendered Markdown preview adds to standard GitHub-flavoured Markdown: display and
// inline LaTeX math with equation numbers, ==highlights==, attachment images, [[wiki links]]
// and collapsible <details> blocks. The syntaxes turn source into elements of the parser's
// tree ("tex-block" inside a "p", "tex-inline", "mark", "daveruznotes-img", "wiki-link", and
// "pre" with the class "daveruznotes-details"); the preview's views are built from those.
#include "core/md_blocks/gfm_parser.h"
#include "core/md_blocks/md_syntaxes.h"

#include <QRegularExpression>
#include <QString>

#include <memory>
#include <optional>

namespace zd::mdpreview {

using mdblocks::BlockParser;
using mdblocks::InlineParser;
using mdblocks::MdNodePtr;
using mdblocks::MdNodes;

// Display math between lines holding only "$$" (closed by "$$") or "\[" (closed by "\]"):
// the converter's own syntax, a "tex-block" inside a "p".
using TexBlockSyntax = mdblocks::TexBlockSyntax;

// "<details>" at a line's start up to a line starting "</details>": the lines between, kept
// whole as the block's content.
class DetailsSyntax : public mdblocks::BlockSyntax {
public:
    bool canParse(const BlockParser &parser) const override;
    MdNodePtr parse(BlockParser &parser) const override;
};

// An inline syntax matched by an anchored pattern at the parser's position.
class AnchoredInlineSyntax : public mdblocks::InlineSyntax {
public:
    QString triggers() const override { return m_triggers; }
    bool tryMatch(InlineParser &parser) const override;

protected:
    AnchoredInlineSyntax(const QRegularExpression &re, QString triggers) : m_re(re), m_triggers(std::move(triggers)) {}
    virtual MdNodePtr makeElement(const QRegularExpressionMatch &match) const = 0;

private:
    const QRegularExpression &m_re;
    QString m_triggers;
};

class DollarInlineSyntax : public AnchoredInlineSyntax {
public:
    DollarInlineSyntax();
protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &match) const override;
};
class ParenInlineSyntax : public AnchoredInlineSyntax {
public:
    ParenInlineSyntax();
protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &match) const override;
};
class MarkSyntax : public AnchoredInlineSyntax {
public:
    MarkSyntax();
protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &match) const override;
};
class PipeImageSyntax : public AnchoredInlineSyntax {
public:
    PipeImageSyntax();
protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &match) const override;
};
class WikiLinkSyntax : public AnchoredInlineSyntax {
public:
    WikiLinkSyntax();
protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &match) const override;
};

// The equation counter of one pane: 0 after construction and after reset; next() counts on.
class TexNumberingController {
public:
    void reset() { m_counter = 0; }
    int next() { return ++m_counter; }
    int current() const { return m_counter; }

private:
    int m_counter = 0;
};

// A display formula's source without its \notag and \tag marks, and the label it shows
// (none for an unnumbered one). An unlabelled, numbered block takes the counter's next number.
struct TexBlockLabel {
    QString source;
    std::optional<QString> label;
};
TexBlockLabel texBlockLabel(const QString &content, TexNumberingController &counter);

// A wiki link's inner text as target and label.
struct WikiLinkParts {
    QString target;
    QString label;
};
WikiLinkParts splitWikiLink(const QString &inner);

// The preview's parser: these syntaxes before the standard ones, in the preview's order.
std::unique_ptr<mdblocks::GfmParser> makePreviewParser();
MdNodes parsePreviewMarkdown(const QString &markdown);

} // namespace zd::mdpreview
