/*
 * Turns Markdown into a tree of shared nodes in two passes. GfmParser::parse cleans the text and
 * splits it into lines; BlockParser walks them, makes the block elements and queues their raw
 * inline text, because a link reference or footnote may be defined further down. InlineParser then
 * reads the queued texts into a flat node list and folds ranges of it into elements when a closing
 * mark or bracket arrives. Last, tight list items are flattened and the referenced footnotes
 * appended. The passes share the references, footnotes and queue held by GfmParser, and ask custom
 * syntaxes before the built-in rules.
 */
#include "core/md_blocks/gfm_parser.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <list>
#include <memory>
#include <memory_resource>

namespace zd::mdblocks {

namespace {

// Memory handed out front to back from blocks that are freed together with the arena.
class NodeArena {
public:
    // Takes the next aligned piece of the current block. At first both pointers are null and the
    // space is 0, so std::align refuses and a block is made. When a request does not fit, the tail
    // of the old block is given up and a new block becomes current.
    void *allocate(std::size_t bytes, std::size_t align) {
        std::size_t space = std::size_t(m_end - m_next);
        void *at = m_next;
        if (!std::align(align, bytes, at, space)) {
            // The extra `align` bytes leave room for padding, so the second std::align cannot
            // fail. A request of 40000 bytes aligned to 8 is larger than a usual block and gets
            // one of 40008 bytes.
            const std::size_t size = std::max(blockBytes, bytes + align);
            m_blocks.emplace_back(new std::byte[size]);
            m_next = m_blocks.back().get();
            m_end = m_next + size;
            space = size;
            at = m_next;
            std::align(align, bytes, at, space);
        }
        m_next = static_cast<std::byte *>(at) + bytes;
        return at;
    }

private:
    static constexpr std::size_t blockBytes = 32768;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte *m_next = nullptr;
    std::byte *m_end = nullptr;
};

// Each node's control block keeps the arena alive, so nodes may outlive the parse.
template <class T> struct NodeArenaAllocator {
    using value_type = T;
    // allocate_shared keeps a copy of the allocator beside the node. One node held for long
    // therefore keeps all the memory of its arena, not just its own part.
    std::shared_ptr<NodeArena> arena;

    explicit NodeArenaAllocator(std::shared_ptr<NodeArena> a) : arena(std::move(a)) {}
    template <class U> NodeArenaAllocator(const NodeArenaAllocator<U> &other) : arena(other.arena) {}
    T *allocate(std::size_t n) { return static_cast<T *>(arena->allocate(n * sizeof(T), alignof(T))); }
    // Single nodes give nothing back: their destructors run, but the bytes stay taken until the
    // last owner of the arena lets go.
    void deallocate(T *, std::size_t) noexcept {}
    template <class U> bool operator==(const NodeArenaAllocator<U> &other) const { return arena == other.arena; }
};

// Null outside a NodeArenaScope. Being per thread, it lets parses on different threads fill their
// own arenas without a lock.
thread_local std::shared_ptr<NodeArena> t_nodeArena;

} // namespace

// Inside a scope the node and its control block lie together in the arena; outside one they come
// from the heap. Callers treat both kinds alike, so a node may also be made when no parse is
// running.
MdNodePtr MdNode::make() {
    if (t_nodeArena)
        return std::allocate_shared<MdNode>(NodeArenaAllocator<MdNode>(t_nodeArena));
    return std::make_shared<MdNode>();
}

// Scopes may nest: one opened while an arena is set just uses that arena and leaves it in place at
// its end. Only the scope that found none creates it and later takes it away.
NodeArenaScope::NodeArenaScope() : m_outermost(!t_nodeArena) {
    if (m_outermost)
        t_nodeArena = std::make_shared<NodeArena>();
}

// Drops the thread's own reference only. Nodes made meanwhile hold theirs, so a returned tree
// stays valid, while later nodes no longer land in this arena.
NodeArenaScope::~NodeArenaScope() {
    if (m_outermost)
        t_nodeArena.reset();
}

// Gathers text with a stack of its own instead of recursion, so a deep tree costs no call stack.
// The text comes out as the nodes store it, which for text made through escapeHtml means still
// escaped. Elements without children, such as "br", add nothing.
QString MdNode::textContent() const {
    // Through elements of one child each, the text is the innermost node's: shared, not built.
    const MdNode *top = this;
    while (top->isElement() && top->children.size() == 1)
        top = top->children.front().get();
    if (top->isText())
        return top->text;
    if (top->children.empty())
        return {};
    QString out;
    std::vector<const MdNode *> stack{top};
    while (!stack.empty()) {
        const MdNode *n = stack.back();
        stack.pop_back();
        if (n->isText()) {
            out += n->text;
            continue;
        }
        // Children go on the stack last first, so that the first is taken next and reading order
        // is kept. For "a", an "em" holding "b", then "c", the pushes are c, em, a and the result
        // is "abc".
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

// Escaping is not idempotent: "<" gives "&lt;", and a second pass would give "&amp;lt;". Text must
// therefore pass through here once on its way into a node. Single quotes stay as they are.
QString escapeHtml(const QString &s) {
    qsizetype i = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'&' || c == u'<' || c == u'>' || c == u'"')
            break;
    }
    // Nothing to replace, which is the usual case: the given string is returned and shares its
    // data instead of being built again.
    if (i == s.size())
        return s;
    QString out;
    out.reserve(s.size() + 16);
    out += QStringView(s).left(i);
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else if (c == u'"')
            out += u"&quot;";
        else
            out += c;
    }
    return out;
}

// Definitions and lookups both go through this, so that "  Foo\n BAR " and "foo bar" meet under
// one key: the ends are trimmed, inner white space becomes one space and case is folded.
QString normalizeLabel(const QString &label) {
    return label.simplified().toCaseFolded();
}

namespace {

bool isAsciiPunct(QChar c) {
    const ushort u = c.unicode();
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}
bool isAsciiAlnum(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
// An empty string counts as blank. A line feed does not, which suits the callers: block lines have
// been split at line feeds, and code spans have theirs turned into spaces before they ask.
bool isBlank(QStringView s) {
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\f' && c != u'\v')
            return false;
    return true;
}

// The first character that is not a space or tab, or U+0000.
QChar leadChar(QStringView s) {
    for (QChar c : s)
        if (c != u' ' && c != u'\t')
            return c;
    return QChar(0);
}
bool isHrLead(QChar c) {
    return c == u'-' || c == u'*' || c == u'_';
}
bool isListLead(QChar c) {
    return c == u'-' || c == u'+' || c == u'*' || (c >= u'0' && c <= u'9');
}
// Spares Qt the UTF-16 check on each match. With this option the result for a string holding an
// unpaired surrogate is undefined, so the option relies on GfmParser::parse having replaced those
// first.
constexpr auto kNoCheck = QRegularExpression::DontCheckSubjectStringMatchOption;
// A failed match to stand for lines a pattern need not run on; copies share it, where a new
// empty match would allocate.
const QRegularExpressionMatch &noMatch() {
    static const QRegularExpressionMatch none;
    return none;
}
QRegularExpressionMatch matchLine(const QRegularExpression &re, const QString &line) {
    return re.match(line, 0, QRegularExpression::NormalMatch, kNoCheck);
}
bool isAtx(const QString &l) {
    return leadChar(l) == u'#' && readAtxHeading(l).has_value();
}
// Where `$` of a line pattern can match: the end, or before a newline that ends the text.
qsizetype lineEnd(QStringView l) {
    return !l.isEmpty() && l.back() == u'\n' ? l.size() - 1 : l.size();
}
// Up to three leading spaces (not tabs), as ` {0,3}` at a line pattern's start takes them.
qsizetype leadingSpaces(QStringView l) {
    qsizetype i = 0;
    while (i < l.size() && i < 3 && l[i] == u' ')
        ++i;
    return i;
}
// A thematic break: up to three spaces, then three or more of one of "*", "-", "_" with only
// spaces and tabs among and after them. Read by hand rather than by a pattern: lines of list
// items start so, and each line is asked several times.
bool isHrLine(const QString &l) {
    // After at most three spaces the next character must be a mark, so a fourth space or a tab
    // already fails here. "- - -" counts three marks and passes; "- - a" fails at the letter and
    // "**" has too few.
    const qsizetype start = leadingSpaces(l);
    if (start == l.size() || !isHrLead(l[start]))
        return false;
    const QChar mark = l[start];
    const qsizetype end = lineEnd(l);
    int marks = 0;
    for (qsizetype i = start; i < end; ++i) {
        if (l[i] == mark)
            ++marks;
        else if (l[i] != u' ' && l[i] != u'\t')
            return false;
    }
    return marks >= 3;
}

// Leading spaces, tabs counted to the next multiple of 4.
int indentOf(QStringView s, qsizetype *textStart = nullptr) {
    int col = 0;
    qsizetype i = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == u' ')
            ++col;
        else if (s[i] == u'\t')
            col += 4 - col % 4;
        else
            break;
    }
    // An index in characters, where the result is in columns: for "\tx" the function returns 4 and
    // sets this to 1. Use the index to look at the text and the columns to compare indentation.
    if (textStart)
        *textStart = i;
    return col;
}
// The line with `n` columns of indentation removed (tabs expanded as needed).
QString stripIndent(const QString &s, int n) {
    int col = 0;
    qsizetype i = 0;
    while (i < s.size() && col < n) {
        if (s[i] == u' ') {
            ++col;
            ++i;
        } else if (s[i] == u'\t') {
            const int w = 4 - col % 4;
            // The tab reaches past the wanted column, so its remaining width is put back as
            // spaces. Taking 1 column from "\tx" leaves three spaces and "x", which keeps the text
            // in its column.
            if (col + w > n)
                return QString(col + w - n, u' ') + s.mid(i + 1);
            col += w;
            ++i;
        } else
            break;
    }
    // A line with less indentation than asked loses only what it has; text is never cut.
    return s.mid(i);
}

