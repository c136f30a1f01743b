#pragma once
// A small editable HTML tree for the importers: parsed with the HTML5 parser, changed in
// place (text, attributes, elements removed, replaced or moved) and written back as HTML for
// the HTML-to-Markdown step. Nodes live as long as their document; every walk over the tree
// is iterative, and elements nested deeper than the parser's bound (html::kMaxParseDepth)
// are flattened into the text of their deepest kept ancestor before parsing.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zd {

class HtmlDocument;

class HtmlNode {
public:
    enum class Kind { Document, Element, Text, Comment };

    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::Element; }
    bool isText() const { return m_kind == Kind::Text; }
    // True for an element whose lower-case tag name is `name`.
    bool is(QStringView name) const { return m_kind == Kind::Element && m_tag == name; }
    bool isAnyOf(std::initializer_list<QStringView> names) const;
    const QString &tag() const { return m_tag; }

    // Text of a text or comment node.
    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

    bool hasAttribute(QStringView name) const;
    // The value, or a null string when the attribute is absent.
    QString attribute(QStringView name) const;
    void setAttribute(const QString &name, const QString &value);
    void removeAttribute(QStringView name);
    const QList<QPair<QString, QString>> &attributes() const { return m_attrs; }

    HtmlNode *parent() const { return m_parent; }
    HtmlNode *firstChild() const { return m_first; }
    HtmlNode *lastChild() const { return m_last; }
    HtmlNode *nextSibling() const { return m_next; }
    HtmlNode *previousSibling() const { return m_prev; }
    HtmlNode *previousElementSibling() const;
    std::vector<HtmlNode *> children() const;
    // Whether this node is still linked into its document below the document node.
    bool isConnected() const;

    void appendChild(HtmlNode *child);
    void prependChild(HtmlNode *child);
    void insertBefore(HtmlNode *child, HtmlNode *reference);
    void insertAfter(HtmlNode *child, HtmlNode *reference);
    void removeAllChildren();
    // Unlinks this node (with its subtree) from its parent; it may be inserted again.
    void remove();
    void replaceWith(HtmlNode *other);

    // Concatenated text of every text node below (or of this text node).
    QString textContent() const;
    // This node written as HTML.
    QString outerHtml() const;

    // Every element below this node (not the node itself), in document order, whose tag is
    // one of `tags` (all elements when empty). A snapshot: later changes do not affect it.
    std::vector<HtmlNode *> descendants(std::initializer_list<QStringView> tags = {}) const;
    // Every text node below, in document order.
    std::vector<HtmlNode *> textDescendants() const;

private:
    friend class HtmlDocument;
    Kind m_kind = Kind::Element;
    QString m_tag;
    QString m_text;
    QList<QPair<QString, QString>> m_attrs;
    HtmlNode *m_parent = nullptr;
    HtmlNode *m_first = nullptr;
    HtmlNode *m_last = nullptr;
    HtmlNode *m_next = nullptr;
    HtmlNode *m_prev = nullptr;
};

class HtmlDocument {
public:
    // Parses `html` as a whole document (html, head and body are always present).
    explicit HtmlDocument(const QString &html);
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    HtmlNode *documentNode() { return &m_blocks.front()[0]; }
    HtmlNode *documentElement() const;
    HtmlNode *body() const;

    HtmlNode *createElement(const QString &tag);
    HtmlNode *createText(const QString &text);

    // The document element written as HTML.
    QString outerHtml() const;

private:
    HtmlNode *make(HtmlNode::Kind kind);
    // Nodes in blocks of many, made in document order: walks over a large tree read memory
    // in order instead of jumping between small scattered blocks. Nodes never move.
    // Blocks grow from small (a short document stays small) to a bound.
    std::vector<std::unique_ptr<HtmlNode[]>> m_blocks;
    size_t m_blockNodes = 0;
    size_t m_usedInLast = 0;
};

// HTML escaping of text content and of a double-quoted attribute value.
QString htmlEscapeText(const QString &text);
QString htmlEscapeAttribute(const QString &value);

} // namespace zd
