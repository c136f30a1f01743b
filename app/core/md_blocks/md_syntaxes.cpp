/*
 * Recognizes math, details sections, style markers and wiki links while Markdown is parsed, and
 * turns them into tree elements. A block syntax tests the current line in canParse, and its parse
 * then consumes lines on the assumption that this test passed. Most inline syntaxes share one
 * tryMatch, where a remembered search for the closer rules out hopeless positions before the
 * regular expression runs and makeElement builds the node. The inline tags made here are those
 * that walkInline later turns into spans. The two functions at the end supply the syntaxes as
 * ordered lists.
 */
#include "core/md_blocks/md_syntaxes.h"

namespace zd::mdblocks {

namespace {

// This option changes only "^" and "$" as anchors. "." still stops at a line feed, so the text
// between an opener and its closer has to stay on one line.
const QRegularExpression::PatternOptions kInline = QRegularExpression::MultilineOption;

// The formula sits in a "tex-block" element inside a paragraph, for the one-line and the
// multi-line form alike.
MdNodePtr texBlock(const QString &source) {
    auto p = MdNode::makeElement(QStringLiteral("p"));
    p->append(MdNode::makeElementWithText(QStringLiteral("tex-block"), source));
    return p;
}

bool isRunChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The first character that \s does not match, or U+0000: a cheap test before a line pattern.
QChar syntaxLead(const QString &s) {
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (!(u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v'))
            return c;
    }
    // An empty or blank line ends here, and U+0000 equals none of the characters the callers test
    // for.
    return QChar(0);
}
// The math line patterns allow leading space and then need "$$" or "\[", so a line with any other
// first character can skip the regular expression. A new opener in those patterns must be added
// here too, or it will never be tried.
bool mathLead(const QString &line) {
    const QChar c = syntaxLead(line);
    return c == u'$' || c == u'\\';
}
// Leaves out the UTF-16 validity check of the subject, so it may go only with text known to be
// well formed.
constexpr auto kNoSubjectCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

} // namespace

// --- block syntaxes ------------------------------------------------------------------------

const QRegularExpression &SingleLineMathBlockSyntax::pattern() {
    // Needs at least one character between the delimiters: "$$ a+b $$" matches and gives "a+b"
    // after trimming, while "$$$$" does not match.
    static const QRegularExpression re(QStringLiteral("^\\s*(?:\\$\\$|\\\\\\[)(.+?)(?:\\$\\$|\\\\\\])\\s*$"));
    return re;
}
bool SingleLineMathBlockSyntax::canParse(const BlockParser &parser) const {
    return mathLead(parser.current()) && pattern().match(parser.current()).hasMatch();
}
MdNodePtr SingleLineMathBlockSyntax::parse(BlockParser &parser) const {
    // canParse keeps no result, so the line is matched again, and this must happen before
    // advance() moves to the next line.
    const auto m = pattern().match(parser.current());
    parser.advance();
    return texBlock(m.captured(1).trimmed());
}

// The delimiter has to stand alone on its line, which keeps these blocks apart from the one-line
// form.
const QRegularExpression &TexBlockSyntax::openLine() {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\$\\$|\\\\\\[)\\s*$"));
    return re;
}
const QRegularExpression &TexBlockSyntax::closeLine() {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\$\\$|\\\\\\])\\s*$"));
    return re;
}
bool TexBlockSyntax::canParse(const BlockParser &parser) const {
    return mathLead(parser.current()) && openLine().match(parser.current()).hasMatch();
}
MdNodePtr TexBlockSyntax::parse(BlockParser &parser) const {
    const QString opener = openLine().match(parser.current()).captured(1);
    // The closer must pair with the opener: inside a "\[" block, a line holding "$$" matches
    // closeLine() but is kept as content.
    const QString closer = opener == QStringLiteral("$$") ? QStringLiteral("$$") : QStringLiteral("\\]");
    parser.advance();
    QString content;
    // A block without its closer runs to the end of the input.
    while (!parser.atEnd()) {
        const QString &line = parser.current();
        const auto m = closeLine().match(line);
        if (m.hasMatch() && m.captured(1) == closer) {
            parser.advance();
            break;
        }
        // Each line gets a line feed, the last one too, so lines "a" and "b" give "a\nb\n". Unlike
        // the one-line form, the result is not trimmed.
        content += line;
        content += u'\n';
        parser.advance();
    }
    return texBlock(content);
}