const QRegularExpression &setextRe() {
    static const QRegularExpression re(QStringLiteral("^ {0,3}(=+|-+)[ \\t]*$"));
    return re;
}
const QRegularExpression &htmlBlockRe() {
    static const QRegularExpression re(QStringLiteral("^ {0,3}(?:<!--|<[?!]|</?([A-Za-z][A-Za-z0-9-]*)(?=[\\s/>]|$))"));
    return re;
}
// A definition must fit on one line. Group 1 is the label, 2 the destination, perhaps still in
// "<>", and 3 the title with its quotes or parentheses; parseLines takes these wrappers off. The
// label is limited to 999 units, an escaped pair counting as one.
const QRegularExpression &refDefRe() {
    static const QRegularExpression re(QStringLiteral(
        "^ {0,3}\\[((?:[^\\]\\\\\\[]|\\\\.){1,999})\\]:[ \\t]*(<[^>\\n]*>|\\S+)(?:[ \\t]+(\"[^\"]*\"|'[^']*'|\\([^)]*\\)))?[ \\t]*$"));
    return re;
}
// The label may hold neither white space nor "]". Group 2 is the first line of the note and may be
// empty.
const QRegularExpression &footnoteDefRe() {
    static const QRegularExpression re(QStringLiteral("^ {0,3}\\[\\^([^\\]\\s]+)\\]:[ \\t]?(.*)$"));
    return re;
}
// One dash per cell is enough and the outer bars are optional, so a lone "---" matches too.
// isTableStart rules that out by asking for a "|" in the line above and for equal cell counts.
const QRegularExpression &tableDelimRe() {
    static const QRegularExpression re(QStringLiteral("^ {0,3}\\|?[ \\t]*:?-+:?[ \\t]*(?:\\|[ \\t]*:?-+:?[ \\t]*)*\\|?[ \\t]*$"));
    return re;
}

// Decides only whether a tag may break into a running paragraph. "<div" does; "<span" does not,
// though parseLines lets either begin an HTML block where no paragraph is open.
bool isBlockHtmlTag(const QString &tag) {
    static const QStringList tags = {
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"), QStringLiteral("base"),
        QStringLiteral("basefont"), QStringLiteral("blockquote"), QStringLiteral("body"), QStringLiteral("caption"),
        QStringLiteral("center"), QStringLiteral("col"), QStringLiteral("colgroup"), QStringLiteral("dd"),
        QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("dir"), QStringLiteral("div"),
        QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("fieldset"), QStringLiteral("figcaption"),
        QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("form"), QStringLiteral("frame"),
        QStringLiteral("frameset"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("head"),
        QStringLiteral("header"), QStringLiteral("hr"), QStringLiteral("html"), QStringLiteral("iframe"),
        QStringLiteral("legend"), QStringLiteral("li"), QStringLiteral("link"), QStringLiteral("main"),
        QStringLiteral("menu"), QStringLiteral("menuitem"), QStringLiteral("nav"), QStringLiteral("noframes"),
        QStringLiteral("ol"), QStringLiteral("optgroup"), QStringLiteral("option"), QStringLiteral("p"),
        QStringLiteral("param"), QStringLiteral("pre"), QStringLiteral("script"), QStringLiteral("section"),
        QStringLiteral("source"), QStringLiteral("style"), QStringLiteral("summary"), QStringLiteral("table"),
        QStringLiteral("tbody"), QStringLiteral("td"), QStringLiteral("textarea"), QStringLiteral("tfoot"),
        QStringLiteral("th"), QStringLiteral("thead"), QStringLiteral("title"), QStringLiteral("tr"),
        QStringLiteral("track"), QStringLiteral("ul")};
    return tags.contains(tag.toLower());
}

// For "  12) ab" the marker starts at 2 and ends at 5, giving number 12 and bullet ")". One space
// follows, so contentIndent is 2 + 3 + 1 = 6 and contentStart is 6, the "a". Later lines indented
// by at least contentIndent belong to the item.
std::optional<ListMarker> listMarker(const QString &line) {
    if (!isListLead(leadChar(line)))
        return std::nullopt;
    // Up to three spaces, a bullet or one to nine digits and "." or ")", then a space, a tab
    // or the end; read by hand, as every line of a list asks.
    const qsizetype markStart = leadingSpaces(line);
    qsizetype markEnd = markStart;
    if (markEnd < line.size() && (line[markEnd] == u'-' || line[markEnd] == u'+' || line[markEnd] == u'*')) {
        ++markEnd;
    } else {
        // Nine digits at most keep toInt within a 32-bit int. With a tenth digit the loop stops in
        // front of it, the test for "." or ")" fails and the line is no marker.
        while (markEnd < line.size() && markEnd - markStart < 9 && line[markEnd] >= u'0' && line[markEnd] <= u'9')
            ++markEnd;
        if (markEnd == markStart || markEnd == line.size() || (line[markEnd] != u'.' && line[markEnd] != u')'))
            return std::nullopt;
        ++markEnd;
    }
    // "-x" or "1.5" is text: the marker must be followed by a blank or the end of the line.
    if (markEnd != lineEnd(line) && line[markEnd] != u' ' && line[markEnd] != u'\t')
        return std::nullopt;
    ListMarker lm;
    const QStringView mark = QStringView(line).sliced(markStart, markEnd - markStart);
    lm.ordered = mark[0].isDigit();
    lm.bullet = mark.back();
    if (lm.ordered)
        lm.number = mark.first(mark.size() - 1).toInt();
    const int before = int(markStart) + int(mark.size());
    const QString rest = line.mid(markEnd);
    lm.emptyAfter = isBlank(rest);
    qsizetype ts = 0;
    const int spaces = indentOf(rest, &ts);
    // With more than four columns after the marker, only one belongs to it and the rest stays as
    // indentation of the content. "-", six spaces and "x" give contentIndent 2, and the five
    // spaces left make the item's text indented code. std::min keeps the start inside a line that
    // is only "-".
    if (lm.emptyAfter || spaces > 4) {
        lm.contentIndent = before + 1;
        lm.contentStart = std::min(line.size(), markEnd + 1);
    } else {
        lm.contentIndent = before + spaces;
        lm.contentStart = markEnd + ts;
    }
    return lm;
}

// A backtick in the info part means that the line is not a fence: "```a```" is an inline code
// span. A "~~~" fence has no such clash, so its info part may hold backticks.
bool isFenceStart(const QString &line) {
    const QChar lead = leadChar(line);
    if (lead != u'`' && lead != u'~')
        return false;
    const auto f = readFenceOpen(line);
    return f && !(f->mark == u'`' && QStringView(line).sliced(f->infoStart, f->infoLength).contains(u'`'));
}

// Splits a table row at its bars after dropping one outer bar on either side. "| a | b\\|c |"
// loses its outer bars and gives "a" and "b|c"; the last bar is kept if a backslash stands before
// it. A row without bars is one cell, so the result is never empty.
QStringList splitRow(const QString &line) {
    QStringView s = QStringView(line).trimmed();
    if (s.startsWith(u'|'))
        s = s.sliced(1);
    if (s.endsWith(u'|') && !s.endsWith(u"\\|"))
        s.chop(1);
    // A cell is its slice of the row, trimmed; only one with an escaped "|" is built anew.
    QStringList cells;
    qsizetype cellStart = 0;
    bool escaped = false;
    auto finishCell = [&](qsizetype cellEnd) {
        const QStringView cell = s.sliced(cellStart, cellEnd - cellStart);
        if (!escaped) {
            cells << cell.trimmed().toString();
            return;
        }
        QString built;
        built.reserve(cell.size());
        for (qsizetype i = 0; i < cell.size(); ++i) {
            if (cell[i] == u'\\' && i + 1 < cell.size() && cell[i + 1] == u'|') {
                built += u'|';
                ++i;
            } else
                built += cell[i];
        }
        cells << built.trimmed();
    };
    bool inCode = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // Both characters are stepped over, so an escaped bar does not split. The flag sends the
        // cell through the slower copy that drops the backslash, and is cleared for the next cell.
        if (c == u'\\' && i + 1 < s.size() && s[i + 1] == u'|') {
            escaped = true;
            ++i;
        } else if (c == u'`') {
            // Bars between two backticks belong to code: "`a|b`" stays in one cell.
            inCode = !inCode;
        } else if (c == u'|' && !inCode) {
            finishCell(i);
            cellStart = i + 1;
            escaped = false;
        }
    }
    finishCell(s.size());
    return cells;
}

// The tests for "|" and "-" are cheap and keep the pattern from running on ordinary text. The rows
// must agree in their number of cells: "a | b" over "---|---" is a table, over "---" it is not.
// `next` is null at the last line. parseLines relies on the equal counts when it pairs cells with
// alignments.
bool isTableStart(const QString &line, const QString *next) {
    if (!next || !line.contains(u'|') || !next->contains(u'-') || !matchLine(tableDelimRe(), *next).hasMatch())
        return false;
    if (indentOf(line) >= 4)
        return false;
    return splitRow(line).size() == splitRow(*next).size();
}

} // namespace

