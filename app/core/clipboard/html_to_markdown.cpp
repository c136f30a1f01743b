/*
 * Converts parsed HTML to Markdown by a recursive walk of the tree. blocks gathers runs of inline
 * content into text blocks and hands block elements to block, which writes headings, fences,
 * lists, quotes and tables; inline and block rendering call each other, because either kind of
 * element may hold the other. A depth counter goes down with the calls, and past a limit an
 * element is reduced to its plain text, which bounds the recursion. The finished blocks are
 * collected as strings and joined by blank lines at the end, and image sources pass through the
 * caller's hook on the way.
 */
#include "core/clipboard/html_to_markdown.h"

#include "core/clipboard/gumbo_tree.h"

#include <QRegularExpression>
#include <QStringList>

namespace zd {
namespace {

using html::isElement;

// Below this depth the tree is converted element by element; deeper content becomes text.
constexpr int kMaxDepth = 200;
// Equal to the limit HtmlPasteHandler uses when it scans merged cells, and the two need to stay
// equal. A colspan of 80 counts as 50 columns in both; with a smaller value here, a region could
// end beyond the columns written and be dropped.
constexpr int kMaxSpan = 50;

// Elements that give no output, content included. Both inlineOf and block ask this before they
// look at the depth, so a script is not turned into text by the depth limit when it is the element
// being rendered.
bool isSkipped(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
        return true;
    default:
        return false;
    }
}

// Decides where blocks ends a run of inline text. A tag listed here without a case of its own in
// block, such as section, is transparent: its content joins the surrounding list of blocks. Table
// rows and cells are absent because table reaches them by itself.
bool isBlockTag(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
        return true;
    default:
        return false;
    }
}

// Zero means no heading, which block uses directly as its condition.
int headingLevel(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_H1: return 1;
    case GUMBO_TAG_H2: return 2;
    case GUMBO_TAG_H3: return 3;
    case GUMBO_TAG_H4: return 4;
    case GUMBO_TAG_H5: return 5;
    case GUMBO_TAG_H6: return 6;
    default: return 0;
    }
}

// Elements and templates share the union member read here; for text nodes it is not the valid one,
// so they give null.
const GumboVector *childrenOf(const GumboNode *n) {
    if (n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE))
        return &n->v.element.children;
    return nullptr;
}

// Turns each run of white space into one space, as HTML display does. Blanks at the ends shrink to
// one but are not removed, since they may be all that parts this text from a neighbouring inline
// element.
QString collapseWhitespace(const QString &s) {
    QString out;
    out.reserve(s.size());
    bool space = false;
    for (QChar c : s) {
        // isSpace is also true for the no-break space, so it is excluded here. It is written as a
        // plain space below and not merged, so two of them between words stay two spaces.
        if (c.isSpace() && c != QChar(0x00A0)) {
            space = true;
            continue;
        }
        if (space)
            out += QLatin1Char(' ');
        space = false;
        out += c == QChar(0x00A0) ? QLatin1Char(' ') : c;
    }
    if (space)
        out += QLatin1Char(' ');
    return out;
}

// Wraps inline text in a delimiter, keeping its outer blanks outside the marks.
QString wrapMarks(const QString &inner, const QString &mark) {
    // Markdown does not read marks as emphasis when a blank stands just inside them, so " bold "
    // has to become " **bold** ".
    int a = 0, b = int(inner.size());
    while (a < b && inner.at(a).isSpace())
        ++a;
    while (b > a && inner.at(b - 1).isSpace())
        --b;
    // Blank or empty text is returned without marks, which would otherwise show up as literal
    // asterisks or tildes.
    if (a == b)
        return inner;
    return inner.left(a) + mark + inner.mid(a, b - a) + mark + inner.mid(b);
}