// Matches the bare tag alone on its line, in any case; "<details open>" is not taken.
const QRegularExpression &DetailsBlockSyntax::openTag() {
    static const QRegularExpression re(QStringLiteral("^\\s*<details>\\s*$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression &DetailsBlockSyntax::summaryOpen() {
    static const QRegularExpression re(QStringLiteral("^\\s*<summary>(.*?)</summary>\\s*$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression &DetailsBlockSyntax::closeTag() {
    static const QRegularExpression re(QStringLiteral("^\\s*</details>\\s*$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}
bool DetailsBlockSyntax::canParse(const BlockParser &parser) const {
    return syntaxLead(parser.current()) == u'<' && openTag().match(parser.current()).hasMatch();
}
MdNodePtr DetailsBlockSyntax::parse(BlockParser &parser) const {
    parser.advance();
    QString summary;
    if (!parser.atEnd()) {
        // The summary counts only on the line directly after the opening tag. Otherwise it stays
        // empty and that line becomes part of the body.
        const auto m = summaryOpen().match(parser.current());
        if (m.hasMatch()) {
            summary = m.captured(1).trimmed();
            parser.advance();
        }
    }
    QStringList body;
    // The first line holding just the closing tag ends the section, and without one the rest of
    // the input belongs to it.
    while (!parser.atEnd()) {
        if (closeTag().match(parser.current()).hasMatch()) {
            parser.advance();
            break;
        }
        body << parser.current();
        parser.advance();
    }
    auto details = MdNode::makeElement(QStringLiteral("details"));
    // The body is kept as Markdown source in an attribute and is not parsed here. The summary
    // child is added even when its text is empty.
    details->setAttr(QStringLiteral("body-markdown"), body.join(u'\n'));
    details->append(MdNode::makeElementWithText(QStringLiteral("summary"), summary));
    return details;
}

// --- inline syntaxes -----------------------------------------------------------------------

qsizetype PatternInlineSyntax::NextOf::find(const QString &s, QStringView what, qsizetype pos) {
    // The remembered hit is still the next one if the earlier search began at or before `pos` and
    // the hit does not lie before `pos`; a remembered miss also stays valid. This keeps many
    // openers without closers from scanning the text again each time.
    if (from >= 0 && pos >= from && (at < 0 || at >= pos))
        return at;
    at = s.indexOf(what, pos);
    from = pos;
    return at;
}

// Returns the position of the closer, -1 when no match can start here, or 0 when the syntax has no
// closer to look for, which leaves the decision to the pattern.
qsizetype PatternInlineSyntax::closerOnLine(const InlineParser &parser) const {
    if (m_closer.isEmpty())
        return 0;
    const QString &s = parser.source();
    const qsizetype pos = parser.position();
    // Remembered positions belong to one source text, so another parser's serial number discards
    // them.
    if (parser.serial() != m_parser) {
        m_parser = parser.serial();
        m_nextTokenEnd = m_nextCloser = m_nextLineEnd = NextOf{};
    }
    // With a token end such as "}", the closer is looked for after the opening token. Without one,
    // the search starts one character past the current position.
    qsizetype tokenEnd = pos;
    if (!m_tokenEnd.isNull()) {
        tokenEnd = m_nextTokenEnd.find(s, QStringView(&m_tokenEnd, 1), pos);
        if (tokenEnd < 0)
            return -1;
    }
    const qsizetype closer = m_nextCloser.find(s, m_closer, tokenEnd + 1);
    if (closer < 0)
        return -1;
    static const QChar lineFeed(u'\n');
    // A line feed before the closer rules the match out, because "." in the patterns does not
    // cross it.
    const qsizetype lineEnd = m_nextLineEnd.find(s, QStringView(&lineFeed, 1), tokenEnd + 1);
    return lineEnd < 0 || closer < lineEnd ? closer : -1;
}

// The pattern runs on the full source with an offset, not on a cut-off copy, so a lookbehind can
// still see the preceding character. The match is anchored there and its whole length is consumed,
// markers included.
bool PatternInlineSyntax::tryMatch(InlineParser &parser) const {
    if (closerOnLine(parser) < 0)
        return false;
    // The parser's source holds no unpaired surrogate, so the subject needs no check.
    const auto m = m_re.match(parser.source(), parser.position(), QRegularExpression::NormalMatch,
                              QRegularExpression::AnchorAtOffsetMatchOption | kNoSubjectCheck);
    if (!m.hasMatch())
        return false;
    parser.addNode(makeElement(m), m.capturedLength(0));
    return true;
}

// Matches one opening or closing marker, with or without a value, so that it can be copied whole.
const QRegularExpression &markerTokenRe() {
    static const QRegularExpression re(QStringLiteral("\\{/?qx-(?:tc|bg|fs|u)(?::[^}]*)?\\}"));
    return re;
}

// Resolves backslash escapes in the text between style markers: "\*" becomes "*". Code spans and
// nested marker tokens are copied untouched, so a backslash inside them survives.
QString unescapeQxMarkerText(const QString &text) {
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < n) {
            const ushort u = text[i + 1].unicode();
            // These four ranges are the ASCII punctuation characters. Before anything else, such
            // as a letter, the backslash is kept.
            if ((u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126)) {
                out += text[i + 1];
                i += 2;
                continue;
            }
        }
        // A code span ends at a run of backticks as long as its opening run. In "``a`b``" the
        // single backtick at 3 is skipped and the pair at 5 closes, so all seven characters are
        // copied as they are.
        if (c == u'`') {
            qsizetype run = 0;
            while (i + run < n && text[i + run] == u'`')
                ++run;
            qsizetype j = i + run;
            qsizetype closeEnd = -1;
            while (j < n) {
                if (text[j] != u'`') {
                    ++j;
                    continue;
                }
                qsizetype r = 0;
                while (j + r < n && text[j + r] == u'`')
                    ++r;
                if (r == run) {
                    closeEnd = j + r;
                    break;
                }
                j += r;
            }
            if (closeEnd >= 0) {
                out += QStringView(text).mid(i, closeEnd - i);
                i = closeEnd;
            } else {
                // Without a matching run, only the opening backticks are copied, and escapes after
                // them are still resolved.
                out += QStringView(text).mid(i, run);
                i += run;
            }
            continue;
        }
        if (c == u'{') {
            const auto m = markerTokenRe().match(text, i, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                out += m.capturedView(0);
                i = m.capturedEnd(0);
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

namespace {
// A null `attr` means an element without attributes, as for underline.
MdNodePtr markerElement(const char *tag, const char *attr, const QString &value, const QString &text) {
    auto el = MdNode::makeElementWithText(QString::fromLatin1(tag), text);
    if (attr)
        el->setAttr(QString::fromLatin1(attr), value);
    return el;
}
} // namespace

// The pattern is followed by its opening character, the end of its opening token and its closer;
// closerOnLine works from the last two.
TextColorSyntax::TextColorSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("{"), u'}', QStringLiteral("{/qx-tc}")) {}
// Group 1 is the value and group 2 the text: "{qx-tc:red}hi{/qx-tc}" gives color "red" around
// "hi". The value needs at least one character.
const QRegularExpression &TextColorSyntax::pattern() {
    static const QRegularExpression re(QStringLiteral("\\{qx-tc:([^}]+)\\}(.*?)\\{/qx-tc\\}"), kInline);
    return re;
}
MdNodePtr TextColorSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return markerElement("qx-tc", "color", m.captured(1).trimmed(), unescapeQxMarkerText(m.captured(2)));
}

HighlightSyntax::HighlightSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("{"), u'}', QStringLiteral("{/qx-bg}")) {}
const QRegularExpression &HighlightSyntax::pattern() {
    static const QRegularExpression re(QStringLiteral("\\{qx-bg:([^}]+)\\}(.*?)\\{/qx-bg\\}"), kInline);
    return re;
}
MdNodePtr HighlightSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return markerElement("qx-bg", "color", m.captured(1).trimmed(), unescapeQxMarkerText(m.captured(2)));
}

FontSizeSyntax::FontSizeSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("{"), u'}', QStringLiteral("{/qx-fs}")) {}
const QRegularExpression &FontSizeSyntax::pattern() {
    static const QRegularExpression re(QStringLiteral("\\{qx-fs:([^}]+)\\}(.*?)\\{/qx-fs\\}"), kInline);
    return re;
}
// The scale is stored as text; walkInline parses it and adds no span when it is not a usable size.
MdNodePtr FontSizeSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return markerElement("qx-fs", "scale", m.captured(1).trimmed(), unescapeQxMarkerText(m.captured(2)));
}

UnderlineSyntax::UnderlineSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("{"), u'}', QStringLiteral("{/qx-u}")) {}
// The opener takes no value here, so the text is group 1, not group 2.
const QRegularExpression &UnderlineSyntax::pattern() {
    static const QRegularExpression re(QStringLiteral("\\{qx-u\\}(.*?)\\{/qx-u\\}"), kInline);
    return re;
}
MdNodePtr UnderlineSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return markerElement("qx-u", nullptr, QString(), unescapeQxMarkerText(m.captured(1)));
}

WikiLinkInlineSyntax::WikiLinkInlineSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("["), QChar(), QStringLiteral("]]")) {}
const QRegularExpression &WikiLinkInlineSyntax::pattern() {
    static const QRegularExpression re(QStringLiteral("\\[\\[(.*?)\\]\\]"), kInline);
    return re;
}
bool WikiLinkInlineSyntax::tryMatch(InlineParser &parser) const {
    const QString &s = parser.source();
    const qsizetype pos = parser.position();
    if (pos + 1 >= s.size() || s[pos] != u'[' || s[pos + 1] != u'[')
        return false;
    // The first "]]" after the opening "[" on its line: with a second "[" it starts past the
    // opening, so the text between is what the lazy (.*?) takes.
    const qsizetype close = closerOnLine(parser);
    if (close < 0)
        return false;
    // For "[[a]]" at position 0 the closer is at 3: the inner text is one character long and five
    // are consumed.
    parser.addNode(elementFor(s.mid(pos + 2, close - pos - 2)), close + 2 - pos);
    return true;
}
MdNodePtr WikiLinkInlineSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return elementFor(m.captured(1));
}
// The first "|" separates the target from the label, and later ones belong to the label:
// "Note|a|b" links to "Note" and shows "a|b". Without a "|", the same untrimmed text serves as
// both.
MdNodePtr WikiLinkInlineSyntax::elementFor(const QString &inner) {
    QString target = inner, label = inner;
    if (inner.contains(u'|')) {
        QStringList pieces = inner.split(u'|');
        target = pieces.takeFirst().trimmed();
        label = pieces.join(u'|').trimmed();
    }
    return markerElement("wiki-link", "href", target, label);
}