std::optional<ListMarker> readListMarker(const QString &line) {
    return listMarker(line);
}
// Gives the index after the box and its blanks, or -1. "[x] do" gives 4, "[ ]" alone gives 3, and
// "[x](u)" gives -1, so a link whose text is "x" is left alone.
qsizetype taskBoxEnd(const QString &line) {
    if (line.size() < 3 || line[0] != u'[' || (line[1] != u' ' && line[1] != u'x' && line[1] != u'X') || line[2] != u']')
        return -1;
    qsizetype end = 3;
    while (end < line.size() && (line[end] == u' ' || line[end] == u'\t'))
        ++end;
    if (end > 3)
        return end;
    // No blank after the box: it must end the line ("$", also before a last line feed).
    return end == lineEnd(line) ? end : -1;
}
// Reads the opening without judging the info part, which isFenceStart does. For "  ```cpp" the
// indent is 2, the length 3, infoStart 5 and infoLength 3; the offsets count from the start of the
// given line.
std::optional<FenceOpen> readFenceOpen(const QString &line) {
    const QStringView s = QStringView(line).left(lineEnd(line));
    if (s.contains(u'\n'))
        return std::nullopt;
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    if (i > 3 || i == s.size() || (s[i] != u'`' && s[i] != u'~'))
        return std::nullopt;
    FenceOpen f;
    f.indent = int(i);
    f.mark = s[i];
    qsizetype end = i;
    while (end < s.size() && s[end] == f.mark)
        ++end;
    f.length = end - i;
    if (f.length < 3)
        return std::nullopt;
    f.infoStart = end;
    f.infoLength = s.size() - end;
    return f;
}
// "## a b ##" has level 2 and the text "a b". "#tag" fails because a blank must follow the marks,
// and so does a line with seven "#". "##" alone is a heading without text.
std::optional<AtxHeading> readAtxHeading(const QString &line) {
    // As ^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$ reads it, by hand: every
    // heading asks.
    const QStringView s = QStringView(line).left(lineEnd(line));
    if (s.contains(u'\n'))
        return std::nullopt;
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    if (i > 3)
        return std::nullopt;
    const qsizetype hashes = i;
    while (i < s.size() && s[i] == u'#')
        ++i;
    const qsizetype level = i - hashes;
    if (level < 1 || level > 6)
        return std::nullopt;
    AtxHeading h;
    h.level = int(level);
    h.textStart = i;
    if (i == s.size())
        return h;
    if (!blank(s[i]))
        return std::nullopt;
    while (i < s.size() && blank(s[i]))
        ++i;
    // The text runs to the last character that is not a blank, less a closing run of "#"s
    // with the blanks before it.
    qsizetype end = s.size();
    while (end > i && blank(s[end - 1]))
        --end;
    qsizetype closing = end;
    while (closing > i && s[closing - 1] == u'#')
        --closing;
    // The last run of "#" is dropped only if a blank stands before it and text before that: "# a
    // #" has the text "a", while "# C#" keeps "C#".
    if (closing < end && closing > i && blank(s[closing - 1])) {
        end = closing;
        while (end > i && blank(s[end - 1]))
            --end;
    }
    h.textStart = i;
    h.textLength = end - i;
    return h;
}
bool isThematicBreakLine(const QString &line) {
    return isHrLine(line);
}

// --- block parsing -------------------------------------------------------------------------

BlockParser::BlockParser(GfmParser &owner, QStringList lines, int depth)
    : m_owner(owner), m_lines(std::move(lines)), m_depth(depth) {
    // Each quote or list item is parsed by a child one level deeper, so this check bounds the
    // recursion of parseLines. The exception leaves all levels at once and ends the whole parse;
    // convertInner catches it and keeps the text as plain paragraphs.
    if (depth > GfmParser::maxContainerDepth)
        throw MarkdownParseError("containers nested deeper than " + std::to_string(GfmParser::maxContainerDepth) + " levels");
}

namespace {

// These rules serve lazy continuation lines in quotes and lists, and the ends of footnotes, tables
// and paragraphs. A block kind added to parseLines that should cut a paragraph short needs its
// test here as well.
struct Builtins {
    // Whether a line starts a block that ends a paragraph.
    static bool interruptsParagraph(const BlockParser &p, const QString &line) {
        if (isBlank(line))
            return true;
        if (isAtx(line) || isHrLine(line) || isFenceStart(line))
            return true;
        qsizetype ts = 0;
        const int ind = indentOf(line, &ts);
        if (ind < 4 && ts < line.size() && line[ts] == u'>')
            return true;
        if (ind < 4) {
            const auto hm = leadChar(line) == u'<' ? matchLine(htmlBlockRe(), line) : noMatch();
            // Comments, "<!" and "<?" end a paragraph, tags only if they are block-level. A line
            // that begins with an inline tag such as "<b>" therefore stays in its paragraph.
            if (hm.hasMatch() && (hm.captured(1).isEmpty() || isBlockHtmlTag(hm.captured(1))))
                return true;
            // Only an item with text, and a numbered one only if its number is 1, may cut into a
            // paragraph. This keeps a wrapped sentence whose next line begins with "1986. " from
            // turning into a list.
            if (const auto lm = listMarker(line); lm && !lm->emptyAfter && (!lm->ordered || lm->number == 1))
                return true;
        }
        // canParse looks at the parser's own position, not at `line`. The answer is right only if
        // `line` is the current line of `p`, as it is for the callers here.
        for (const auto &s : p.owner().blockSyntaxes())
            if (s->canParse(p))
                return true;
        return false;
    }
};

} // namespace

