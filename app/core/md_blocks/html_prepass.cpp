// Passes over the raw text before the Markdown parser runs: styled HTML spans, marks and
// underlines become style markers; HTML tables become table blocks behind placeholder lines.
#include "core/md_blocks/markdown_to_blocks.h"

#include <QRegularExpression>
#include "utils/first_call/gumbo_defaults.h"
#include <nlohmann/json.hpp>

namespace zd::mdblocks {

namespace {

// A missing attribute and one with an empty value both read as empty here, so callers that must
// tell them apart ask hasAttr as well. The node has to be an element, because v.element is read
// without a check.
QString gumboAttr(const GumboNode *n, const char *name) {
    const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}
bool hasAttr(const GumboNode *n, const char *name) {
    return gumbo_get_attribute(&n->v.element.attributes, name) != nullptr;
}
// Gives the lower-case tag name, or an empty string for text, comments and other non-elements, so
// callers can compare names without checking the node type first.
QString localName(const GumboNode *n) {
    if (n->type != GUMBO_NODE_ELEMENT)
        return {};
    if (n->v.element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(n->v.element.tag));
    // Tags gumbo does not know have no normalised name, so the name is cut out of the source text.
    // The piece is a local copy, so the node stays as it was, but it points into the parsed
    // buffer, which must still be alive.
    GumboStringPiece piece = n->v.element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, int(piece.length)).toLower();
}
// Joins the text below a node in document order, using a stack of its own instead of recursion.
// Nothing is put between pieces: "<b>a</b><br>b" gives "ab". Comments add nothing.
QString gumboText(const GumboNode *root) {
    QString out;
    std::vector<const GumboNode *> stack{root};
    while (!stack.empty()) {
        const GumboNode *n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            out += QString::fromUtf8(n->v.text.text);
            continue;
        }
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboVector &kids = n->v.element.children;
        // Children are pushed last to first so that the first one is popped next, which keeps
        // document order. Testing before the decrement keeps the unsigned index from wrapping when
        // there are no children.
        for (unsigned i = kids.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode *>(kids.data[i]));
    }
    return out;
}
// Gumbo builds a whole document round a fragment, so the table has to be searched for below the
// root. The result belongs to the parse tree and is valid only until that tree is destroyed.
const GumboNode *findFirstTable(const GumboNode *root) {
    std::vector<const GumboNode *> stack{root};
    while (!stack.empty()) {
        const GumboNode *n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        if (n->v.element.tag == GUMBO_TAG_TABLE)
            return n;
        const GumboVector &kids = n->v.element.children;
        for (unsigned i = kids.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode *>(kids.data[i]));
    }
    return nullptr;
}
// Visits direct children only, so rows and cells of a table nested inside a cell are not taken for
// those of the outer table.
template <class F> void forChildElements(const GumboNode *n, F &&f) {
    const GumboVector &kids = n->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const auto *c = static_cast<const GumboNode *>(kids.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT)
            f(c);
    }
}

// The source of the first attachment image in a node, depth first.
std::optional<QString> findFirstAssetImg(const GumboNode *node) {
    std::vector<const GumboNode *> stack{node};
    while (!stack.empty()) {
        const GumboNode *n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        if (localName(n) == QStringLiteral("img")) {
            const QString src = gumboAttr(n, "src");
            // The prefixes are matched case-sensitively. An image with any other source does not
            // end the search; later images in the node are still looked at.
            if (src.startsWith(QStringLiteral("qx://asset/")) || src.startsWith(QStringLiteral("att://")))
                return src;
        }
        const GumboVector &kids = n->v.element.children;
        for (unsigned i = kids.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode *>(kids.data[i]));
    }
    return std::nullopt;
}

// Builds a "tr" from the direct td and th children and returns null when there are none, which
// lets the callers drop empty rows. Cell content is reduced to trimmed plain text, so inline
// markup inside a cell is not kept.
MdNodePtr htmlRowToMdElement(const GumboNode *row) {
    auto tr = MdNode::makeElement(QStringLiteral("tr"));
    forChildElements(row, [&](const GumboNode *c) {
        const QString name = localName(c);
        if (name != QStringLiteral("td") && name != QStringLiteral("th"))
            return;
        auto cell = MdNode::makeElementWithText(name, gumboText(c).trimmed());
        // Presence is tested here, not content, so an empty colspan is still carried over, whereas
        // an empty style below is left out.
        if (hasAttr(c, "colspan"))
            cell->setAttr(QStringLiteral("colspan"), gumboAttr(c, "colspan"));
        if (hasAttr(c, "rowspan"))
            cell->setAttr(QStringLiteral("rowspan"), gumboAttr(c, "rowspan"));
        if (const QString style = gumboAttr(c, "style"); !style.isEmpty())
            cell->setAttr(QStringLiteral("style"), style);
        // The plain text of a cell holds no trace of an image, so the source of its first
        // attachment image travels as an extra attribute.
        if (const auto src = findFirstAssetImg(c))
            cell->setAttr(QStringLiteral("_qx_asset_src"), *src);
        tr->append(cell);
    });
    return tr->children.empty() ? nullptr : tr;
}