// Encodes the characters that would end a Markdown link target early: "a (1).png" becomes
// "a%20%281%29.png". Percent signs are left alone, so an address that is already encoded is not
// encoded twice.
QString safeUrl(QString url) {
    url = url.trimmed();
    url.replace(QLatin1Char(' '), QStringLiteral("%20"));
    url.replace(QLatin1Char('('), QStringLiteral("%28"));
    url.replace(QLatin1Char(')'), QStringLiteral("%29"));
    url.replace(QLatin1Char('\n'), QString());
    return url;
}

// Renders nodes to Markdown for one conversion. Apart from the options it keeps no state: output
// goes through return values or the caller's list, and the depth travels as a parameter, so the
// methods can call each other freely.
class Converter {
public:
    explicit Converter(const HtmlToMarkdownOptions &options) : m_options(options) {}

    // Block content of a container: a list of Markdown blocks.
    void blocks(const GumboNode *container, int depth, QStringList &out) {
        const GumboVector *children = childrenOf(container);
        if (!children)
            return;
        // The inline run gathered so far, not yet a block.
        QString pending;
        auto flush = [&] {
            const QString text = trimLines(pending);
            if (!text.isEmpty())
                out << text;
            pending.clear();
        };
        // Inline text before a block element is written out first, which keeps document order. The
        // content a<b>b</b><p>c</p>d gives the blocks "a**b**", "c" and "d".
        for (unsigned i = 0; i < children->length; ++i) {
            const auto *child = static_cast<const GumboNode *>(children->data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && isBlockTag(child->v.element.tag)) {
                flush();
                block(child, depth + 1, out);
            } else {
                pending += inlineOf(child, depth + 1);
            }
        }
        // Inline content after the last block element has nothing else to trigger its output.
        flush();
    }

    // Renders one node as a piece of a line. Comments and other node types give nothing. Text is
    // collapsed node by node, so a line feed in the result comes from a br or an inner block and
    // not from the HTML source.
    QString inlineOf(const GumboNode *n, int depth) {
        switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            return collapseWhitespace(QString::fromUtf8(n->v.text.text));
        case GUMBO_NODE_ELEMENT:
            break;
        default:
            return {};
        }
        const GumboTag tag = n->v.element.tag;
        if (isSkipped(tag))
            return {};
        // textContent works without recursion, so the walk stops growing here. The text loses its
        // marks, links and images.
        if (depth > kMaxDepth)
            return collapseWhitespace(html::textContent(n, false));
        switch (tag) {
        case GUMBO_TAG_BR:
            // Survives until trimLines splits the finished run at it, or until a heading, link
            // label or table cell turns it into a space.
            return QStringLiteral("\n");
        case GUMBO_TAG_IMG:
            return image(n);
        case GUMBO_TAG_B:
        case GUMBO_TAG_STRONG:
            return wrapMarks(inlineChildren(n, depth), QStringLiteral("**"));
        case GUMBO_TAG_I:
        case GUMBO_TAG_EM:
            return wrapMarks(inlineChildren(n, depth), QStringLiteral("*"));
        case GUMBO_TAG_S:
        case GUMBO_TAG_STRIKE:
        case GUMBO_TAG_DEL:
            return wrapMarks(inlineChildren(n, depth), QStringLiteral("~~"));
        case GUMBO_TAG_CODE: {
            // Taken as raw text, so that marks are not written inside the code and its spacing is
            // kept.
            QString code = html::textContent(n, false);
            code.replace(QLatin1Char('\n'), QLatin1Char(' '));
            // Blank code gets no fence, as a pair of backticks with nothing between them is not a
            // code span.
            if (code.trimmed().isEmpty())
                return code;
            // A single backtick inside would close a single fence, so a`b is written as ``a`b``.
            const QString fence = code.contains(QLatin1Char('`')) ? QStringLiteral("``") : QStringLiteral("`");
            return fence + code + fence;
        }
        case GUMBO_TAG_A: {
            const QString inner = inlineChildren(n, depth);
            const QString href = safeUrl(html::attribute(n, "href"));
            // Links without a target, to a place within the page or to a script keep only their
            // text.
            if (href.isEmpty() || href.startsWith(QLatin1Char('#')) || href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
                return inner;
            QString label = inner.trimmed();
            // Keeps the link on one line, which unwrapLinkedImagesInMarkdown also needs to
            // recognise a linked image.
            label.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (label.isEmpty())
                label = href;
            return QLatin1Char('[') + label + QStringLiteral("](") + href + QLatin1Char(')');
        }
        default:
            break;
        }
        if (isBlockTag(tag)) {
            // A block inside inline content (a div in a span): its text on lines of its own.
            QStringList parts;
            blocks(n, depth, parts);
            // The doubled line feeds between neighbours do no harm in a paragraph, because
            // trimLines drops empty lines: two divs in a span, a and b, end up as "a" and "b" on
            // adjacent lines.
            return QLatin1Char('\n') + parts.join(QLatin1Char('\n')) + QLatin1Char('\n');
        }
        return inlineChildren(n, depth);
    }