// Each round takes one block off the front of the lines, and the order of the tests decides
// between readings of the same line. Every built-in branch consumes at least one line, which is
// what makes the loop end.
MdNodes BlockParser::parseLines() {
    MdNodes out;
    GfmParser &g = m_owner;
    while (!atEnd()) {
        bool handled = false;
        // The first custom syntax that accepts the line wins. Its parse must move the position
        // forward, or the same line would be offered to it again without end. A null result means
        // that the lines were used up without a node.
        for (const auto &s : g.blockSyntaxes()) {
            if (s->canParse(*this)) {
                if (auto n = s->parse(*this))
                    out.push_back(std::move(n));
                handled = true;
                break;
            }
        }
        if (handled)
            continue;
        // Kept as a copy, since the branches below still read it after they have moved on.
        const QString line = current();
        if (isBlank(line)) {
            advance();
            continue;
        }
        qsizetype ts = 0;
        const int ind = indentOf(line, &ts);
        // Indented code.
        if (ind >= 4) {
            // Indented code can begin only where no paragraph is open, because a paragraph takes
            // in deeply indented lines as continuation. Blank lines between code lines are kept as
            // empty ones; those at the end are dropped. Two indented lines "a" and "b" with a
            // blank one between give "a\n\nb\n".
            QStringList code;
            while (!atEnd() && (isBlank(current()) || indentOf(current()) >= 4)) {
                code << (isBlank(current()) ? stripIndent(current(), 4).trimmed() : stripIndent(current(), 4));
                advance();
            }
            while (!code.isEmpty() && isBlank(code.back()))
                code.removeLast();
            auto pre = MdNode::makeElement(QStringLiteral("pre"));
            pre->append(MdNode::makeElementWithText(QStringLiteral("code"), escapeHtml(code.join(u'\n') + u'\n')));
            out.push_back(pre);
            continue;
        }
        // ATX heading.
        if (const auto m = leadChar(line) == u'#' ? readAtxHeading(line) : std::nullopt) {
            static const QString tags[] = {QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                           QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6")};
            auto h = MdNode::makeElement(tags[m->level - 1]);
            h->hasChildren = true;
            // Only queued here: parse() fills the element after all lines are read, so the heading
            // may use a reference defined below it.
            g.deferInline(h, line.mid(m->textStart, m->textLength));
            out.push_back(h);
            advance();
            continue;
        }
        // Fenced code.
        if (isFenceStart(line)) {
            // The dereference is sound because isFenceStart has just read the same line with
            // success.
            const FenceOpen f = *readFenceOpen(line);
            const int fenceIndent = f.indent;
            const QStringView info = QStringView(line).sliced(f.infoStart, f.infoLength).trimmed();
            advance();
            QStringList code;
            while (!atEnd()) {
                const QString &l = current();
                qsizetype lts = 0;
                const int li = indentOf(l, &lts);
                // The closing fence needs the same mark, at least as many of them and nothing else
                // on the line: "````" ends a "```" block, "```cpp" does not. Without a closing
                // fence the code runs to the end of this parser's lines, that is, of the quote or
                // item it stands in.
                if (li < 4) {
                    const QStringView rest = QStringView(l).mid(lts);
                    qsizetype n = 0;
                    while (n < rest.size() && rest[n] == f.mark)
                        ++n;
                    if (n >= f.length && isBlank(rest.mid(n))) {
                        advance();
                        break;
                    }
                }
                // Code loses at most the indentation of its opening fence, so that a fence moved
                // right by two spaces does not shift its code, while deeper indentation stays.
                code << stripIndent(l, fenceIndent);
                advance();
            }
            auto pre = MdNode::makeElement(QStringLiteral("pre"));
            auto codeEl = MdNode::makeElement(QStringLiteral("code"));
            if (!info.isEmpty()) {
                // The first word: up to the first white space as the pattern \s finds it.
                qsizetype word = 0;
                while (word < info.size() && !QStringView(u" \t\n\v\f\r").contains(info[word]))
                    ++word;
                // Only the first word names the language: "cpp title=x" gives the class
                // "language-cpp".
                codeEl->setAttr(QStringLiteral("class"), QStringLiteral("language-") + escapeHtml(info.left(word).toString()));
            }
            // A fence with no lines gives empty text, not a lone line feed.
            codeEl->append(MdNode::makeText(escapeHtml(code.isEmpty() ? QString() : code.join(u'\n') + u'\n')));
            pre->append(codeEl);
            out.push_back(pre);
            continue;
        }
        // Block quote.
        if (ts < line.size() && line[ts] == u'>') {
            QStringList inner;
            bool lastWasText = false;
            while (!atEnd()) {
                const QString &l = current();
                qsizetype lts = 0;
                const int li = indentOf(l, &lts);
                if (li < 4 && lts < l.size() && l[lts] == u'>') {
                    QString rest = l.mid(lts + 1);
                    // One column after ">" belongs to the mark. stripIndent does this in columns,
                    // so that a tab there leaves three spaces and not nothing.
                    if (rest.startsWith(u' ') || rest.startsWith(u'\t'))
                        rest = stripIndent(rest, 1);
                    // Remembers whether a line without ">" may follow as a lazy continuation.
                    // After a blank line or the opening of a fence it may not, since no paragraph
                    // is open then.
                    lastWasText = !isBlank(rest) && !isFenceStart(rest);
                    inner << rest;
                    advance();
                } else if (lastWasText && !Builtins::interruptsParagraph(*this, l)) {
                    inner << l;
                    advance();
                } else
                    break;
            }
            // The child sees the lines without their marks, as a document of its own. It shares
            // the owner, so references, footnotes and queued inline text from inside the quote end
            // up in the common lists.
            BlockParser child(g, inner, m_depth + 1);
            auto bq = MdNode::makeElement(QStringLiteral("blockquote"));
            for (auto &n : child.parseLines())
                bq->append(std::move(n));
            bq->hasChildren = true;
            out.push_back(bq);
            continue;
        }
        // Thematic break.
        if (isHrLine(line)) {
            out.push_back(MdNode::makeElement(QStringLiteral("hr")));
            advance();
            continue;
        }
        // Lists.
        if (const auto first = listMarker(line)) {
            auto list = MdNode::makeElement(first->ordered ? QStringLiteral("ol") : QStringLiteral("ul"));
            if (first->ordered && first->number != 1)
                list->setAttr(QStringLiteral("start"), QString::number(first->number));
            std::vector<QStringList> items;
            bool loose = false;
            bool pendingBlank = false;
            while (!atEnd()) {
                const QString &l = current();
                const auto lm = listMarker(l);
                // A sibling has the same kind and the same bullet or closing character; "-" after
                // "*" starts a new list. It must also start left of the previous item's content.
                // After "- a", whose content is at column 2, " - b" is a sibling, while "  - b" is
                // passed on to the item as a nested list.
                if (lm && lm->ordered == first->ordered && lm->bullet == first->bullet && !isHrLine(l) &&
                    (items.empty() || indentOf(l) < items.back().front().toInt())) {
                    if (pendingBlank && !items.empty())
                        loose = true;
                    pendingBlank = false;
                    const int ci = lm->contentIndent;
                    // While lines are gathered, the first entry of an item is its content column
                    // written as a number and the second its first line of text. So back() is text
                    // even for a new item. The number has to be taken off before the item is
                    // parsed.
                    items.push_back(QStringList{lm->emptyAfter ? QString() : l.mid(lm->contentStart)});
                    items.back().reserve(4);
                    // Remember the indentation of this item in its first entry's place.
                    items.back().prepend(QString::number(ci));
                    advance();
                    continue;
                }
                if (items.empty())
                    break;
                const int ci = items.back().front().toInt();
                if (isBlank(l)) {
                    pendingBlank = true;
                    items.back() << QString();
                    advance();
                    continue;
                }
                // The line reaches the item's content column and belongs to it, whatever it is;
                // the child parser decides. A blank line before it makes the list loose. Blank
                // lines that end the list have no such effect.
                if (indentOf(l) >= ci) {
                    if (pendingBlank)
                        loose = true;
                    pendingBlank = false;
                    items.back() << stripIndent(l, ci);
                    advance();
                    continue;
                }
                // Lazy continuation of a paragraph.
                if (!pendingBlank && !Builtins::interruptsParagraph(*this, l) && !isBlank(items.back().back())) {
                    items.back() << l;
                    advance();
                    continue;
                }
                break;
            }
            for (auto &item : items) {
                // Removes the stored column number; from here on the item holds only text lines.
                // Trailing blank lines go next, so that they do not count in the test for
                // looseness.
                item.removeFirst();
                while (!item.isEmpty() && isBlank(item.back()))
                    item.removeLast();
                // A blank line between blocks of one item makes the list loose.
                for (qsizetype i = 1; i + 1 < item.size(); ++i)
                    if (isBlank(item[i]) && !isBlank(item[i - 1]) && !isBlank(item[i + 1]))
                        loose = true;
            }
            list->children.reserve(std::size_t(items.size()));
            for (auto &item : items) {
                auto li = MdNode::makeElement(QStringLiteral("li"));
                li->hasChildren = true;
                if (!item.isEmpty()) {
                    // "[x] do" gives a checked box and leaves "do" for the child parser. A box
                    // with nothing after it stays as text, which is why the index must lie before
                    // the end of the line.
                    const qsizetype boxEnd = taskBoxEnd(item.front());
                    if (boxEnd >= 0 && boxEnd < item.front().size()) {
                        auto input = MdNode::makeElement(QStringLiteral("input"));
                        input->setAttr(QStringLiteral("type"), QStringLiteral("checkbox"));
                        input->setAttr(QStringLiteral("disabled"), QStringLiteral("true"));
                        if (item.front()[1] != u' ')
                            input->setAttr(QStringLiteral("checked"), QStringLiteral("true"));
                        li->setAttr(QStringLiteral("class"), QStringLiteral("task-list-item"));
                        li->append(input);
                        item.front() = item.front().mid(boxEnd);
                    }
                }
                BlockParser child(g, item, m_depth + 1);
                MdNodes blocks = child.parseLines();
                li->children.reserve(li->children.size() + blocks.size());
                for (auto &n : blocks) {
                    // Looseness is known only after the whole list has been gathered, so the
                    // paragraphs are marked here, not when they are made.
                    if (!loose && n->isElement() && n->tag == QStringLiteral("p"))
                        n->tightParagraph = true;
                    li->append(std::move(n));
                }
                // The item cannot be flattened yet: the inline content of its paragraphs is still
                // in the queue. parse() does it once the queue is empty.
                if (!loose)
                    g.m_tightItems.push_back(li);
                list->append(li);
            }
            list->hasChildren = true;
            out.push_back(list);
            continue;
        }
        // HTML block.
        if (leadChar(line) == u'<' && matchLine(htmlBlockRe(), line).hasMatch()) {
            // The lines become one text node as they stand, with no escaping, unlike the text of
            // other blocks. A blank line ends the block; a comment instead runs through blank
            // lines to the first line with "-->".
            QStringList html;
            const bool comment = line.trimmed().startsWith(QStringLiteral("<!--"));
            while (!atEnd()) {
                const QString &l = current();
                if (!comment && isBlank(l))
                    break;
                html << l;
                advance();
                if (comment && l.contains(QStringLiteral("-->")))
                    break;
            }
            out.push_back(MdNode::makeText(html.join(u'\n')));
            continue;
        }
        // Footnote definition.
        if (const auto fm = leadChar(line) == u'[' ? matchLine(footnoteDefRe(), line) : noMatch(); fm.hasMatch()) {
            // The note goes on until a blank line, the next definition or a line that starts
            // another block. A line indented by four or more columns is taken in even if it would
            // start one.
            QStringList body{fm.captured(2)};
            advance();
            while (!atEnd() && !isBlank(current()) &&
                   (indentOf(current()) >= 4 || !Builtins::interruptsParagraph(*this, current())) &&
                   !(leadChar(current()) == u'[' && matchLine(footnoteDefRe(), current()).hasMatch())) {
                body << current().trimmed();
                advance();
            }
            // Nothing goes into the output here. The text waits under its label, and parse()
            // writes out only the notes that were referred to.
            g.addFootnote(fm.captured(1), body.join(u'\n'));
            continue;
        }
        // Table.
        if (isTableStart(line, peek(1))) {
            const QStringList header = splitRow(line);
            // isTableStart has accepted the pair, so the next line exists and splits into as many
            // cells as the header. That makes `aligns` valid for every column index below.
            const QStringList delims = splitRow(*peek(1));
            QStringList aligns;
            for (const QString &d : delims) {
                const bool l = d.startsWith(u':'), r = d.endsWith(u':');
                aligns << (l && r ? QStringLiteral("center") : r ? QStringLiteral("right") : l ? QStringLiteral("left") : QString());
            }
            advance();
            advance();
            auto table = MdNode::makeElement(QStringLiteral("table"));
            auto makeRow = [&](const QStringList &cells, const QString &cellTag) {
                auto tr = MdNode::makeElement(QStringLiteral("tr"));
                // Every row gets the width of the header. Under a header of two columns the row
                // "1|2|3" loses its "3", and the row "x" gets an empty second cell.
                for (qsizetype c = 0; c < header.size(); ++c) {
                    auto cell = MdNode::makeElement(cellTag);
                    cell->hasChildren = true;
                    if (!aligns[c].isEmpty())
                        cell->setAttr(QStringLiteral("align"), aligns[c]);
                    g.deferInline(cell, c < cells.size() ? cells[c] : QString());
                    tr->append(cell);
                }
                return tr;
            };
            auto thead = MdNode::makeElement(QStringLiteral("thead"));
            thead->append(makeRow(header, QStringLiteral("th")));
            table->append(thead);
            auto tbody = MdNode::makeElement(QStringLiteral("tbody"));
            // A line needs no bar to count as a row; only a blank line or the start of another
            // block ends the table.
            while (!atEnd() && !isBlank(current()) && !Builtins::interruptsParagraph(*this, current())) {
                tbody->append(makeRow(splitRow(current()), QStringLiteral("td")));
                advance();
            }
            // A table with a header alone gets no empty "tbody".
            if (tbody->hasChildren)
                table->append(tbody);
            out.push_back(table);
            continue;
        }
        // Paragraph, with link reference definitions at its start and a setext underline.
        QStringList para;
        // The first line is taken without a test: the branches above have all refused it, and
        // taking it guarantees progress. The tests for an end apply from the second line on.
        while (!atEnd()) {
            const QString &l = current();
            if (!para.isEmpty()) {
                if ((leadChar(l) == u'=' || leadChar(l) == u'-') && matchLine(setextRe(), l).hasMatch() && indentOf(l) < 4)
                    break;
                // A table may follow directly on paragraph text, so each line is also tried as a
                // header with the one after it.
                if (isTableStart(l, peek(1)))
                    break;
                // A line indented by four or more columns stays in the paragraph and does not
                // become code.
                if (indentOf(l) < 4 && Builtins::interruptsParagraph(*this, l))
                    break;
            }
            para << l.trimmed();
            advance();
        }
        // Definitions count only in front of the text, one per line; the first line that is not
        // one stops the search. A label starting with "^" is left out, as it belongs to footnotes.
        while (!para.isEmpty()) {
            if (leadChar(para.front()) != u'[')
                break;
            const auto rm = matchLine(refDefRe(), para.front());
            if (!rm.hasMatch() || rm.captured(1).startsWith(u'^'))
                break;
            QString dest = rm.captured(2);
            if (dest.startsWith(u'<') && dest.endsWith(u'>'))
                dest = dest.mid(1, dest.size() - 2);
            QString title = rm.captured(3);
            if (title.size() >= 2)
                title = title.mid(1, title.size() - 2);
            g.addReference(rm.captured(1), LinkReference{dest, title});
            para.removeFirst();
        }
        // The paragraph held nothing but definitions, so it makes no node. A line that looks like
        // an underline has no text to underline then and is read afresh in the next round.
        if (para.isEmpty())
            continue;
        // Below paragraph text "---" is an underline and not a thematic break. This place settles
        // it, since the loop above stops in front of such a line without consuming it.
        if (!atEnd() && (leadChar(current()) == u'=' || leadChar(current()) == u'-') &&
            matchLine(setextRe(), current()).hasMatch() && indentOf(current()) < 4) {
            const QChar c = current().trimmed()[0];
            auto h = MdNode::makeElement(c == u'=' ? QStringLiteral("h1") : QStringLiteral("h2"));
            h->hasChildren = true;
            g.deferInline(h, para.join(u'\n'));
            out.push_back(h);
            advance();
            continue;
        }
        auto p = MdNode::makeElement(QStringLiteral("p"));
        p->hasChildren = true;
        g.deferInline(p, para.join(u'\n'));
        out.push_back(p);
    }
    return out;
}

// --- inline parsing ------------------------------------------------------------------------

struct InlineParser::Impl {
    // All three containers draw on the scratch memory of the parser's owner. They have to be
    // destroyed before that memory is released, which parseInline sees to.
    explicit Impl(std::pmr::memory_resource *scratch) : nodes(scratch), delims(scratch), brackets(scratch) {}
    using NodeList = std::pmr::list<MdNodePtr>;
    // A run of marks that may open or close emphasis. The iterator stays valid while other nodes
    // come and go because the nodes are in a linked list; a vector would break it. `count` falls
    // as marks are used, while `origCount` keeps the length for the rule of three.
    struct Delim {
        NodeList::iterator node;
        QChar ch;
        int count = 0;
        int origCount = 0;
        bool canOpen = false;
        bool canClose = false;
        qint64 seq = 0;
    };
    // An opening "[" or "![" waiting for its "]". `sourceAfter` allows the text between the
    // brackets to be read from the source again, to serve as a reference label.
    struct Bracket {
        NodeList::iterator node;
        qsizetype sourceAfter = 0; // source offset after the "[" or "!["
        bool image = false;
        bool active = true;
        qint64 delimSeq = 0; // delimiters with a larger sequence number are inside
    };
    NodeList nodes;
    std::pmr::list<Delim> delims;
    std::pmr::vector<Bracket> brackets;
    // Runs and brackets draw from one counter, so comparing numbers tells which of them came
    // later. It starts at 1, so that a bottom of 0 lies below them all.
    qint64 nextSeq = 1;

    static int depthOf(const MdNodePtr &n) { return n->isElement() ? n->depth + 1 : 0; }

    // Moves the nodes strictly between `from` and `to` into `el`.
    static void wrapRange(NodeList &nodes, NodeList::iterator from, NodeList::iterator to, const MdNodePtr &el) {
        // The two end nodes stay in the list; the callers shorten or remove them. For the nodes
        // "[", "a", "b" and the end of the list, the element receives "a" and "b", and "[" is
        // left.
        auto it = std::next(from);
        el->hasChildren = true;
        el->children.reserve(el->children.size() + std::size_t(std::distance(it, to)));
        while (it != to) {
            el->append(*it);
            it = nodes.erase(it);
        }
    }
    static int rangeDepth(NodeList::iterator from, NodeList::iterator to) {
        int d = 0;
        for (auto it = std::next(from); it != to; ++it)
            d = std::max(d, depthOf(*it));
        return d;
    }

    // Pairs the runs whose number is above `bottomSeq`: for each closer it looks back for the
    // nearest fitting opener and wraps what lies between. A closing link calls it with the number
    // of its bracket, so that only its content is touched; the end of the text calls it with 0.
    // Afterwards the runs above the bottom are gone from the list, and marks not used stay as
    // plain text nodes.
    void processEmphasis(qint64 bottomSeq) {
        // Per character and closer length mod 3 (and whether the closer can open): the lowest
        // opener sequence worth searching.
        std::array<qint64, 18> openersBottom;
        // These limits stop a long row of unmatched closers from searching back over the same runs
        // again and again.
        openersBottom.fill(bottomSeq);
        auto slot = [](QChar ch, const Delim &d) {
            const int c = ch == u'*' ? 0 : ch == u'_' ? 1 : 2;
            // Three characters, two kinds and three remainders make 18 slots. A "*" closer of
            // length 2 that can also open gets 0 + 3 + 2 = 5; the highest is 2 * 6 + 3 + 2 = 17.
            return c * 6 + (d.canOpen ? 3 : 0) + d.origCount % 3;
        };
        auto cur = delims.begin();
        while (cur != delims.end() && cur->seq <= bottomSeq)
            ++cur;
        while (cur != delims.end()) {
            if (!cur->canClose) {
                ++cur;
                continue;
            }
            const int s = slot(cur->ch, *cur);
            auto opener = delims.end();
            bool oddMatch = false;
            if (cur != delims.begin()) {
                auto o = std::prev(cur);
                while (true) {
                    if (o->seq <= openersBottom[s])
                        break;
                    if (o->ch == cur->ch && o->canOpen && o->count > 0) {
                        // Strikethrough pairs only runs of equal length and uses them up whole:
                        // "~~a~" stays text.
                        if (cur->ch == u'~') {
                            if (o->count == cur->count) {
                                opener = o;
                                break;
                            }
                        } else {
                            // If one of the runs can both open and close, their lengths must not
                            // add up to a multiple of 3 unless both are multiples. In "*foo**bar*"
                            // the "**" cannot pair with either "*", as 1 + 2 = 3, so the outer two
                            // pair and "**" stays text inside the "em".
                            oddMatch = (cur->canOpen || o->canClose) && (o->origCount + cur->origCount) % 3 == 0 &&
                                       !(o->origCount % 3 == 0 && cur->origCount % 3 == 0);
                            if (!oddMatch) {
                                opener = o;
                                break;
                            }
                        }
                    }
                    if (o == delims.begin())
                        break;
                    --o;
                }
            }
            if (opener != delims.end()) {
                // Two marks make "strong", one makes "em". In "***a***" the first round uses two
                // from either side; one is left on each, and the same closer is tried again and
                // wraps the "strong" in an "em".
                const int use = cur->ch == u'~' ? cur->count : (opener->count >= 2 && cur->count >= 2 ? 2 : 1);
                // Nesting would exceed the limit, so the marks stay as text. Raising the bottom
                // keeps later closers of this slot from searching the same stretch. A run before
                // `cur` exists, since an opener was found.
                if (rangeDepth(opener->node, cur->node) + 1 > GfmParser::maxInlineDepth) {
                    openersBottom[s] = std::prev(cur)->seq;
                    ++cur;
                    continue;
                }
                const QString tag = cur->ch == u'~' ? QStringLiteral("del") : use == 2 ? QStringLiteral("strong") : QStringLiteral("em");
                auto el = MdNode::makeElement(tag);
                // The new element goes in directly before the closer, the place of the nodes that
                // it took in. The nodes of both runs must still be in the list here, as they mark
                // the range.
                wrapRange(nodes, opener->node, cur->node, el);
                nodes.insert(cur->node, el);
                opener->count -= use;
                cur->count -= use;
                // A delimiter used up goes below; only one with some left keeps its text.
                if (opener->count > 0)
                    (*opener->node)->text.chop(use);
                if (cur->count > 0)
                    (*cur->node)->text.remove(0, use);
                // Delimiters between the two are inside the new element now.
                delims.erase(std::next(opener), cur);
                if (opener->count == 0) {
                    nodes.erase(opener->node);
                    delims.erase(opener);
                }
                if (cur->count == 0) {
                    nodes.erase(cur->node);
                    cur = delims.erase(cur);
                }
            } else {
                // No opener fits, so a later closer of the same slot need not look beyond this
                // point.
                openersBottom[s] = cur == delims.begin() ? bottomSeq : std::prev(cur)->seq;
                // A run that cannot open is of no further use once it has failed to close. Only
                // the list entry goes; its text node stays. A run that can open is kept for
                // closers to come.
                if (!cur->canOpen)
                    cur = delims.erase(cur);
                else
                    ++cur;
            }
        }
        // Remove the delimiters above the bottom.
        for (auto it = delims.begin(); it != delims.end();)
            it = it->seq > bottomSeq ? delims.erase(it) : std::next(it);
    }
};

// The working state lies in the owner's scratch memory, so an InlineParser must be gone before
// that memory is released.
InlineParser::InlineParser(const GfmParser &owner, QString source)
    : m_owner(owner), m_src(std::move(source)),
      m_impl(std::allocate_shared<Impl>(std::pmr::polymorphic_allocator<Impl>(&owner.m_inlineScratch), &owner.m_inlineScratch)) {
    static thread_local quint64 serials = 0;
    m_serial = ++serials;
}

// Lets a node be added without breaking the rule parse() keeps: the source from m_textStart to
// m_pos is text not yet made into a node. That text goes first, then the node; then both positions
// move behind the `consumed` characters.
void InlineParser::addNode(MdNodePtr node, qsizetype consumed) {
    if (m_pos > m_textStart)
        m_impl->nodes.push_back(MdNode::makeText(escapeHtml(m_src.mid(m_textStart, m_pos - m_textStart))));
    m_impl->nodes.push_back(std::move(node));
    m_pos += consumed;
    m_textStart = m_pos;
}

namespace {

bool isUnicodeSpace(QChar c) {
    return c.isSpace();
}
bool isUnicodePunct(QChar c) {
    return c.isPunct() || c.isSymbol();
}

// Takes the part between "&" and ";". "#39" and "#x27" both give an apostrophe. An unknown name or
// a malformed number gives an empty string, which tells the caller to leave the "&" as text.
QString decodeEntity(QStringView name) {
    if (name.startsWith(u'#')) {
        bool ok = false;
        uint cp = 0;
        if (name.size() > 1 && (name[1] == u'x' || name[1] == u'X'))
            cp = name.mid(2).toUInt(&ok, 16);
        else
            cp = name.mid(1).toUInt(&ok, 10);
        if (!ok || name.size() > 9)
            return {};
        // Zero, surrogates and values beyond Unicode have no character of their own and become
        // U+FFFD.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        const char32_t c = char32_t(cp);
        return QString::fromUcs4(&c, 1);
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("copy"), QString(QChar(0xA9))}, {QStringLiteral("reg"), QString(QChar(0xAE))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}, {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("trade"), QString(QChar(0x2122))},
    };
    return named.value(name.toString());
}

// Takes everything up to white space or "<" and so often too much; trimAutolink cuts the end.
const QRegularExpression &urlAutolinkRe() {
    static const QRegularExpression re(QStringLiteral("(?:https?://|www\\.)[-A-Za-z0-9_]+(?:\\.[-A-Za-z0-9_]+)*[^\\s<]*"));
    return re;
}
// Group 1 is either an absolute address with a scheme of 2 to 32 characters or an e-mail address.
// The second form cannot contain ":", and the caller tells them apart by that.
const QRegularExpression &angleAutolinkRe() {
    static const QRegularExpression re(QStringLiteral(
        "<([A-Za-z][A-Za-z0-9+.-]{1,31}:[^\\s<>]*|[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)>"));
    return re;
}
const QRegularExpression &emailDomainRe() {
    static const QRegularExpression re(QStringLiteral("@[-_A-Za-z0-9]+(?:\\.[-_A-Za-z0-9]+)+"));
    return re;
}

// Trailing punctuation and unbalanced closing brackets are not part of an extended autolink.
qsizetype trimAutolink(QStringView s) {
    qsizetype end = s.size();
    while (end > 0) {
        const QChar c = s[end - 1];
        if (QStringLiteral("?!.,:*_~'\"").contains(c)) {
            --end;
            continue;
        }
        if (c == u')') {
            const auto open = s.left(end).count(u'(');
            const auto close = s.left(end).count(u')');
            if (close > open) {
                --end;
                continue;
            }
        }
        if (c == u';') {
            // An entity-like tail "&name;" is cut.
            qsizetype a = end - 2;
            while (a >= 0 && s[a].isLetterOrNumber())
                --a;
            if (a >= 0 && s[a] == u'&') {
                end = a;
                continue;
            }
        }
        break;
    }
    return end;
}

} // namespace