// Keeps only rows that have cells and sections that have such rows, so a null result means that no
// usable cell was found in the table.
MdNodePtr htmlDomToMdElement(const GumboNode *table) {
    auto out = MdNode::makeElement(QStringLiteral("table"));
    forChildElements(table, [&](const GumboNode *c) {
        const QString name = localName(c);
        if (name == QStringLiteral("tr")) {
            if (auto row = htmlRowToMdElement(c)) {
                // A row directly under the table gets a tbody of its own, so that every row in the
                // result sits inside a section.
                auto body = MdNode::makeElement(QStringLiteral("tbody"));
                body->append(row);
                out->append(body);
            }
        } else if (name == QStringLiteral("thead") || name == QStringLiteral("tbody")) {
            auto section = MdNode::makeElement(name);
            forChildElements(c, [&](const GumboNode *r) {
                if (localName(r) == QStringLiteral("tr"))
                    if (auto row = htmlRowToMdElement(r))
                        section->append(row);
            });
            if (!section->children.empty())
                out->append(section);
        }
    });
    return out->children.empty() ? nullptr : out;
}

// The table block of one HTML table text, or none.
std::optional<Json> tableBlockOf(const QString &html, const WikiLinkResolver *resolver) {
    // This buffer must outlive the parse tree: gumbo's original_tag pieces, which localName reads,
    // point into it.
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&gumboDefaultOptions(), utf8.constData(), size_t(utf8.size()));
    if (!output)
        return std::nullopt;
    std::optional<Json> block;
    if (const GumboNode *table = findFirstTable(output->root)) {
        if (const MdNodePtr md = htmlDomToMdElement(table)) {
            // The table is processed into a scratch document, and its first block is copied out if
            // the document's root list is not empty. Otherwise the result stays unset and the
            // caller leaves the HTML in place.
            MarkdownToBlocks::Doc temp;
            MarkdownToBlocks::processTable(*md, temp, resolver);
            if (!temp.root.isEmpty())
                block = temp.blocks.begin()->second;
        }
    }
    // Frees the tree with the same options that allocated it. The block holds copies of the
    // strings, so it survives; an early return added above this line would leak the tree.
    gumbo_destroy_output(&gumboDefaultOptions(), output);
    return block;
}

// Stands in for the \b after "<table": only ASCII letters, digits and the underscore continue a
// name, so "<tablet" is refused while "<table>" and "<table " pass.
bool isWordChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

// Forward search with a remembered answer: once a search from some position found `at` (or
// nothing), a later search from a position not past it gives the same answer, so the whole
// scan stays linear however many openers lack a closer.
class CachedFinder {
public:
    // Keeps a reference to the text, not a copy, so the text must outlive the finder and stay
    // unchanged.
    CachedFinder(const QString &text, QString needle) : m_text(text), m_needle(std::move(needle)) {}
    qsizetype from(qsizetype pos) {
        // If a search from 0 found 40, from(10) and from(40) answer 40 at once and from(41)
        // searches again. After a miss, each later position is a miss too. A position before the
        // remembered start always searches afresh.
        if (m_known && (m_at < 0 || m_at >= pos) && pos >= m_searchedFrom)
            return m_at;
        m_at = m_text.indexOf(m_needle, pos, Qt::CaseInsensitive);
        m_searchedFrom = pos;
        m_known = true;
        return m_at;
    }

private:
    const QString &m_text;
    QString m_needle;
    qsizetype m_at = -1;
    qsizetype m_searchedFrom = 0;
    bool m_known = false;
};

} // namespace

// Wraps from the inside out: size first, then background, then colour. With all three set, the
// text x becomes {qx-tc:C}{qx-bg:B}{qx-fs:S}x{/qx-fs}{/qx-bg}{/qx-tc}. With none, the inner text
// comes back bare, so the span's tags simply vanish.
QString MarkdownToBlocks::styleToQxMarkers(const QString &style, const QString &inner) {
    const auto color = extractCssColor(style, QStringLiteral("color"));
    const auto background = extractCssColor(style, QStringLiteral("background"));
    const auto size = extractFontSizeRaw(style);
    if (!color && !background && !size)
        return inner;
    QString out = inner;
    if (size)
        out = QStringLiteral("{qx-fs:") + *size + u'}' + out + QStringLiteral("{/qx-fs}");
    if (background)
        out = QStringLiteral("{qx-bg:") + *background + u'}' + out + QStringLiteral("{/qx-bg}");
    if (color)
        out = QStringLiteral("{qx-tc:") + *color + u'}' + out + QStringLiteral("{/qx-tc}");
    return out;
}