    QString inlineChildren(const GumboNode *n, int depth) {
        QString out;
        if (const GumboVector *children = childrenOf(n))
            for (unsigned i = 0; i < children->length; ++i)
                out += inlineOf(static_cast<const GumboNode *>(children->data[i]), depth + 1);
        return out;
    }

private:
    // Trims every line and drops the empty ones. A blank line left inside would split one text
    // block into two Markdown paragraphs.
    static QString trimLines(const QString &s) {
        QStringList lines = s.split(QLatin1Char('\n'));
        QStringList kept;
        for (QString &l : lines) {
            l = l.trimmed();
            if (!l.isEmpty())
                kept << l;
        }
        return kept.join(QLatin1Char('\n'));
    }

    // Falls back to the alt text when there is no source or the hook gives none, so the
    // description is still pasted.
    QString image(const GumboNode *n) {
        const QString src = html::attribute(n, "src").trimmed();
        QString alt = html::attribute(n, "alt");
        // A closing bracket would end the alt part of the image early.
        alt.replace(QLatin1Char(']'), QLatin1Char(' '));
        alt.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (src.isEmpty())
            return alt;
        // Without a hook the source is used as it stands.
        std::optional<QString> mapped = src;
        if (m_options.mapImageSource)
            mapped = m_options.mapImageSource(src);
        if (!mapped || mapped->isEmpty())
            return alt;
        return QStringLiteral("![") + alt + QStringLiteral("](") + safeUrl(*mapped) + QLatin1Char(')');
    }

    void block(const GumboNode *n, int depth, QStringList &out) {
        const GumboTag tag = n->v.element.tag;
        if (isSkipped(tag))
            return;
        // Here br elements do give line feeds, unlike in inlineOf, because a block may span
        // several lines.
        if (depth > kMaxDepth) {
            const QString text = trimLines(html::textContent(n, true));
            if (!text.isEmpty())
                out << text;
            return;
        }
        if (const int level = headingLevel(tag)) {
            // Collapsed once more after rendering, which turns the line feed of a br into a space;
            // a Markdown heading ends with its line.
            QString text = collapseWhitespace(inlineChildren(n, depth)).trimmed();
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (!text.isEmpty())
                out << QString(level, QLatin1Char('#')) + QLatin1Char(' ') + text;
            return;
        }
        switch (tag) {
        case GUMBO_TAG_HR:
            out << QStringLiteral("---");
            return;
        case GUMBO_TAG_PRE:
            out << fencedCode(n);
            return;
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
            out << list(n, depth);
            return;
        case GUMBO_TAG_TABLE:
            if (const QString t = table(n, depth); !t.isEmpty())
                out << t;
            return;
        case GUMBO_TAG_BLOCKQUOTE: {
            QStringList inner;
            blocks(n, depth, inner);
            if (inner.isEmpty())
                return;
            // Joined by blank lines first and split again, so that the gap between two blocks gets
            // its own ">" and the quote stays in one piece. Blocks a and b give "> a", ">", "> b".
            QStringList lines = inner.join(QStringLiteral("\n\n")).split(QLatin1Char('\n'));
            for (QString &l : lines)
                l = l.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + l;
            out << lines.join(QLatin1Char('\n'));
            return;
        }
        default:
            blocks(n, depth, out);
        }
    }