namespace {

// The text of a run of "*", "_" or "~": the usual short runs share constant text.
QString delimiterRunText(QChar c, qsizetype run, const QString &s, qsizetype at) {
    switch (run) {
    case 1:
        return c == u'*' ? QStringLiteral("*") : c == u'_' ? QStringLiteral("_") : QStringLiteral("~");
    case 2:
        return c == u'*' ? QStringLiteral("**") : c == u'_' ? QStringLiteral("__") : QStringLiteral("~~");
    case 3:
        if (c == u'*')
            return QStringLiteral("***");
        if (c == u'_')
            return QStringLiteral("___");
        break;
    default:
        break;
    }
    return s.mid(at, run);
}

} // namespace

// Walks the source once. Plain characters only move m_pos; a branch that makes a node first
// flushes the text before it and then sets m_textStart to m_pos. A branch that forgot either step
// would lose text or show it twice.
MdNodes InlineParser::parse() {
    Impl &im = *m_impl;
    const QString &s = m_src;
    const qsizetype n = s.size();
    // Which characters may start a custom syntax: a bitmap over Latin-1; others always try.
    const InlineTriggers &triggers = m_owner.inlineTriggers();
    const std::array<bool, 256> &customTrigger = triggers.atLatin1;
    const bool customAnywhere = triggers.anywhere;
    const std::vector<const InlineSyntax *> &inWord = triggers.inWord;
    const auto &triggered = triggers.triggered;
    auto flush = [&]() {
        if (m_pos > m_textStart)
            im.nodes.push_back(MdNode::makeText(escapeHtml(s.mid(m_textStart, m_pos - m_textStart))));
        m_textStart = m_pos;
    };
    auto pushText = [&](const QString &raw) { im.nodes.push_back(MdNode::makeText(escapeHtml(raw))); };
    // The fast path below runs over every character not listed here, so a new case in the switch
    // has to be added to this list too. "h" and "w" are in it because web addresses may start with
    // them.
    auto isSpecial = [](QChar c) {
        switch (c.unicode()) {
        case '\\': case '`': case '*': case '_': case '~': case '[': case ']': case '!': case '<':
        case '&': case '\n': case '@': case 'h': case 'w': case ':':
            return true;
        default:
            return false;
        }
    };

    while (m_pos < n) {
        const QChar c = s[m_pos];
        // Custom syntaxes first.
        if (customAnywhere || (c.unicode() < 256 && customTrigger[c.unicode()])) {
            bool matched = false;
            for (const auto &[syn, t] : triggered) {
                if (!t.isEmpty() && !t.contains(c))
                    continue;
                const qsizetype before = m_pos;
                // A syntax that matches must have moved m_pos itself, or the loop would stand
                // still. One that fails may leave the position anywhere; it is put back before the
                // next is tried.
                if (syn->tryMatch(*this)) {
                    matched = true;
                    break;
                }
                m_pos = before;
            }
            if (matched)
                continue;
        }
        if (!inWord.empty() && m_pos > 0 && isAsciiAlnum(c) && isAsciiAlnum(s[m_pos - 1])) {
            bool matched = false;
            for (const InlineSyntax *syn : inWord) {
                const qsizetype before = m_pos;
                if (syn->tryMatch(*this)) {
                    matched = true;
                    break;
                }
                m_pos = before;
            }
            if (matched)
                continue;
        }
        if (!isSpecial(c)) {
            // Fast path over ordinary characters.
            ++m_pos;
            while (m_pos < n && !isSpecial(s[m_pos]) && !(s[m_pos].unicode() < 256 && customTrigger[s[m_pos].unicode()]) && !customAnywhere)
                ++m_pos;
            continue;
        }
        switch (c.unicode()) {
        case '\\': {
            if (m_pos + 1 < n && s[m_pos + 1] == u'\n') {
                flush();
                im.nodes.push_back(MdNode::makeElement(QStringLiteral("br")));
                m_pos += 2;
                while (m_pos < n && s[m_pos] == u' ')
                    ++m_pos;
                m_textStart = m_pos;
            } else if (m_pos + 1 < n && isAsciiPunct(s[m_pos + 1])) {
                // The character gets a text node of its own and is stepped over, so "\\*" can no
                // longer open emphasis. Before a letter or digit the backslash is ordinary text.
                flush();
                pushText(QString(s[m_pos + 1]));
                m_pos += 2;
                m_textStart = m_pos;
            } else
                ++m_pos;
            break;
        }
        case '`': {
            qsizetype run = 0;
            while (m_pos + run < n && s[m_pos + run] == u'`')
                ++run;
            // Find a closing run of the same length.
            qsizetype i = m_pos + run;
            // The closing run must have exactly the length of the opening one: "``a`b``" is code
            // with the text "a`b". If there is none, the whole opening run stays as text and is
            // skipped at once, so that a part of it is not tried as a shorter opening.
            qsizetype closeAt = -1;
            while (i < n) {
                const qsizetype at = s.indexOf(u'`', i);
                if (at < 0)
                    break;
                qsizetype r = 0;
                while (at + r < n && s[at + r] == u'`')
                    ++r;
                if (r == run) {
                    closeAt = at;
                    break;
                }
                i = at + r;
            }
            if (closeAt < 0) {
                m_pos += run;
                break;
            }
            QString code = s.mid(m_pos + run, closeAt - m_pos - run);
            code.replace(u'\n', u' ');
            // One space on each side only keeps the content apart from the marks: "`` `a` ``"
            // gives "`a`". Content of nothing but spaces is left as it is.
            if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !isBlank(code))
                code = code.mid(1, code.size() - 2);
            flush();
            im.nodes.push_back(MdNode::makeElementWithText(QStringLiteral("code"), escapeHtml(code)));
            m_pos = closeAt + run;
            m_textStart = m_pos;
            break;
        }
        case '*':
        case '_':
        case '~': {
            qsizetype run = 0;
            while (m_pos + run < n && s[m_pos + run] == c)
                ++run;
            if (c == u'~' && run > 2) {
                m_pos += run;
                break;
            }
            // The start and end of the text count as white space, so a mark in the first place can
            // open and one in the last can close.
            const QChar before = m_pos > 0 ? s[m_pos - 1] : QChar(u'\n');
            const QChar after = m_pos + run < n ? s[m_pos + run] : QChar(u'\n');
            // Left-flanking means that the run leans on the text after it, right-flanking on the
            // text before it. In "a * b" it is neither, so the star gets a text node but no
            // delimiter.
            const bool leftFlanking = !isUnicodeSpace(after) &&
                                      (!isUnicodePunct(after) || isUnicodeSpace(before) || isUnicodePunct(before));
            const bool rightFlanking = !isUnicodeSpace(before) &&
                                       (!isUnicodePunct(before) || isUnicodeSpace(after) || isUnicodePunct(after));
            bool canOpen = leftFlanking, canClose = rightFlanking;
            // An underscore inside a word does nothing: in "snake_case_name" both runs flank on
            // both sides with letters around them, so neither may open or close. "*" has no such
            // limit.
            if (c == u'_') {
                canOpen = leftFlanking && (!rightFlanking || isUnicodePunct(before));
                canClose = rightFlanking && (!leftFlanking || isUnicodePunct(after));
            }
            flush();
            // The node has to be added before the delimiter, which stores an iterator to it.
            im.nodes.push_back(MdNode::makeText(delimiterRunText(c, run, s, m_pos)));
            if (canOpen || canClose) {
                Impl::Delim d;
                d.node = std::prev(im.nodes.end());
                d.ch = c;
                d.count = d.origCount = int(run);
                d.canOpen = canOpen;
                d.canClose = canClose;
                d.seq = im.nextSeq++;
                im.delims.push_back(d);
            }
            m_pos += run;
            m_textStart = m_pos;
            break;
        }
        case '!':
            if (m_pos + 1 < n && s[m_pos + 1] == u'[') {
                flush();
                im.nodes.push_back(MdNode::makeText(QStringLiteral("![")));
                // The "![" is a text node for now. It is removed if an image comes of it;
                // otherwise it already stands as plain text.
                im.brackets.push_back({std::prev(im.nodes.end()), m_pos + 2, true, true, im.nextSeq++});
                m_pos += 2;
                m_textStart = m_pos;
            } else
                ++m_pos;
            break;
        case '[': {
            // A footnote reference.
            if (m_pos + 1 < n && s[m_pos + 1] == u'^') {
                const qsizetype close = s.indexOf(u']', m_pos + 2);
                if (close > m_pos + 2) {
                    const QString label = s.mid(m_pos + 2, close - m_pos - 2);
                    if (!label.contains(u' ') && !label.contains(u'\n')) {
                        // This call also gives the note its number at the first reference. For an
                        // unknown label it returns 0, and the "[" goes on as an ordinary bracket,
                        // so "[^x]" without a definition stays as written.
                        if (const int num = m_owner.footnoteRef(label)) {
                            flush();
                            auto sup = MdNode::makeElement(QStringLiteral("sup"));
                            sup->setAttr(QStringLiteral("class"), QStringLiteral("footnote-ref"));
                            auto a = MdNode::makeElementWithText(QStringLiteral("a"), QString::number(num));
                            a->setAttr(QStringLiteral("href"), QStringLiteral("#fn-") + label);
                            sup->append(a);
                            im.nodes.push_back(sup);
                            m_pos = close + 1;
                            m_textStart = m_pos;
                            break;
                        }
                    }
                }
            }
            flush();
            im.nodes.push_back(MdNode::makeText(QStringLiteral("[")));
            im.brackets.push_back({std::prev(im.nodes.end()), m_pos + 1, false, true, im.nextSeq++});
            ++m_pos;
            m_textStart = m_pos;
            break;
        }
        case ']': {
            flush();
            // With no open bracket the "]" is left as pending text: the flush has moved
            // m_textStart to it, so moving m_pos alone is enough.
            if (im.brackets.empty()) {
                ++m_pos;
                break;
            }
            Impl::Bracket br = im.brackets.back();
            im.brackets.pop_back();
            // Inactive brackets lie before a link that has already been made. Their "]" is plain
            // text, which prevents a link within a link.
            if (!br.active) {
                ++m_pos;
                break;
            }
            // Inline destination, then reference forms.
            QString dest, title;
            bool found = false;
            qsizetype after = m_pos + 1;
            if (after < n && s[after] == u'(') {
                qsizetype i = after + 1;
                while (i < n && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n'))
                    ++i;
                qsizetype destEnd = -1;
                // In angle brackets the destination may contain spaces and parentheses but no line
                // feed. Without them it ends at white space or at a ")" that has no partner, so
                // "(a(b)c)" gives "a(b)c".
                if (i < n && s[i] == u'<') {
                    const qsizetype close = s.indexOf(u'>', i + 1);
                    const qsizetype nl = s.indexOf(u'\n', i + 1);
                    if (close > 0 && (nl < 0 || nl > close)) {
                        dest = s.mid(i + 1, close - i - 1);
                        destEnd = close + 1;
                    }
                } else {
                    int depth = 0;
                    qsizetype j = i;
                    for (; j < n; ++j) {
                        const QChar d = s[j];
                        if (d == u'\\' && j + 1 < n && isAsciiPunct(s[j + 1])) {
                            ++j;
                            continue;
                        }
                        if (d.isSpace() || d.unicode() < 0x20)
                            break;
                        if (d == u'(')
                            ++depth;
                        if (d == u')') {
                            if (depth == 0)
                                break;
                            --depth;
                        }
                        if (depth > 32)
                            break;
                    }
                    // A "(" left open makes this no inline destination; destEnd stays -1 and the
                    // reference forms are tried. An empty destination, as in "[a]()", is accepted.
                    if (depth == 0) {
                        dest = s.mid(i, j - i);
                        destEnd = j;
                    }
                }
                if (destEnd >= 0) {
                    qsizetype k = destEnd;
                    while (k < n && (s[k] == u' ' || s[k] == u'\t' || s[k] == u'\n'))
                        ++k;
                    // A title must be set off from the destination by white space, hence k >
                    // destEnd.
                    if (k < n && k > destEnd && (s[k] == u'"' || s[k] == u'\'' || s[k] == u'(')) {
                        const QChar closeCh = s[k] == u'(' ? QChar(u')') : s[k];
                        const qsizetype tc = s.indexOf(closeCh, k + 1);
                        if (tc > 0) {
                            title = s.mid(k + 1, tc - k - 1);
                            k = tc + 1;
                            while (k < n && (s[k] == u' ' || s[k] == u'\t' || s[k] == u'\n'))
                                ++k;
                        }
                    }
                    // Whatever was read counts only if the ")" follows. Otherwise `after` still
                    // points behind the "]" for the reference forms.
                    if (k < n && s[k] == u')') {
                        found = true;
                        after = k + 1;
                    }
                }
            }
            if (!found) {
                QString label;
                qsizetype refEnd = after;
                if (after < n && s[after] == u'[') {
                    const qsizetype close = s.indexOf(u']', after + 1);
                    if (close > 0) {
                        label = s.mid(after + 1, close - after - 1);
                        refEnd = close + 1;
                    }
                }
                // Both "[text][]" and "[text]" use the text itself as the label, taken from the
                // source and not from the nodes, where emphasis or escapes would have changed it.
                // refEnd already lies behind the "[]" in the first form.
                if (label.isEmpty())
                    label = s.mid(br.sourceAfter, m_pos - br.sourceAfter);
                if (label.size() <= 999) {
                    if (const LinkReference *ref = m_owner.reference(label)) {
                        dest = ref->destination;
                        title = ref->title;
                        found = true;
                        after = refEnd;
                    }
                }
            }
            // The bracket was taken off the stack and its "[" node stays in the list, so both
            // characters appear as text with the parsed content between them.
            if (!found) {
                pushText(QStringLiteral("]"));
                ++m_pos;
                m_textStart = m_pos;
                break;
            }
            // Backslash escapes and entities of the destination.
            QString url;
            if (!dest.contains(u'\\')) {
                url = dest;
            } else {
                url.reserve(dest.size());
                for (qsizetype i = 0; i < dest.size(); ++i) {
                    if (dest[i] == u'\\' && i + 1 < dest.size() && isAsciiPunct(dest[i + 1]))
                        url += dest[++i];
                    else
                        url += dest[i];
                }
            }
            // Has to run before the range is wrapped. It resolves emphasis inside the brackets and
            // drops their delimiters, whose iterators would otherwise point to nodes that
            // wrapRange removes. Marks outside can no longer pair with marks inside.
            im.processEmphasis(br.delimSeq);
            auto el = MdNode::makeElement(br.image ? QStringLiteral("img") : QStringLiteral("a"));
            // An image has no child nodes: the content is gathered in a temporary "span" just to
            // read its text. "![a *b*](u)" gets the alt text "a b".
            if (br.image) {
                auto holder = MdNode::makeElement(QStringLiteral("span"));
                Impl::wrapRange(im.nodes, br.node, im.nodes.end(), holder);
                el->setAttr(QStringLiteral("src"), url);
                el->setAttr(QStringLiteral("alt"), holder->textContent());
            } else {
                // Too deep for another element: the "]" becomes text and the content stays in the
                // list unwrapped.
                if (Impl::rangeDepth(br.node, im.nodes.end()) + 1 > GfmParser::maxInlineDepth) {
                    pushText(QStringLiteral("]"));
                    ++m_pos;
                    m_textStart = m_pos;
                    break;
                }
                el->setAttr(QStringLiteral("href"), url);
                Impl::wrapRange(im.nodes, br.node, im.nodes.end(), el);
                // Links opened earlier would now contain this one, so their brackets are switched
                // off. Image brackets stay active, as an image takes only the text of what it
                // contains.
                for (auto &b : im.brackets)
                    if (!b.image)
                        b.active = false;
            }
            if (!title.isEmpty())
                el->setAttr(QStringLiteral("title"), title);
            // The opening bracket is the one node still left of the range; wrapRange needed it as
            // the start and so it is removed only now.
            im.nodes.erase(br.node);
            im.nodes.push_back(el);
            m_pos = after;
            m_textStart = m_pos;
            break;
        }
        case '<': {
            const auto m = angleAutolinkRe().match(s, m_pos, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption | kNoCheck);
            if (m.hasMatch()) {
                const QString target = m.captured(1);
                flush();
                auto a = MdNode::makeElementWithText(QStringLiteral("a"), escapeHtml(target));
                a->setAttr(QStringLiteral("href"), target.contains(u':') ? target : QStringLiteral("mailto:") + target);
                im.nodes.push_back(a);
                m_pos = m.capturedEnd(0);
                m_textStart = m_pos;
            } else
                ++m_pos;
            break;
        }
        case '&': {
            qsizetype i = m_pos + 1;
            // The limit of 32 characters keeps a lone "&" in front of a long word from being
            // followed to its end.
            while (i < n && i - m_pos <= 32 && (s[i].isLetterOrNumber() || s[i] == u'#'))
                ++i;
            if (i < n && s[i] == u';' && i > m_pos + 1) {
                const QString decoded = decodeEntity(QStringView(s).mid(m_pos + 1, i - m_pos - 1));
                if (!decoded.isEmpty()) {
                    flush();
                    // The decoded character is escaped again: "&lt;" becomes "<" and is stored as
                    // "&lt;". Stored text is thus escaped once, whether its source used an entity
                    // or the bare character.
                    pushText(decoded);
                    m_pos = i + 1;
                    m_textStart = m_pos;
                    break;
                }
            }
            ++m_pos;
            break;
        }
        case '\n': {
            // Two or more spaces before a line end make a hard break; spaces around a soft
            // break are dropped.
            qsizetype sp = m_pos;
            while (sp > m_textStart && s[sp - 1] == u' ')
                --sp;
            const bool hard = m_pos - sp >= 2;
            const qsizetype save = m_pos;
            // The position is set back for a moment so that flush leaves out the trailing spaces.
            // "a  \nb" gives the text "a", a "br" and the text "b"; with one space a line feed
            // takes the place of the "br".
            m_pos = sp;
            flush();
            m_pos = save + 1;
            if (hard)
                im.nodes.push_back(MdNode::makeElement(QStringLiteral("br")));
            else
                im.nodes.push_back(MdNode::makeText(QStringLiteral("\n")));
            while (m_pos < n && (s[m_pos] == u' ' || s[m_pos] == u'\t'))
                ++m_pos;
            m_textStart = m_pos;
            break;
        }
        case '@': {
            // An e-mail autolink: the local part is taken back out of the pending text.
            qsizetype a = m_pos;
            // Going back stops at m_textStart: what lies before it is already in nodes and cannot
            // be taken out again.
            while (a > m_textStart && (isAsciiAlnum(s[a - 1]) || QStringLiteral(".+-_").contains(s[a - 1])))
                --a;
            const auto dm = emailDomainRe().match(s, m_pos, QRegularExpression::NormalMatch,
                                                  QRegularExpression::AnchorAtOffsetMatchOption | kNoCheck);
            if (a < m_pos && dm.hasMatch()) {
                qsizetype end = dm.capturedEnd(0);
                while (end > m_pos && (s[end - 1] == u'-' || s[end - 1] == u'_' || s[end - 1] == u'.'))
                    --end;
                const QString addr = s.mid(a, end - a);
                const qsizetype save = m_pos;
                m_pos = a;
                flush();
                m_pos = save;
                auto el = MdNode::makeElementWithText(QStringLiteral("a"), escapeHtml(addr));
                el->setAttr(QStringLiteral("href"), QStringLiteral("mailto:") + addr);
                im.nodes.push_back(el);
                m_pos = end;
                m_textStart = m_pos;
            } else
                ++m_pos;
            break;
        }
        case 'h':
        case 'w':
        case ':':
        default: {
            const bool wordStart = m_pos == 0 || s[m_pos - 1].isSpace() || QStringLiteral("*_~(").contains(s[m_pos - 1]);
            // The pattern starts with "http://", "https://" or "www.": other words need no match.
            const QStringView rest = QStringView(s).mid(m_pos);
            const bool mayLink = c == u'h' ? rest.startsWith(u"http://") || rest.startsWith(u"https://")
                                           : c == u'w' && rest.startsWith(u"www.");
            if (mayLink && wordStart) {
                const auto m = urlAutolinkRe().match(s, m_pos, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption | kNoCheck);
                if (m.hasMatch()) {
                    const qsizetype len = trimAutolink(QStringView(s).mid(m_pos, m.capturedLength(0)));
                    const QString url = s.mid(m_pos, len);
                    flush();
                    auto el = MdNode::makeElementWithText(QStringLiteral("a"), escapeHtml(url));
                    el->setAttr(QStringLiteral("href"), c == u'w' ? QStringLiteral("http://") + url : url);
                    im.nodes.push_back(el);
                    m_pos += len;
                    m_textStart = m_pos;
                    break;
                }
            }
            ++m_pos;
            break;
        }
        }
    }
    flush();
    // Comes after the last flush, when all nodes and delimiters exist. It pairs what the links
    // have not already settled.
    im.processEmphasis(0);
    MdNodes out;
    out.reserve(im.nodes.size());
    for (auto &node : im.nodes)
        if (!(node->isText() && node->text.isEmpty()))
            out.push_back(std::move(node));
    return out;
}