ParenInlineSyntax::ParenInlineSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("\\"), QChar(), QStringLiteral("\\)")) {}
const QRegularExpression &ParenInlineSyntax::pattern() {
    static const QRegularExpression re(QStringLiteral("\\\\\\((.+?)\\\\\\)"), kInline);
    return re;
}
// The LaTeX is taken as written, without resolving backslashes, which are part of its own syntax.
MdNodePtr ParenInlineSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return MdNode::makeElementWithText(QStringLiteral("tex-inline"), m.captured(1));
}

// No closer is given, so closerOnLine lets every position through and the pattern alone decides.
DollarInlineSyntax::DollarInlineSyntax() : PatternInlineSyntax(pattern(), QStringLiteral("$")) {}
const QRegularExpression &DollarInlineSyntax::pattern() {
    // Backslash pairs are consumed together, so "\$" does not end the formula. The content may not
    // begin or end with a space, and no digit or "$" may follow the closing "$", which keeps
    // prices apart: in "$5-$6" the second "$" is followed by 6, so nothing matches.
    static const QRegularExpression re(
        QStringLiteral("(?<!\\$)\\$(?![\\$\\s])((?:\\\\.|[^\\$\\n\\\\])*?(?:\\\\.|[^\\$\\s\\\\]))\\$(?![\\$\\d])"), kInline);
    return re;
}
MdNodePtr DollarInlineSyntax::makeElement(const QRegularExpressionMatch &m) const {
    return MdNode::makeElementWithText(QStringLiteral("tex-inline"), m.captured(1));
}