    // Writes a pre element as a fenced block with its white space untouched. The language comes
    // from the class of the first code element directly inside: language-c++ gives c++.
    QString fencedCode(const GumboNode *pre) {
        QString lang;
        const GumboNode *code = nullptr;
        if (const GumboVector *children = childrenOf(pre))
            for (unsigned i = 0; i < children->length; ++i) {
                const auto *c = static_cast<const GumboNode *>(children->data[i]);
                if (isElement(c, GUMBO_TAG_CODE)) {
                    code = c;
                    break;
                }
            }
        if (code) {
            static const QRegularExpression re(QStringLiteral("language-([A-Za-z0-9_+#.-]+)"));
            const auto m = re.match(html::attribute(code, "class"));
            if (m.hasMatch())
                lang = m.captured(1);
        }
        // Read from the pre and not from the code element, so text beside the code element is kept
        // too.
        QString body = html::textContent(pre, true);
        // The line feed before the closing fence is added below, so one trailing line feed in the
        // source would show as an empty last line.
        if (body.endsWith(QLatin1Char('\n')))
            body.chop(1);
        // The fence grows until the body does not contain it, so a line of three backticks in the
        // code cannot close the block; such a body gets four.
        QString fence = QStringLiteral("```");
        while (body.contains(fence))
            fence += QLatin1Char('`');
        return fence + lang + QLatin1Char('\n') + body + QLatin1Char('\n') + fence;
    }

    QString list(const GumboNode *n, int depth) {
        if (depth > kMaxDepth)
            return trimLines(html::textContent(n, true));
        const bool ordered = n->v.element.tag == GUMBO_TAG_OL;
        // Numbering starts at 1 when the start attribute is missing, is no number, or lies outside
        // 0 to 999999.
        int number = 1;
        if (ordered) {
            bool ok = false;
            const int start = html::attribute(n, "start").toInt(&ok);
            if (ok && start >= 0 && start < 1000000)
                number = start;
        }
        QStringList items;
        const GumboVector *children = childrenOf(n);
        if (!children)
            return {};
        for (unsigned i = 0; i < children->length; ++i) {
            const auto *c = static_cast<const GumboNode *>(children->data[i]);
            // Passes over the white space and comments between the items.
            if (c->type != GUMBO_NODE_ELEMENT)
                continue;
            if (c->v.element.tag == GUMBO_TAG_UL || c->v.element.tag == GUMBO_TAG_OL) {
                // A list nested directly in a list: indent it under the previous item.
                QStringList lines = list(c, depth + 1).split(QLatin1Char('\n'));
                for (QString &l : lines)
                    l = QStringLiteral("  ") + l;
                items << lines.join(QLatin1Char('\n'));
                continue;
            }
            // Any other element counts as an item, not just li. The number rises only here, so a
            // nested list in between does not use one up.
            const QString marker = ordered ? QString::number(number++) + QStringLiteral(". ") : QStringLiteral("- ");
            QStringList parts;
            blocks(c, depth + 1, parts);
            // An item without content still yields one empty line, so its marker is written and
            // the numbering stays in step.
            QStringList lines = parts.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
            // Later lines are indented by the width of the marker, which keeps them inside the
            // item: two spaces after "- ", four after "10. ".
            const QString indent(marker.size(), QLatin1Char(' '));
            for (int k = 0; k < lines.size(); ++k)
                lines[k] = (k == 0 ? marker : indent) + lines[k];
            items << lines.join(QLatin1Char('\n'));
        }
        return items.join(QLatin1Char('\n'));
    }