QString MarkdownToBlocks::preProcessStyledHtml(const QString &text) {
    if (!text.contains(u'<'))
        return text;
    // The style must be the tag's only attribute and in double quotes. The lazy group stops at the
    // first closing tag, and since the dot does not match a line break, a span running over
    // several lines is left alone.
    static const QRegularExpression styledSpanRe(QStringLiteral("<span\\s+style=\"([^\"]*)\">(.*?)</span>"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression styledMarkRe(QStringLiteral("<mark\\s+style=\"([^\"]*)\">(.*?)</mark>"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plainMarkRe(QStringLiteral("<mark>(.*?)</mark>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression underlineRe(QStringLiteral("<u>(.*?)</u>"), QRegularExpression::CaseInsensitiveOption);
    auto replaceAll = [](const QString &in, const QRegularExpression &re, const QString &closeTag, auto &&make) {
        // A pass only matters where its closing tag appears.
        if (!in.contains(closeTag, Qt::CaseInsensitive))
            return in;
        QString out;
        qsizetype last = 0;
        auto it = re.globalMatch(in);
        while (it.hasNext()) {
            const auto m = it.next();
            out += QStringView(in).mid(last, m.capturedStart(0) - last);
            out += make(m);
            last = m.capturedEnd(0);
        }
        // A match is never empty, so its end is above 0; last still being 0 therefore means that
        // nothing matched.
        if (last == 0)
            return in;
        out += QStringView(in).mid(last);
        return out;
    };
    // The passes run one after another on each other's output. The markers contain no "<", so
    // those written for a span inside a mark or underline do not hinder the later patterns.
    QString s = replaceAll(text, styledSpanRe, QStringLiteral("</span>"),
                           [](const QRegularExpressionMatch &m) { return styleToQxMarkers(m.captured(1), m.captured(2)); });
    s = replaceAll(s, styledMarkRe, QStringLiteral("</mark>"), [](const QRegularExpressionMatch &m) {
        // Only the background counts for a mark; without one the tags are dropped and the inner
        // text stays.
        if (const auto bg = extractCssColor(m.captured(1), QStringLiteral("background")))
            return QStringLiteral("{qx-bg:") + *bg + u'}' + m.captured(2) + QStringLiteral("{/qx-bg}");
        return m.captured(2);
    });
    // Matches only a mark without attributes and gives it a fixed background colour.
    s = replaceAll(s, plainMarkRe, QStringLiteral("</mark>"), [](const QRegularExpressionMatch &m) {
        return QStringLiteral("{qx-bg:#FFEB3B}") + m.captured(1) + QStringLiteral("{/qx-bg}");
    });
    s = replaceAll(s, underlineRe, QStringLiteral("</u>"), [](const QRegularExpressionMatch &m) {
        return QStringLiteral("{qx-u}") + m.captured(1) + QStringLiteral("{/qx-u}");
    });
    return s;
}

// Returns the text with each converted table replaced by a key, together with the blocks under
// those keys. Text outside the replaced tables is copied unchanged.
std::pair<QString, QHash<QString, Json>> MarkdownToBlocks::preProcessHtmlTables(const QString &text,
                                                                               const WikiLinkResolver *resolver) {
    QHash<QString, Json> placeholders;
    // The matches of <table\b[^>]*>[\s\S]*?</table> (case-insensitive), found in one pass:
    // the tag ends at the first ">" after "<table", the table at the first "</table>" after
    // the tag; once either is missing no later opener can match.
    CachedFinder opens(text, QStringLiteral("<table"));
    CachedFinder gts(text, QStringLiteral(">"));
    CachedFinder closes(text, QStringLiteral("</table>"));
    QString out;
    qsizetype last = 0;
    qsizetype pos = 0;
    int counter = 0;
    bool changed = false;
    while (true) {
        const qsizetype open = opens.from(pos);
        if (open < 0)
            break;
        // 6 is the length of "<table", so this is the first character after the name.
        const qsizetype afterName = open + 6;
        if (afterName < text.size() && isWordChar(text[afterName])) {
            pos = open + 1;
            continue;
        }
        const qsizetype gt = gts.from(afterName);
        if (gt < 0)
            break;
        const qsizetype close = closes.from(gt + 1);
        if (close < 0)
            break;
        // 8 is the length of "</table>", so end lies just past the closing tag.
        const qsizetype end = close + 8;
        const QString match = text.mid(open, end - open);
        // Moves on before the outcome is known, so a table that yields no block is not tried
        // again. As last stays put, its HTML is copied along with the text that follows.
        pos = end;
        const auto block = tableBlockOf(match, resolver);
        if (!block)
            continue;
        // The counter rises only for tables that gave a block, so keys run from
        // QXTABLE0PLACEHOLDER without gaps.
        const QString key = QStringLiteral("QXTABLE") + QString::number(counter++) + QStringLiteral("PLACEHOLDER");
        placeholders.insert(key, *block);
        out += QStringView(text).mid(last, open - last);
        // The line breaks put the key on a line of its own even when the table stood inside a
        // line: "a<table>…</table>b" becomes "a", the key and "b" on three lines.
        out += u'\n' + key + u'\n';
        last = end;
        changed = true;
    }
    if (!changed)
        return {text, placeholders};
    out += QStringView(text).mid(last);
    return {out, placeholders};
}

} // namespace zd::mdblocks
