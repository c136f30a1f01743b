#pragma once
// The tree the Markdown parser builds: elements (tag, string attributes, optional children)
// and text nodes.
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace zd::mdblocks {

struct MdNode;
using MdNodePtr = std::shared_ptr<MdNode>;
using MdNodes = std::vector<MdNodePtr>;

struct MdNode {
    enum class Kind { element, text };
    Kind kind = Kind::text;
    QString tag;  // elements
    QString text; // text nodes
    std::vector<std::pair<QString, QString>> attrs;
    MdNodes children;
    bool hasChildren = false; // an element made without a child list has none at all
    bool tightParagraph = false; // the parser's own mark: a paragraph of a tight list item
    int depth = 0;            // nesting below this node, kept by the parser to bound the tree

    bool isElement() const { return kind == Kind::element; }
    bool isText() const { return kind == Kind::text; }
    const QString *attr(const QString &name) const {
        for (const auto &a : attrs)
            if (a.first == name)
                return &a.second;
        return nullptr;
    }
    void setAttr(const QString &name, const QString &value) {
        for (auto &a : attrs)
            if (a.first == name) {
                a.second = value;
                return;
            }
        attrs.emplace_back(name, value);
    }
    void append(MdNodePtr child) {
        hasChildren = true;
        if (child->depth + 1 > depth)
            depth = child->depth + 1;
        children.push_back(std::move(child));
    }
    // The texts of all text nodes below, in order.
    QString textContent() const;

    static MdNodePtr makeText(QString text) {
        auto n = make();
        n->text = std::move(text);
        return n;
    }
    static MdNodePtr makeElement(QString tag) {
        auto n = make();
        n->kind = Kind::element;
        n->tag = std::move(tag);
        return n;
    }
    static MdNodePtr makeElementWithText(QString tag, QString text) {
        auto n = makeElement(std::move(tag));
        n->append(makeText(std::move(text)));
        return n;
    }
    // A new empty node: out of the node arena of the running parse on this thread, if any,
    // else from the heap.
    static MdNodePtr make();
};

// While one is alive on a thread, the nodes made there come out of one arena: blocks of
// memory given back all at once when the last of those nodes is let go, rather than one
// allocation per node. The outermost scope of a thread makes the arena; inner ones share it.
class NodeArenaScope {
public:
    NodeArenaScope();
    ~NodeArenaScope();
    NodeArenaScope(const NodeArenaScope &) = delete;
    NodeArenaScope &operator=(const NodeArenaScope &) = delete;

private:
    bool m_outermost = false;
};

} // namespace zd::mdblocks