// --- the document --------------------------------------------------------------------------

MdNodes GfmParser::parseInline(const QString &raw) {
    MdNodes out;
    {
        // The inner block makes the parser and its lists end before the scratch memory is
        // released. For the same reason no other InlineParser of this owner may be alive when this
        // function returns.
        InlineParser ip(*this, raw);
        out = ip.parse();
    }
    m_inlineScratch.release();
    return out;
}

// Sorts the inline syntaxes once, so that parse() need not ask each of them at each character. The
// plain pointers stay good because m_inline owns the objects.
GfmParser::GfmParser(BlockSyntaxes blockSyntaxes, InlineSyntaxes inlineSyntaxes)
    : m_block(std::move(blockSyntaxes)), m_inline(std::move(inlineSyntaxes)) {
    m_triggers.triggered.reserve(m_inline.size());
    for (const auto &syn : m_inline) {
        // Such a syntax is tried only between two ASCII letters or digits; its triggers are not
        // looked at.
        if (syn->wordInterior()) {
            m_triggers.inWord.push_back(syn.get());
            continue;
        }
        const QString t = syn->triggers();
        m_triggers.triggered.emplace_back(syn.get(), t);
        // A syntax without triggers has to be tried at every character, which also turns off the
        // fast path over plain text.
        if (t.isEmpty())
            m_triggers.anywhere = true;
        for (QChar c : t)
            if (c.unicode() < 256)
                m_triggers.atLatin1[c.unicode()] = true;
    }
}

