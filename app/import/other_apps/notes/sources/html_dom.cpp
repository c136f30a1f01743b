/*
 * Parses HTML into a tree of linked nodes that can be searched, rearranged and written back as
 * HTML. The document owns the nodes in blocks of memory, while parent, child and sibling links are
 * plain pointers, so a node taken out of the tree stays valid as long as its document. Insertions
 * go through insertBefore and removals through remove, which together keep the links consistent.
 * The walks over the tree and the build from the parser's result use loops instead of recursion,
 * so deep nesting does not use up the call stack.
 */
#include "import/other_apps/notes/sources/html_dom.h"

#include "core/clipboard/gumbo_tree.h"
#include "utils/first_call/gumbo_defaults.h"

#include <QByteArray>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zd {
namespace {

// Tags the parser does not know have no name in its table, so theirs is cut out of the original
// source text and lower-cased.
QString tagNameOf(const GumboNode *n) {
    const GumboElement &e = n->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// Elements that outerHtml writes without children and without an end tag.
bool isVoid(QStringView tag) {
    static const QStringList voids{QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
                                   QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"),
                                   QStringLiteral("img"), QStringLiteral("input"), QStringLiteral("link"),
                                   QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
                                   QStringLiteral("wbr"), QStringLiteral("param"), QStringLiteral("keygen")};
    return voids.contains(tag);
}

// Elements whose text a parser takes literally: escaping an ampersand in a script would change the
// script.
bool isRawText(QStringView tag) {
    return tag == u"script" || tag == u"style" || tag == u"xmp" || tag == u"iframe" || tag == u"noembed" ||
           tag == u"noframes" || tag == u"plaintext";
}

} // namespace

// Quotes need no escape in text. A no-break space is written as an entity so that it cannot be
// confused with a plain space.
QString htmlEscapeText(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

// The value is written between double quotes, so the quote must be escaped while angle brackets
// may stay.
QString htmlEscapeAttribute(const QString &value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

// An empty list matches nothing here; descendants treats an empty list as any element and tests
// for that itself.
bool HtmlNode::isAnyOf(std::initializer_list<QStringView> names) const {
    if (m_kind != Kind::Element)
        return false;
    for (QStringView n : names)
        if (m_tag == n)
            return true;
    return false;
}

bool HtmlNode::hasAttribute(QStringView name) const {
    for (const auto &a : m_attrs)
        if (a.first == name)
            return true;
    return false;
}

// A null string means the attribute is absent and an empty one that it has no value, so a stored
// null is turned into an empty string.
QString HtmlNode::attribute(QStringView name) const {
    for (const auto &a : m_attrs)
        if (a.first == name)
            return a.second.isNull() ? QStringLiteral("") : a.second;
    return QString();
}

// Replaces the value in place, which keeps the attribute order on output. Names are compared as
// given, while parsed names are lower case, so callers should pass lower case.
void HtmlNode::setAttribute(const QString &name, const QString &value) {
    for (auto &a : m_attrs)
        if (a.first == name) {
            a.second = value;
            return;
        }
    m_attrs.append({name, value});
}

void HtmlNode::removeAttribute(QStringView name) {
    for (qsizetype i = 0; i < m_attrs.size(); ++i)
        if (m_attrs[i].first == name) {
            m_attrs.removeAt(i);
            return;
        }
}

HtmlNode *HtmlNode::previousElementSibling() const {
    for (HtmlNode *p = m_prev; p; p = p->m_prev)
        if (p->isElement())
            return p;
    return nullptr;
}

// A copy of the child list, so a caller may move or remove children while going through it.
std::vector<HtmlNode *> HtmlNode::children() const {
    std::vector<HtmlNode *> out;
    for (HtmlNode *c = m_first; c; c = c->m_next)
        out.push_back(c);
    return out;
}

// Climbs to the topmost ancestor; a detached subtree ends at a node that is not the document.
bool HtmlNode::isConnected() const {
    const HtmlNode *n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n->m_kind == Kind::Document;
}

void HtmlNode::appendChild(HtmlNode *child) { insertBefore(child, nullptr); }

void HtmlNode::prependChild(HtmlNode *child) { insertBefore(child, m_first); }

// Moves the child here from wherever it was; a null reference appends. The reference must be a
// child of this node, and the child must not be this node or one of its ancestors, which is not
// checked and would make a cycle.
void HtmlNode::insertBefore(HtmlNode *child, HtmlNode *reference) {
    if (!child || child == reference)
        return;
    // Must come before the reference's neighbours are read: if the child stood right before the
    // reference, unlinking it changes them.
    child->remove();
    child->m_parent = this;
    if (!reference) {
        child->m_prev = m_last;
        child->m_next = nullptr;
        if (m_last)
            m_last->m_next = child;
        else
            m_first = child;
        m_last = child;
        return;
    }
    child->m_next = reference;
    child->m_prev = reference->m_prev;
    if (reference->m_prev)
        reference->m_prev->m_next = child;
    else
        m_first = child;
    reference->m_prev = child;
}

// With a null reference the child goes to the front. If it already follows the reference,
// insertBefore gets the same node twice and leaves it in place.
void HtmlNode::insertAfter(HtmlNode *child, HtmlNode *reference) {
    insertBefore(child, reference ? reference->m_next : m_first);
}

void HtmlNode::removeAllChildren() {
    while (m_first)
        m_first->remove();
}

// Unlinks the node with its subtree still attached. Nothing is freed, so it can be inserted again;
// on a node without a parent it does nothing.
void HtmlNode::remove() {
    if (!m_parent)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_parent->m_first = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else
        m_parent->m_last = m_prev;
    m_parent = m_prev = m_next = nullptr;
}

// A null replacement just removes the node; a node without a parent is left alone.
void HtmlNode::replaceWith(HtmlNode *other) {
    if (!m_parent || other == this)
        return;
    HtmlNode *parent = m_parent;
    // Saved first because remove clears the link. If the replacement is this very sibling, it is
    // already in the right place afterwards.
    HtmlNode *next = m_next;
    remove();
    if (other)
        parent->insertBefore(other, next);
}

// Joins the text in document order; comments add nothing.
QString HtmlNode::textContent() const {
    if (m_kind == Kind::Text)
        return m_text;
    QString out;
    for (HtmlNode *t : textDescendants())
        out += t->m_text;
    return out;
}

// Lists matching elements in document order, without this node itself. The result is complete
// before the caller sees it, so the tree may be changed while going through it.
std::vector<HtmlNode *> HtmlNode::descendants(std::initializer_list<QStringView> tags) const {
    std::vector<HtmlNode *> out;
    const HtmlNode *n = m_first;
    while (n) {
        if (n->isElement() && (tags.size() == 0 || n->isAnyOf(tags)))
            out.push_back(const_cast<HtmlNode *>(n));
        if (n->m_first) {
            n = n->m_first;
            continue;
        }
        // Climbs until a node has a next sibling. Stopping at this node keeps the walk from
        // running on into its own siblings.
        while (n && n != this && !n->m_next)
            n = n->m_parent;
        if (!n || n == this)
            break;
        n = n->m_next;
    }
    return out;
}

// The same walk as descendants, collecting text nodes.
std::vector<HtmlNode *> HtmlNode::textDescendants() const {
    std::vector<HtmlNode *> out;
    const HtmlNode *n = m_first;
    while (n) {
        if (n->isText())
            out.push_back(const_cast<HtmlNode *>(n));
        if (n->m_first) {
            n = n->m_first;
            continue;
        }
        while (n && n != this && !n->m_next)
            n = n->m_parent;
        if (!n || n == this)
            break;
        n = n->m_next;
    }
    return out;
}

QString HtmlNode::outerHtml() const {
    QString out;
    // Iterative walk: on entering an element write its start tag, on leaving its end tag.
    const HtmlNode *n = this;
    // Tells whether the walk comes to a node from above or returns to it from its last child; only
    // the first case writes the start.
    bool entering = true;
    while (n) {
        if (entering) {
            switch (n->m_kind) {
            case Kind::Text: {
                const HtmlNode *p = n->m_parent;
                // The parent decides about escaping, so a text node detached from its script
                // element is written escaped.
                out += (p && p->isElement() && isRawText(p->m_tag)) ? n->m_text : htmlEscapeText(n->m_text);
                break;
            }
            case Kind::Comment:
                out += QLatin1String("<!--") + n->m_text + QLatin1String("-->");
                break;
            case Kind::Element:
                out += QLatin1Char('<') + n->m_tag;
                for (const auto &a : n->m_attrs)
                    out += QLatin1Char(' ') + a.first + QLatin1String("=\"") + htmlEscapeAttribute(a.second) +
                           QLatin1Char('"');
                out += QLatin1Char('>');
                // A parser drops one line break directly after these start tags. Text that begins
                // with a line break gets a second one, so that its own survives being parsed
                // again.
                if ((n->m_tag == u"pre" || n->m_tag == u"textarea" || n->m_tag == u"listing") && n->m_first &&
                    n->m_first->isText() && n->m_first->m_text.startsWith(QLatin1Char('\n')))
                    out += QLatin1Char('\n');
                break;
            case Kind::Document:
                break;
            }
            // Children placed under a void element are not written, since it has no end tag to
            // close them.
            const bool isVoidElement = n->m_kind == Kind::Element && isVoid(n->m_tag);
            if (n->m_first && !isVoidElement) {
                n = n->m_first;
                continue;
            }
            // A node without children to visit is left in the same pass, so its end tag follows at
            // once.
            entering = false;
        }
        // Leaving n.
        if (n->m_kind == Kind::Element && !isVoid(n->m_tag))
            out += QLatin1String("</") + n->m_tag + QLatin1Char('>');
        // Tested before the step to a sibling, so the output ends with this node's own end tag.
        if (n == this)
            break;
        if (n->m_next) {
            n = n->m_next;
            entering = true;
        } else {
            n = n->m_parent;
            entering = false;
        }
    }
    return out;
}

// Hands out nodes from blocks of 64, 128, 256 and so on up to 4096. A full block is followed by a
// new one and is not enlarged, so pointers to nodes stay valid as the document grows.
HtmlNode *HtmlDocument::make(HtmlNode::Kind kind) {
    if (m_usedInLast == m_blockNodes) {
        m_blockNodes = m_blockNodes == 0 ? 64 : std::min<size_t>(m_blockNodes * 2, 4096);
        m_blocks.push_back(std::make_unique<HtmlNode[]>(m_blockNodes));
        m_usedInLast = 0;
    }
    HtmlNode *n = &m_blocks.back()[m_usedInLast++];
    n->m_kind = kind;
    return n;
}

// The new node belongs to the document's memory but is not in the tree until it is inserted.
HtmlNode *HtmlDocument::createElement(const QString &tag) {
    HtmlNode *n = make(HtmlNode::Kind::Element);
    n->m_tag = tag.toLower();
    return n;
}

HtmlNode *HtmlDocument::createText(const QString &text) {
    HtmlNode *n = make(HtmlNode::Kind::Text);
    n->m_text = text;
    return n;
}

HtmlDocument::HtmlDocument(const QString &html) {
    // Must be the first node made, because documentElement looks for the document node at the
    // start of the first block.
    make(HtmlNode::Kind::Document);
    // Nesting past the parser's bound is flattened first: the parser's cost grows with it.
    const QByteArray utf8 = zd::html::limitNesting(html).toUtf8();
    // The parser's tree lives in an arena let go at the end, and the element and attribute
    // names are made once each and shared by every node that has them: a large body has
    // hundreds of thousands of nodes, and a string of their own each made building, walking
    // and freeing the tree cost more than linear time (scattered small blocks).
    zd::html::GumboArena arena;
    GumboOptions options = gumboDefaultOptions();
    options.max_errors = 0; // parse errors are not used
    options.allocator = &zd::html::GumboArena::allocateIn;
    options.deallocator = &zd::html::GumboArena::release;
    options.userdata = &arena;
    // The result points into the UTF-8 buffer, from which tagNameOf reads unknown names, so the
    // buffer has to outlive the walk below.
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    std::vector<QString> knownTags(size_t(GUMBO_TAG_UNKNOWN) + 1);
    std::unordered_map<std::string_view, QString> attributeNames;
    const auto tagOf = [&knownTags](const GumboNode *g) -> QString {
        const GumboTag tag = g->v.element.tag;
        // Unknown tags share one enum value while their names differ, so they cannot be cached by
        // tag.
        if (tag == GUMBO_TAG_UNKNOWN || size_t(tag) >= knownTags.size())
            return tagNameOf(g);
        QString &name = knownTags[size_t(tag)];
        if (name.isNull())
            name = tagNameOf(g);
        return name;
    };
    const auto attributeNameOf = [&attributeNames](const char *raw) -> QString {
        // The key is a view of the parser's own string, valid only while the arena lives; the map
        // is declared after the arena and goes before it.
        const auto [it, inserted] = attributeNames.try_emplace(std::string_view(raw));
        if (inserted)
            it->second = QString::fromUtf8(raw).toLower();
        return it->second;
    };
    // Without a parser result the document is left with its root node alone, and body answers
    // null.
    if (output && output->document) {
        std::vector<std::pair<const GumboNode *, HtmlNode *>> stack;
        const GumboVector &top = output->document->v.document.children;
        // Pushed in reverse because the last one pushed is taken first: for children a, b, c the
        // stack gives back a, then b, then c.
        for (unsigned i = top.length; i > 0; --i)
            stack.emplace_back(static_cast<const GumboNode *>(top.data[i - 1]), documentNode());
        while (!stack.empty()) {
            auto [g, parent] = stack.back();
            stack.pop_back();
            HtmlNode *n = nullptr;
            switch (g->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                n = make(HtmlNode::Kind::Element);
                n->m_tag = tagOf(g);
                const GumboVector &attrs = g->v.element.attributes;
                for (unsigned k = 0; k < attrs.length; ++k) {
                    const auto *a = static_cast<const GumboAttribute *>(attrs.data[k]);
                    n->m_attrs.append({attributeNameOf(a->name), QString::fromUtf8(a->value)});
                }
                const GumboVector &kids = g->v.element.children;
                for (unsigned k = kids.length; k > 0; --k)
                    stack.emplace_back(static_cast<const GumboNode *>(kids.data[k - 1]), n);
                break;
            }
            // White space between tags is kept as ordinary text nodes, so it shows up in
            // textContent and in the output.
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                n = make(HtmlNode::Kind::Text);
                n->m_text = QString::fromUtf8(g->v.text.text);
                break;
            case GUMBO_NODE_COMMENT:
                n = make(HtmlNode::Kind::Comment);
                n->m_text = QString::fromUtf8(g->v.text.text);
                break;
            default:
                break;
            }
            // Children are pushed after their parent is made, so appending keeps their order.
            if (n)
                parent->appendChild(n);
        }
    }
    // The parser's tree goes with the arena.
}

HtmlNode *HtmlDocument::documentElement() const {
    for (HtmlNode *c = m_blocks.front()[0].m_first; c; c = c->m_next)
        if (c->isElement())
            return c;
    return nullptr;
}

// Looks only among the direct children of the root element, and answers null when none of them is
// a body, as in a page built from a frameset.
HtmlNode *HtmlDocument::body() const {
    HtmlNode *root = documentElement();
    if (!root)
        return nullptr;
    for (HtmlNode *c = root->m_first; c; c = c->m_next)
        if (c->is(u"body"))
            return c;
    return nullptr;
}

// Starts at the root element, so comments beside it are not written.
QString HtmlDocument::outerHtml() const {
    HtmlNode *root = documentElement();
    return root ? root->outerHtml() : QString();
}

} // namespace zd
