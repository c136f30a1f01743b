#include "core/clipboard/gumbo_tree.h"

#include "utils/first_call/gumbo_defaults.h"

#include <QHash>
#include <QtGlobal>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zd::html {
namespace {

bool isSpaceChar(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

QSet<QString> names(std::initializer_list<const char *> list) {
    QSet<QString> out;
    for (const char *n : list)
        out.insert(QString::fromLatin1(n));
    return out;
}

// Whether `text` is `lowerName` in any ASCII case (and only ASCII: other letters whose case
// folds to ASCII are other names to the parser).
bool sameAsciiName(QStringView text, QStringView lowerName) {
    if (text.size() != lowerName.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        if (c != lowerName[i].unicode())
            return false;
    }
    return true;
}

// Elements the parser never keeps open (outside SVG and MathML).
const QSet<QString> &voidTags() {
    static const QSet<QString> s = names({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                                          "image", "img", "input", "keygen", "link", "meta", "param", "source", "track",
                                          "wbr"});
    return s;
}
// Elements whose content the tokenizer may read as text up to their own end tag.
const QSet<QString> &rawTextTags() {
    static const QSet<QString> s = names({"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                                          "noframes", "noscript", "plaintext"});
    return s;
}
// Elements the parser may open again after they were closed by another element's end.
const QSet<QString> &formattingTags() {
    static const QSet<QString> s =
        names({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
    return s;
}
// Elements that stop the search of an ordinary end tag for its element.
const QSet<QString> &specialTags() {
    static const QSet<QString> s = names(
        {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body", "br",
         "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt", "embed",
         "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
         "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main",
         "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param",
         "plaintext", "pre", "script", "section", "select", "source", "style", "summary", "table", "tbody", "td",
         "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp", "mi", "mo", "mn",
         "ms", "mtext", "annotation-xml", "foreignobject", "desc"});
    return s;
}
// Start tags that end an open paragraph standing right above them.
const QSet<QString> &closesParagraph() {
    static const QSet<QString> s = names({"address", "article", "aside", "blockquote", "center", "details", "dialog",
                                          "dir", "div", "dl", "dd", "dt", "fieldset", "figcaption", "figure", "footer",
                                          "form", "header", "hgroup", "h1", "h2", "h3", "h4", "h5", "h6", "li",
                                          "listing", "main", "menu", "nav", "ol", "p", "pre", "section", "summary",
                                          "ul"});
    return s;
}
// End tags that close their element through any other open elements while it is in scope.
const QSet<QString> &scopedEnds() {
    static const QSet<QString> s = names({"address", "article", "aside", "blockquote", "button", "center", "details",
                                          "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer",
                                          "header", "hgroup", "listing", "main", "menu", "nav", "ol", "pre", "section",
                                          "summary", "ul", "dd", "dt", "applet", "marquee", "object", "template"});
    return s;
}
const QSet<QString> &tableEnds() {
    static const QSet<QString> s =
        names({"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"});
    return s;
}
const QSet<QString> &scopeBoundaries() {
    static const QSet<QString> s =
        names({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "mi", "mo", "mn",
               "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"});
    return s;
}

// Elements inside a line of text: their tags, when taken out, leave nothing between words.
const QSet<QString> &inlineTags() {
    static const QSet<QString> s =
        names({"a", "abbr", "b", "bdi", "bdo", "big", "cite", "code", "data", "dfn", "em", "font", "i", "kbd",
               "mark", "nobr", "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup", "time", "tt", "u",
               "var"});
    return s;
}

bool isHeading(QStringView n) {
    return n.size() == 2 && n[0] == u'h' && n[1] >= u'1' && n[1] <= u'6';
}

// The index of the '>' that ends the tag whose name starts at `from`, reading attribute values
// the way the tokenizer does; -1 when the text ends inside the tag. `nameEnd` is set to the end
// of the name.
qsizetype tagEnd(const QString &s, qsizetype from, qsizetype *nameEnd) {
    const qsizetype n = s.size();
    qsizetype i = from;
    while (i < n && !isSpaceChar(s[i]) && s[i] != u'/' && s[i] != u'>')
        ++i;
    *nameEnd = i;
    enum class St { BeforeName, Name, AfterName, BeforeValue };
    St st = St::BeforeName;
    while (i < n) {
        const QChar c = s[i];
        switch (st) {
        case St::BeforeName:
            if (c == u'>')
                return i;
            if (!isSpaceChar(c) && c != u'/')
                st = St::Name;
            ++i;
            break;
        case St::Name:
            if (c == u'>')
                return i;
            if (isSpaceChar(c))
                st = St::AfterName;
            else if (c == u'/')
                st = St::BeforeName;
            else if (c == u'=')
                st = St::BeforeValue;
            ++i;
            break;
        case St::AfterName:
            if (c == u'>')
                return i;
            if (c == u'=')
                st = St::BeforeValue;
            else if (c == u'/')
                st = St::BeforeName;
            else if (!isSpaceChar(c))
                st = St::Name;
            ++i;
            break;
        case St::BeforeValue:
            if (isSpaceChar(c)) {
                ++i;
            } else if (c == u'"' || c == u'\'') {
                const qsizetype close = s.indexOf(c, i + 1);
                if (close < 0)
                    return -1;
                i = close + 1;
                st = St::BeforeName;
            } else if (c == u'>') {
                return i;
            } else {
                while (i < n && !isSpaceChar(s[i]) && s[i] != u'>')
                    ++i;
                st = St::BeforeName;
            }
            break;
        }
    }
    return -1;
}

// The open elements as the parser will keep them, from what it is given.
class NestingModel {
public:
    explicit NestingModel(int maxDepth) : m_maxDepth(maxDepth) {}

    bool foreign() const { return m_foreign > 0; }

    // Opens `name` after the ends the parser certainly makes for its start tag; false (and
    // nothing opens) when the element would stand deeper than the limit. Formatting elements
    // waiting to be reopened count as open from here on either way.
    bool start(const QString &name, QStringView attributes) {
        reopenLingering();
        size_t keep = keptBelow(name);
        if (!foreign() && m_count.value(QStringLiteral("template")) == 0) {
            const bool inTable = m_count.value(QStringLiteral("table")) > 0;
            // Outside a table the parser drops the start of a table part (and its end).
            if (!inTable && name != u"table" && tableEnds().contains(name))
                return true;
            // Where a table, its body or a row is the nearest table element, a new table
            // first ends the one open.
            if (inTable && name == u"table") {
                for (size_t i = m_open.size(); i-- > 0;) {
                    const QString &y = m_open[i].name;
                    if (y == u"td" || y == u"th" || y == u"caption")
                        break;
                    if (y == u"table") {
                        keep = std::min(keep, i);
                        break;
                    }
                }
            }
        }
        int weight = m_weight;
        for (size_t i = keep; i < m_open.size(); ++i)
            weight -= m_open[i].weight;
        // A table holds row groups and rows the parser adds of its own.
        const int own = name == u"table" ? 3 : 1;
        if (weight + own + 3 > m_maxDepth)
            return false;
        popTo(keep, false);
        const QString key = formattingTags().contains(name) ? name + u'\0' + attributes.toString() : QString();
        m_open.push_back({name, own, key});
        m_weight += own;
        ++m_count[name];
        if (name == u"svg" || name == u"math")
            ++m_foreign;
        return true;
    }

    void end(const QString &name) {
        if (name == u"body" || name == u"html" || name == u"head" || name == u"br")
            return; // the parser only changes its mode
        const bool heading = isHeading(name);
        if (!heading && m_count.value(name) == 0) {
            if (formattingTags().contains(name))
                forgetLingering(name);
            return;
        }
        if (name == u"form") {
            for (size_t i = m_open.size(); i-- > 0;) {
                const QString &y = m_open[i].name;
                if (y == u"form") {
                    m_weight -= m_open[i].weight;
                    --m_count[y];
                    m_open.erase(m_open.begin() + qsizetype(i));
                    return;
                }
                if (scopeBoundaries().contains(y))
                    return;
            }
            return;
        }
        const bool scoped = heading || scopedEnds().contains(name) || name == u"li" || name == u"p";
        const bool table = tableEnds().contains(name);
        for (size_t i = m_open.size(); i-- > 0;) {
            const QString &y = m_open[i].name;
            if (y == name || (heading && isHeading(y))) {
                popTo(i, true);
                return;
            }
            if (table) {
                if (y == u"html" || y == u"table" || y == u"template")
                    return;
            } else if (scoped) {
                if (scopeBoundaries().contains(y) || (name == u"li" && (y == u"ol" || y == u"ul")) ||
                    (name == u"p" && y == u"button"))
                    return;
            } else if (specialTags().contains(y)) {
                return;
            }
        }
    }

private:
    struct Open {
        QString name;
        int weight;
        QString key; // formatting elements: name and attributes, as the parser compares them
    };

    // The parser keeps at most three formatting elements of the same name and attributes to
    // open again, so each such kind counts at most three times.
    void addLingering(const QString &key) {
        int &count = m_lingeringOf[key];
        if (count == 0)
            m_lingeringKeys.insert(key.left(key.indexOf(u'\0')), key);
        if (count++ < 3)
            ++m_lingering;
    }

    // Before the text or element that follows, the parser opens again the formatting
    // elements other ends closed (up to three of a kind), and they stay open from there on:
    // they are counted as open elements now. Before a block the parser waits for its first
    // text, which puts them inside the block instead; the count is the same.
    void reopenLingering() {
        if (m_lingering == 0)
            return;
        for (auto it = m_lingeringOf.cbegin(); it != m_lingeringOf.cend(); ++it) {
            const QString name = it.key().left(it.key().indexOf(u'\0'));
            for (int k = 0; k < std::min(it.value(), 3); ++k) {
                m_open.push_back({name, 1, it.key()});
                ++m_weight;
                ++m_count[name];
            }
        }
        m_lingering = 0;
        m_lingeringOf.clear();
        m_lingeringKeys.clear();
    }

    // An end tag of a formatting element that is not open: the parser forgets the last one of
    // that name it would have opened again. Which kind that was is not known, so the kind
    // counted most loses one, which lowers the count of lingering elements the least.
    void forgetLingering(const QString &name) {
        QString most;
        int mostCount = 0;
        for (auto it = m_lingeringKeys.constFind(name); it != m_lingeringKeys.cend() && it.key() == name; ++it) {
            const int count = m_lingeringOf.value(it.value());
            if (count > mostCount) {
                most = it.value();
                mostCount = count;
            }
        }
        if (mostCount == 0)
            return;
        int &count = m_lingeringOf[most];
        if (count-- <= 3)
            --m_lingering;
        if (count == 0) {
            m_lingeringOf.remove(most);
            m_lingeringKeys.remove(name, most);
        }
    }

    bool nameAt(size_t size, QStringView name) const { return size > 0 && m_open[size - 1].name == name; }

    // How many open elements stay below a new `name`: the parser ends an open paragraph,
    // list item, definition, option or cell standing right above it.
    size_t keptBelow(const QString &name) const {
        size_t size = m_open.size();
        // Inside a drawing or formula the parser ends nothing on its own.
        if (foreign())
            return size;
        if (nameAt(size, u"p") && closesParagraph().contains(name))
            --size;
        if (name == u"li" && nameAt(size, u"li"))
            --size;
        if ((name == u"dd" || name == u"dt") && (nameAt(size, u"dd") || nameAt(size, u"dt")))
            --size;
        if ((name == u"option" || name == u"optgroup") && nameAt(size, u"option"))
            --size;
        if ((name == u"td" || name == u"th" || name == u"tr") && (nameAt(size, u"td") || nameAt(size, u"th")))
            --size;
        if (name == u"tr" && nameAt(size, u"tr"))
            --size;
        return size;
    }

    // Pops the elements from the top down to index `keep` (the element at `keep` included).
    // Formatting elements ended by another element's end may be opened again by the parser;
    // `lastIsTarget` says the element at `keep` is the one the end tag names.
    void popTo(size_t keep, bool lastIsTarget) {
        while (m_open.size() > keep) {
            const Open &o = m_open.back();
            m_weight -= o.weight;
            --m_count[o.name];
            if (o.name == u"svg" || o.name == u"math")
                --m_foreign;
            const bool isTarget = lastIsTarget && m_open.size() == keep + 1;
            if (!isTarget && !o.key.isEmpty())
                addLingering(o.key);
            m_open.pop_back();
        }
    }

    int m_maxDepth;
    std::vector<Open> m_open;
    int m_weight = 0;
    int m_lingering = 0; // formatting elements closed by others, which the parser may reopen
    int m_foreign = 0;
    QHash<QString, int> m_count;
    QHash<QString, int> m_lingeringOf;          // by name and attributes
    QMultiHash<QString, QString> m_lingeringKeys; // name to the kinds counted under it
};

} // namespace

QString limitNesting(const QString &s, int maxDepth) {
    const qsizetype n = s.size();
    QString out;
    out.reserve(n);
    NestingModel model(maxDepth);
    QHash<QString, int> dropped; // open elements whose tags were taken out
    const auto blank = [&out](QStringView text, QStringView lt) {
        qsizetype k = 0;
        while (k < text.size()) {
            const qsizetype at = text.indexOf(u'<', k);
            if (at < 0) {
                out += text.mid(k);
                return;
            }
            out += text.mid(k, at - k);
            out += lt;
            k = at + 1;
        }
    };
    // A block taken out still parts the words before and after it. A lone '<' written just
    // before is spelled as a reference, so that it cannot join the text after into a new tag.
    const auto dropTag = [&out](const QString &name) {
        if (out.endsWith(u'<')) {
            out.chop(1);
            out += QLatin1String("&lt;");
        }
        if (!inlineTags().contains(name) && !out.isEmpty() && !isSpaceChar(out.back()))
            out += QLatin1Char(' ');
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n) {
            out += QStringView(s).mid(i);
            break;
        }
        out += QStringView(s).mid(i, lt - i);
        const QChar next = s[lt + 1];
        if (next == u'!') {
            if (QStringView(s).mid(lt, 4) == u"<!--") {
                qsizetype end = -1;
                if (lt + 4 < n && s[lt + 4] == u'>')
                    end = lt + 5;
                else if (QStringView(s).mid(lt + 4, 2) == u"->")
                    end = lt + 6;
                else {
                    // The first "-->" or "--!>"; each search goes on from the last one.
                    for (qsizetype k = s.indexOf(QLatin1String("--"), lt + 4); k >= 0;
                         k = s.indexOf(QLatin1String("--"), k + 1)) {
                        if (k + 2 < n && s[k + 2] == u'>') {
                            end = k + 3;
                            break;
                        }
                        if (k + 3 < n && s[k + 2] == u'!' && s[k + 3] == u'>') {
                            end = k + 4;
                            break;
                        }
                    }
                }
                if (end < 0) {
                    out += QStringView(s).mid(lt);
                    break;
                }
                out += QStringView(s).mid(lt, end - lt);
                i = end;
                continue;
            }
            if (QStringView(s).mid(lt, 9) == u"<![CDATA[") {
                // A bogus comment in HTML, a text section in SVG: its markup is made text for both.
                const qsizetype close = s.indexOf(QLatin1String("]]>"), lt + 9);
                const qsizetype end = close < 0 ? n : close + 3;
                out += QLatin1String("<![CDATA[");
                blank(QStringView(s).mid(lt + 9, end - lt - 9), u" ");
                i = end;
                continue;
            }
        }
        if (next == u'!' || next == u'?' || (next == u'/' && lt + 2 < n && !isAsciiLetter(s[lt + 2]))) {
            // Declarations, instructions and broken end tags: comments up to the next '>'.
            const qsizetype close = s.indexOf(u'>', lt + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            out += QStringView(s).mid(lt, end - lt);
            i = end;
            continue;
        }
        const bool isEnd = next == u'/';
        const qsizetype nameStart = lt + (isEnd ? 2 : 1);
        if (nameStart >= n || !isAsciiLetter(s[nameStart])) {
            out += u'<';
            i = lt + 1;
            continue;
        }
        qsizetype nameEnd = 0;
        const qsizetype close = tagEnd(s, nameStart, &nameEnd);
        if (close < 0) {
            out += QStringView(s).mid(lt); // the parser drops a tag the text ends in
            break;
        }
        // Lower case as the parser makes it: ASCII letters only.
        QString name = s.mid(nameStart, nameEnd - nameStart);
        for (QChar &c : name)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        const QStringView tag = QStringView(s).mid(lt, close + 1 - lt);
        i = close + 1;
        if (isEnd) {
            if (int &d = dropped[name]; d > 0) {
                --d;
                dropTag(name);
                continue;
            }
            out += tag;
            model.end(name);
            continue;
        }
        const bool isVoid = !model.foreign() && voidTags().contains(name);
        const bool raw = rawTextTags().contains(name);
        const bool keep = isVoid || model.start(name, QStringView(s).mid(nameEnd, close - nameEnd));
        if (keep) {
            out += tag;
        } else {
            dropTag(name);
            if (!raw)
                ++dropped[name];
        }
        if (!raw)
            continue;
        // The content up to the element's own end tag holds no markup.
        const bool rcdata = name == u"textarea" || name == u"title";
        qsizetype contentEnd = n;
        qsizetype from = i;
        while (name != u"plaintext") {
            const qsizetype at = s.indexOf(QLatin1String("</"), from);
            if (at < 0)
                break;
            const qsizetype after = at + 2 + name.size();
            if (after < n && sameAsciiName(QStringView(s).mid(at + 2, name.size()), name) &&
                (isSpaceChar(s[after]) || s[after] == u'/' || s[after] == u'>')) {
                contentEnd = at;
                break;
            }
            from = at + 2;
        }
        blank(QStringView(s).mid(i, contentEnd - i), rcdata ? u"&lt;" : u" ");
        i = contentEnd;
        if (contentEnd >= n)
            break;
        qsizetype endNameEnd = 0;
        const qsizetype endClose = tagEnd(s, contentEnd + 2, &endNameEnd);
        if (endClose < 0) {
            out += QStringView(s).mid(contentEnd);
            break;
        }
        if (keep) {
            out += QStringView(s).mid(contentEnd, endClose + 1 - contentEnd);
            model.end(name);
        } else {
            dropTag(name);
        }
        i = endClose + 1;
    }
    return out;
}

GumboArena::~GumboArena() {
    for (void *chunk : m_chunks)
        std::free(chunk);
}

void *GumboArena::allocate(size_t size) {
    constexpr size_t kAlign = alignof(std::max_align_t);
    size = (std::max<size_t>(size, 1) + kAlign - 1) & ~(kAlign - 1);
    if (size > m_chunkSize / 4) {
        // A large block (a long text's buffer) gets a chunk of its own.
        void *block = std::malloc(size);
        if (!block)
            qFatal("out of memory while parsing HTML"); // the parser cannot take an error here
        m_chunks.push_back(block);
        return block;
    }
    if (size > m_left) {
        // Chunks grow with the parse, so a large document takes few of them.
        if (m_chunks.size() >= 4 && m_chunkSize < 4 * 1024 * 1024)
            m_chunkSize *= 2;
        void *chunk = std::malloc(m_chunkSize);
        if (!chunk)
            qFatal("out of memory while parsing HTML"); // the parser cannot take an error here
        m_chunks.push_back(chunk);
        m_next = static_cast<char *>(chunk);
        m_left = m_chunkSize;
    }
    void *block = m_next;
    m_next += size;
    m_left -= size;
    return block;
}

void *GumboArena::allocateIn(void *arena, size_t size) { return static_cast<GumboArena *>(arena)->allocate(size); }

// Blocks are let go with the whole arena.
void GumboArena::release(void *, void *) {}

GumboTree::GumboTree(const QString &html) : m_utf8(limitNesting(html).toUtf8()) {
    GumboOptions options = gumboDefaultOptions();
    options.max_errors = 64; // parse errors are not used; keep their list small
    options.allocator = &GumboArena::allocateIn;
    options.deallocator = &GumboArena::release;
    options.userdata = &m_arena;
    m_output = gumbo_parse_with_options(&options, m_utf8.constData(), size_t(m_utf8.size()));
}

// The whole tree lives in the arena, which lets it go.
GumboTree::~GumboTree() = default;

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