// The first definition of a label wins, and later ones are ignored.
void GfmParser::addReference(const QString &label, LinkReference ref) {
    const QString key = normalizeLabel(label);
    if (!m_refs.contains(key))
        m_refs.insert(key, std::move(ref));
}

// The result points into the table and holds only as long as the table is not changed. Definitions
// are entered while blocks are read, lookups come in the inline pass.
const LinkReference *GfmParser::reference(const QString &label) const {
    if (m_refs.isEmpty())
        return nullptr;
    const auto it = m_refs.constFind(normalizeLabel(label));
    return it == m_refs.constEnd() ? nullptr : &it.value();
}

// Here too the first definition wins. Labels are compared as written, with no folding of case,
// unlike those of link references.
void GfmParser::addFootnote(const QString &label, QString text) {
    if (!m_footnoteText.contains(label))
        m_footnoteText.insert(label, std::move(text));
}

// Numbers follow the first reference, not the definition: if "b" is referred to before "a", "b" is
// 1 and "a" is 2. Asking again gives the same number. The call records the order, so it must be
// made only where a reference really appears in the output.
int GfmParser::footnoteRef(const QString &label) const {
    if (!m_footnoteText.contains(label))
        return 0;
    auto it = m_footnoteNumbers.find(label);
    if (it == m_footnoteNumbers.end()) {
        m_footnoteOrder << label;
        it = m_footnoteNumbers.insert(label, int(m_footnoteOrder.size()));
    }
    return it.value();
}

