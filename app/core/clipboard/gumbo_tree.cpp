#include "core/clipboard/gumbo_tree.h"

#include "utils/first_call/gumbo_defaults.h"

#include <vector>

namespace zd::html {

GumboTree::GumboTree(const QString &html) : m_utf8(html.toUtf8()) {
    GumboOptions options = gumboDefaultOptions();
    options.max_errors = 64; // parse errors are not used; keep their list small
    m_output = gumbo_parse_with_options(&options, m_utf8.constData(), size_t(m_utf8.size()));
}

GumboTree::~GumboTree() {
    if (m_output)
        gumbo_destroy_output(&gumboDefaultOptions(), m_output);
}

const GumboNode *GumboTree::root() const { return m_output ? m_output->root : nullptr; }

QString attribute(const GumboNode *n, const char *name) {
    if (!n || n->type != GUMBO_NODE_ELEMENT)
        return {};
    const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

int spanAttribute(const GumboNode *n, const char *name, int maxSpan) {
    const QString raw = attribute(n, name).trimmed();
    int digits = 0;
    while (digits < raw.size() && raw.at(digits).isDigit() && digits < 9)
        ++digits;
    bool ok = false;
    const int v = raw.left(digits).toInt(&ok);
    if (!ok || v < 1)
        return 1;
    return v > maxSpan ? maxSpan : v;
}

QString textContent(const GumboNode *n, bool brAsNewline) {
    QString out;
    std::vector<const GumboNode *> stack{n};
    while (!stack.empty()) {
        const GumboNode *cur = stack.back();
        stack.pop_back();
        if (!cur)
            continue;
        switch (cur->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            out += QString::fromUtf8(cur->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboTag tag = cur->v.element.tag;
            if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE)
                break;
            if (tag == GUMBO_TAG_BR && brAsNewline) {
                out += QLatin1Char('\n');
                break;
            }
            const GumboVector &children = cur->v.element.children;
            for (unsigned i = children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
            break;
        }
        default:
            break;
        }
    }
    return out;
}

} // namespace zd::html
