/*
 * Teaches the Markdown parser the preview's extra constructs and works out the labels of display
 * formulas. parsePreviewMarkdown builds a parser from the syntaxes defined here plus the shared
 * display math one, and returns its tree. The inline syntaxes share one tryMatch, which tests a
 * pattern at the current position and leaves only the building of the element to each class.
 * Labelling is a separate step: texBlockLabel draws on a counter that the caller owns, so formulas
 * must be passed in reading order for their numbers to ascend.
 */
#include "core/md_preview/preview_syntaxes.h"

namespace zd::mdpreview {

// ---- block syntaxes

bool DetailsSyntax::canParse(const BlockParser &parser) const {
    // Matches the bare tag in any case at the very start of the line, so an indented tag or one
    // with attributes, such as "<details open>", is not taken.
    return parser.current().startsWith(QLatin1String("<details>"), Qt::CaseInsensitive);
}

MdNodePtr DetailsSyntax::parse(BlockParser &parser) const {
    parser.advance(); // anything after "<details>" on its line goes with it
    QStringList lines;
    // The first line starting with the closing tag ends the block, so details sections do not
    // nest. Without such a line the block runs to the end of the input.
    while (!parser.atEnd()) {
        const QString &line = parser.current();
        if (line.startsWith(QLatin1String("</details>"), Qt::CaseInsensitive)) {
            parser.advance();
            break;
        }
        lines << line;
        parser.advance();
    }
    MdNodePtr pre = mdblocks::MdNode::makeElement(QStringLiteral("pre"));
    pre->setAttr(QStringLiteral("class"), QStringLiteral("daveruznotes-details"));
    // The body is stored as raw text in an attribute and is not parsed as Markdown here.
    pre->setAttr(QStringLiteral("data-content"), lines.join(u'\n'));
    return pre;
}

// ---- inline syntaxes

bool AnchoredInlineSyntax::tryMatch(InlineParser &parser) const {
    // Matching the whole source at an offset, rather than a cut-off tail, lets lookbehinds see the
    // preceding character. In "\$x$" the dollar at position 1 is refused because of the backslash
    // before it.
    const QRegularExpressionMatch match =
        m_re.match(parser.source(), parser.position(), QRegularExpression::NormalMatch,
                   QRegularExpression::AnchorAtOffsetMatchOption);
    // An empty match is refused as well, since the node would stand for no characters.
    if (!match.hasMatch() || match.capturedLength(0) == 0) {
        return false;
    }
    parser.addNode(makeElement(match), match.capturedLength(0));
    return true;
}

namespace {
// Neither dollar may follow a backslash or stand before another dollar, so "$a\$b$" captures
// "a\$b". The dot stops at a line end, as MultilineOption changes only ^ and $. The syntaxes keep
// just a reference to their pattern, hence the static object here and in the functions below.
const QRegularExpression &previewDollarPattern() {
    static const QRegularExpression re(QStringLiteral("(?<!\\\\)\\$(?!\\$)(.+?)(?<!\\\\)\\$(?!\\$)"),
                                       QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression &previewParenPattern() {
    static const QRegularExpression re(QStringLiteral("\\\\\\((.+?)\\\\\\)"), QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression &previewMarkPattern() {
    static const QRegularExpression re(QStringLiteral("==(.+?)=="), QRegularExpression::MultilineOption);
    return re;
}
// Unlike the other patterns, this one can cross line ends, in the alt text and in the target. The
// target ends at the first closing parenthesis.
const QRegularExpression &previewImagePattern() {
    static const QRegularExpression re(QStringLiteral("!\\[([^\\]]*)\\]\\s*\\(([\\s\\S]*?)\\)"),
                                       QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression &previewWikiPattern() {
    static const QRegularExpression re(QStringLiteral("\\[\\[(.*?)\\]\\]"), QRegularExpression::MultilineOption);
    return re;
}
} // namespace

DollarInlineSyntax::DollarInlineSyntax() : AnchoredInlineSyntax(previewDollarPattern(), QStringLiteral("$")) {}
MdNodePtr DollarInlineSyntax::makeElement(const QRegularExpressionMatch &match) const {
    return mdblocks::MdNode::makeElementWithText(QStringLiteral("tex-inline"), match.captured(1));
}

ParenInlineSyntax::ParenInlineSyntax() : AnchoredInlineSyntax(previewParenPattern(), QStringLiteral("\\")) {}
MdNodePtr ParenInlineSyntax::makeElement(const QRegularExpressionMatch &match) const {
    return mdblocks::MdNode::makeElementWithText(QStringLiteral("tex-inline"), match.captured(1));
}

MarkSyntax::MarkSyntax() : AnchoredInlineSyntax(previewMarkPattern(), QStringLiteral("=")) {}
// The content becomes a single text node, so markup inside it stays literal: "==**a**==" holds the
// text "**a**".
MdNodePtr MarkSyntax::makeElement(const QRegularExpressionMatch &match) const {
    return mdblocks::MdNode::makeElementWithText(QStringLiteral("mark"), match.captured(1));
}

PipeImageSyntax::PipeImageSyntax() : AnchoredInlineSyntax(previewImagePattern(), QStringLiteral("!")) {}
// Target and alt text are stored exactly as written, untrimmed and with any "|" still in them.
MdNodePtr PipeImageSyntax::makeElement(const QRegularExpressionMatch &match) const {
    MdNodePtr image = mdblocks::MdNode::makeElement(QStringLiteral("daveruznotes-img"));
    image->setAttr(QStringLiteral("src"), match.captured(2));
    image->setAttr(QStringLiteral("alt"), match.captured(1));
    return image;
}

// Only the first bar splits: "Note | My|label" gives the target "Note" and the label "My|label".
// Without a bar both parts are the inner text, untrimmed.
WikiLinkParts splitWikiLink(const QString &inner) {
    const qsizetype bar = inner.indexOf(u'|');
    if (bar < 0) {
        return {inner, inner};
    }
    return {inner.left(bar).trimmed(), inner.mid(bar + 1).trimmed()};
}

WikiLinkSyntax::WikiLinkSyntax() : AnchoredInlineSyntax(previewWikiPattern(), QStringLiteral("[")) {}
MdNodePtr WikiLinkSyntax::makeElement(const QRegularExpressionMatch &match) const {
    const WikiLinkParts parts = splitWikiLink(match.captured(1));
    MdNodePtr link = mdblocks::MdNode::makeElementWithText(QStringLiteral("wiki-link"), parts.label);
    link->setAttr(QStringLiteral("href"), parts.target);
    link->setAttr(QStringLiteral("title"), parts.label);
    return link;
}

// ---- numbering

TexBlockLabel texBlockLabel(const QString &content, TexNumberingController &counter) {
    static const QRegularExpression notag(QStringLiteral("\\\\notag\\b"));
    static const QRegularExpression starTag(QStringLiteral("\\\\tag\\*\\s*\\{([^}]*)\\}"));
    static const QRegularExpression tag(QStringLiteral("\\\\tag\\s*\\{([^}]*)\\}"));
    TexBlockLabel out;
    QString source = content.trimmed();
    const bool unnumbered = notag.match(source).hasMatch();
    if (unnumbered) {
        source.remove(notag);
    }
    std::optional<QString> found;
    if (const QRegularExpressionMatch m = starTag.match(source); m.hasMatch()) {
        found = m.captured(1);
        source.remove(m.capturedStart(0), m.capturedLength(0));
    } else if (const QRegularExpressionMatch plain = tag.match(source); plain.hasMatch()) {
        found = QStringLiteral("(") + plain.captured(1) + QStringLiteral(")");
        source.remove(plain.capturedStart(0), plain.capturedLength(0));
    }
    out.source = source;
    // Returns before the counter is touched, so an unnumbered formula leaves no gap, even if it
    // also carried a tag.
    if (unnumbered) {
        return out;
    }
    // next() runs only when no tag was found. Three formulas of which the second has "\tag{A}" are
    // labelled (1), (A) and (2).
    out.label = found ? *found : QStringLiteral("(%1)").arg(counter.next());
    return out;
}

std::unique_ptr<mdblocks::GfmParser> makePreviewParser() {
    mdblocks::BlockSyntaxes blocks{std::make_shared<TexBlockSyntax>(), std::make_shared<DetailsSyntax>()};
    mdblocks::InlineSyntaxes inlines{std::make_shared<DollarInlineSyntax>(), std::make_shared<ParenInlineSyntax>(),
                                     std::make_shared<MarkSyntax>(), std::make_shared<PipeImageSyntax>(),
                                     std::make_shared<WikiLinkSyntax>()};
    return std::make_unique<mdblocks::GfmParser>(std::move(blocks), std::move(inlines));
}

// The parser lives only for this call; the returned nodes are held by shared pointers and outlive
// it.
MdNodes parsePreviewMarkdown(const QString &markdown) {
    const std::unique_ptr<mdblocks::GfmParser> parser = makePreviewParser();
    return parser->parse(markdown);
}

} // namespace zd::mdpreview