    // Enters the table sections but no rows or cells, so the rows of a table inside a cell do not
    // mix with these. It follows the same rule as the scan for merged cells, which keeps row
    // numbers comparable.
    void rowsOf(const GumboNode *n, std::vector<const GumboNode *> &rows) {
        const GumboVector *children = childrenOf(n);
        if (!children)
            return;
        for (unsigned i = 0; i < children->length; ++i) {
            const auto *c = static_cast<const GumboNode *>(children->data[i]);
            if (isElement(c, GUMBO_TAG_TR))
                rows.push_back(c);
            else if (isElement(c, GUMBO_TAG_THEAD) || isElement(c, GUMBO_TAG_TBODY) || isElement(c, GUMBO_TAG_TFOOT))
                rowsOf(c, rows);
        }
    }

    // A Markdown table row is a single line with pipes between its cells, so every line break
    // becomes a space and a pipe in the text is escaped.
    QString cellText(const GumboNode *cell, int depth) {
        QStringList parts;
        blocks(cell, depth, parts);
        QString text = parts.join(QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
        return text.trimmed();
    }

    // Builds all rows first, because the header and separator need the width of the widest row.
    QString table(const GumboNode *n, int depth) {
        std::vector<const GumboNode *> rows;
        rowsOf(n, rows);
        std::vector<QStringList> grid;
        int columns = 0;
        for (const GumboNode *row : rows) {
            QStringList cells;
            const GumboVector *children = childrenOf(row);
            for (unsigned i = 0; children && i < children->length; ++i) {
                const auto *c = static_cast<const GumboNode *>(children->data[i]);
                if (!isElement(c, GUMBO_TAG_TD) && !isElement(c, GUMBO_TAG_TH))
                    continue;
                cells << cellText(c, depth + 1);
                const int span = html::spanAttribute(c, "colspan", kMaxSpan);
                // The columns a colspan covers are filled with empty cells: a span of 3 gives the
                // text and two blanks.
                for (int k = 1; k < span; ++k)
                    cells << QString();
            }
            columns = std::max(columns, int(cells.size()));
            grid.push_back(std::move(cells));
        }
        // No rows, or rows without a single cell, give an empty string, which block leaves out.
        if (grid.empty() || columns == 0)
            return {};
        auto line = [&](QStringList cells) {
            // Short rows are filled up so that each row has the same number of cells.
            while (cells.size() < columns)
                cells << QString();
            return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
        };
        QStringList out;
        // The first row becomes the header whether or not it holds th cells, since a Markdown
        // table must have one.
        out << line(grid.front());
        QStringList sep;
        for (int i = 0; i < columns; ++i)
            sep << QStringLiteral("---");
        // Required directly below the header, with one entry for each column; two columns give
        // |---|---|.
        out << QLatin1Char('|') + sep.join(QLatin1Char('|')) + QLatin1Char('|');
        for (size_t r = 1; r < grid.size(); ++r)
            out << line(grid[r]);
        return out.join(QLatin1Char('\n'));
    }

    // Held by reference, so the options have to outlive the converter, as they do in
    // convertHtmlToMarkdownForPaste.
    const HtmlToMarkdownOptions &m_options;
};

} // namespace

QString convertHtmlToMarkdownForPaste(const QString &htmlText, const HtmlToMarkdownOptions &options) {
    // Owns all nodes used below, so it must live until the conversion is done; the result holds
    // only copied text.
    html::GumboTree tree(htmlText);
    const GumboNode *root = tree.root();
    if (!root)
        return {};
    // The body when there is one: the head and anything outside the body are dropped.
    const GumboNode *body = root;
    if (const GumboVector *children = childrenOf(root))
        for (unsigned i = 0; i < children->length; ++i) {
            const auto *c = static_cast<const GumboNode *>(children->data[i]);
            if (isElement(c, GUMBO_TAG_BODY))
                body = c;
        }
    Converter converter(options);
    QStringList blocks;
    // The body itself is depth 0. Its blocks are joined by blank lines, without which neighbouring
    // paragraphs would run together in Markdown.
    converter.blocks(body, 0, blocks);
    return blocks.join(QStringLiteral("\n\n")).trimmed();
}

} // namespace zd