// Returns how many characters can be passed over in the middle of a long run of ASCII letters and
// digits, or 0. The character before `p` must belong to the run too, so its first character is
// never skipped: with 40 letters followed by "!", p = 1 gives 39.
qsizetype LongAlnumRunSkipSyntax::skipLength(const QString &s, qsizetype p) {
    const qsizetype n = s.size();
    if (p <= 0 || p >= n)
        return 0;
    if (!isRunChar(s[p]) || !isRunChar(s[p - 1]))
        return 0;
    qsizetype i = p;
    while (i < n && isRunChar(s[i]))
        ++i;
    // Fewer than 32 remaining characters are not skipped.
    if (i - p < 32)
        return 0;
    if (i < n && s[i].isSpace())
        return 0;
    // Looks past the run for the rest of an e-mail name. If "@" and a domain follow, the result is
    // 0, so the address is not jumped over.
    qsizetype j = i;
    while (j < n && (isRunChar(s[j]) || s[j] == u'+' || s[j] == u'-' || s[j] == u'.' || s[j] == u'_'))
        ++j;
    if (j < n && s[j] == u'@') {
        static const QRegularExpression emailDomain(QStringLiteral("@(?:[-_a-z0-9]+\\.)+[-_a-z0-9]*[a-z0-9]"),
                                                    QRegularExpression::CaseInsensitiveOption);
        if (emailDomain.match(s, j, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption).hasMatch())
            return 0;
    }
    return i - p;
}

