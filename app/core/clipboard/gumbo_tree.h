#pragma once
// A parsed HTML tree owned for the length of a scope, and small helpers over its nodes.
#include <gumbo.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace zd::html {

// How deep elements may stand in a parsed tree. The parser's work at each tag grows with
// the number of open elements, so a tree nested without bound costs time of the square of
// its size; deeper content is flattened into the text of its deepest kept ancestor.
inline constexpr int kMaxParseDepth = 256;

// The HTML with the start and end tags of every element that would stand deeper than
// `maxDepth` taken out (each becomes one space), so that its text and its void elements join
// its deepest kept ancestor. The open elements are followed the way the parser keeps them
// (implied ends, scopes, table parts, formatting elements it may open again), erring towards
// deeper, so that the parsed tree never stands much deeper than `maxDepth`. Markup inside
// raw-text elements (scripts, styles, text areas, titles) is made plain text.
QString limitNesting(const QString &html, int maxDepth = kMaxParseDepth);

// The memory of one parse: the parser's many small blocks are carved out of large chunks and
// all let go at once with the tree. One heap block each made freeing a large tree cost more
// than linear time (the heap merges its freed small blocks again and again).
class GumboArena {
public:
    GumboArena() = default;
    GumboArena(const GumboArena &) = delete;
    GumboArena &operator=(const GumboArena &) = delete;
    ~GumboArena();
    void *allocate(size_t size);
    // The parser's allocator and deallocator, with the arena as their user data.
    static void *allocateIn(void *arena, size_t size);
    static void release(void *arena, void *block);

private:
    std::vector<void *> m_chunks;
    char *m_next = nullptr;
    size_t m_left = 0;
    size_t m_chunkSize = 64 * 1024;
};

// Parses the HTML after `limitNesting`.
class GumboTree {
public:
    explicit GumboTree(const QString &html);
    ~GumboTree();
    GumboTree(const GumboTree &) = delete;
    GumboTree &operator=(const GumboTree &) = delete;
    const GumboNode *root() const;

private:
    QByteArray m_utf8;
    GumboArena m_arena;
    GumboOutput *m_output = nullptr;
};

inline bool isElement(const GumboNode *n, GumboTag tag) {
    return n && n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag;
}
QString attribute(const GumboNode *n, const char *name);
// Span attribute ("colspan", "rowspan"): the leading digits, 1 when missing or unreadable,
// clamped to 1..maxSpan.
int spanAttribute(const GumboNode *n, const char *name, int maxSpan);
// All text below a node, iteratively; <br> gives a line feed when asked.
QString textContent(const GumboNode *n, bool brAsNewline);

} // namespace zd::html
