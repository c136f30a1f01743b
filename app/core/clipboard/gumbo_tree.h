#pragma once
// A parsed HTML tree owned for the length of a scope, and small helpers over its nodes.
#include <gumbo.h>

#include <QByteArray>
#include <QString>

namespace zd::html {

class GumboTree {
public:
    explicit GumboTree(const QString &html);
    ~GumboTree();
    GumboTree(const GumboTree &) = delete;
    GumboTree &operator=(const GumboTree &) = delete;
    const GumboNode *root() const;

private:
    QByteArray m_utf8;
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