bool LongAlnumRunSkipSyntax::tryMatch(InlineParser &parser) const {
    const qsizetype skip = skipLength(parser.source(), parser.position());
    if (skip == 0)
        return false;
    // Moves past the run without adding a node, unlike the other inline syntaxes.
    parser.advanceBy(skip);
    return true;
}

BlockSyntaxes converterBlockSyntaxes() {
    return {std::make_shared<SingleLineMathBlockSyntax>(), std::make_shared<TexBlockSyntax>(),
            std::make_shared<DetailsBlockSyntax>()};
}

// Each call makes new objects, so remembered search positions are not shared between lists. The
// optional run skip is placed ahead of all the others.
InlineSyntaxes converterInlineSyntaxes(bool withLongRunSkip) {
    InlineSyntaxes out;
    if (withLongRunSkip)
        out.push_back(std::make_shared<LongAlnumRunSkipSyntax>());
    out.push_back(std::make_shared<TextColorSyntax>());
    out.push_back(std::make_shared<HighlightSyntax>());
    out.push_back(std::make_shared<FontSizeSyntax>());
    out.push_back(std::make_shared<UnderlineSyntax>());
    out.push_back(std::make_shared<WikiLinkInlineSyntax>());
    out.push_back(std::make_shared<ParenInlineSyntax>());
    out.push_back(std::make_shared<DollarInlineSyntax>());
    return out;
}

} // namespace zd::mdblocks