MdNodes GfmParser::parse(const QString &markdown) {
    // Opened before the first node is made, so that the whole tree lies in one arena. The lists
    // are cleared next, which lets one parser read several documents without mixing their
    // references.
    const NodeArenaScope arena;
    m_refs.clear();
    m_footnoteText.clear();
    m_footnoteNumbers.clear();
    m_footnoteOrder.clear();
    m_pendingInline.clear();
    m_tightItems.clear();
    QString text = markdown;
    // The pairs go first; otherwise "\r\n" would become two line feeds and add a blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar(0), QChar(0xFFFD));
    // Unpaired surrogates become U+FFFD, so every pattern may match without checking. The
    // text is read without detaching it and written only where there is such a surrogate.
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text.constData()[i];
        if (!ch.isSurrogate())
            continue;
        if (ch.isHighSurrogate() && i + 1 < size && text.constData()[i + 1].isLowSurrogate())
            ++i;
        else
            text[i] = QChar(0xFFFD);
    }
    // A final line feed ends the last line and does not start another: "a\n" is one line.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    BlockParser top(*this, std::move(lines), 0);
    MdNodes nodes = top.parseLines();
    // Inline content after all references are known; footnote references count in order.
    for (std::size_t i = 0; i < m_pendingInline.size(); ++i) {
        // The entry is copied and found by index, so the loop would hold even if the queue grew
        // while a text was being parsed.
        auto [element, raw] = m_pendingInline[i];
        MdNodes inlines = parseInline(raw);
        if (element->children.empty()) {
            // The list is taken as it is; the element's depth follows from it as append does.
            for (const auto &child : inlines)
                element->depth = std::max(element->depth, child->depth + 1);
            if (!inlines.empty())
                element->hasChildren = true;
            element->children = std::move(inlines);
            continue;
        }
        element->children.reserve(element->children.size() + inlines.size());
        for (auto &child : inlines)
            element->append(std::move(child));
    }
    m_pendingInline.clear();
    // Items of tight lists hold their paragraphs' inline content directly.
    for (const auto &li : m_tightItems) {
        // The children of a marked paragraph take its place in the item, while other blocks, such
        // as nested lists, stay where they are. "- a" thus gives an "li" that holds "a" directly,
        // with no "p" between.
        MdNodes children;
        children.reserve(li->children.size());
        for (auto &child : li->children) {
            if (child->isElement() && child->tightParagraph && child->tag == QStringLiteral("p")) {
                for (auto &inner : child->children)
                    children.push_back(inner);
            } else
                children.push_back(child);
        }
        li->children = std::move(children);
    }
    m_tightItems.clear();
    if (!m_footnoteOrder.isEmpty()) {
        auto section = MdNode::makeElement(QStringLiteral("section"));
        section->setAttr(QStringLiteral("class"), QStringLiteral("footnotes"));
        auto ol = MdNode::makeElement(QStringLiteral("ol"));
        // The size is read anew in each round, because parsing a note may refer to another note
        // and add it to the end of this list. A label is entered only once, so notes that refer to
        // each other still come to an end. The label is copied, as growing the list could
        // invalidate a reference to it.
        for (qsizetype i = 0; i < m_footnoteOrder.size(); ++i) {
            const QString label = m_footnoteOrder[i];
            auto li = MdNode::makeElement(QStringLiteral("li"));
            li->setAttr(QStringLiteral("id"), QStringLiteral("fn-") + label);
            auto p = MdNode::makeElement(QStringLiteral("p"));
            for (auto &child : parseInline(m_footnoteText.value(label)))
                p->append(std::move(child));
            p->hasChildren = true;
            li->append(p);
            ol->append(li);
        }
        section->append(ol);
        nodes.push_back(section);
    }
    return nodes;
}

} // namespace zd::mdblocks
