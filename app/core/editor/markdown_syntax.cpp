/*
 * Holds the line patterns of the Markdown dialect and the conversions from the editor's own forms
 * to Markdown text. Styled text takes one path: JSON span records become inline marks, the marks
 * become a sorted list of markers, and one forward pass weaves these into the characters. Lines
 * that show glyphs instead of markers go through toMarkdownLine, which hands their text to
 * restoreStyling to turn sentinel characters into markers. The table helpers work as a pair:
 * escCell protects the pipes that splitTableRowCells later takes back. Apart from constants built
 * on first use nothing is kept between calls, so each result depends on the arguments alone.
 */
#include "core/editor/markdown_syntax.h"

#include "core/editor/markdown_lines.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

namespace zd::md {

namespace {

// With Unicode properties on, \s also matches spaces such as U+00A0 and U+3000. The same option
// would let \d match the digits of other scripts, which is why the patterns spell out [0-9].
QRegularExpression ucp(const QString &pattern,
                       QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption) {
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
}

} // namespace

// The set is that of QChar::isSpace plus U+FEFF, so a byte order mark at either end of a text is
// trimmed as well.
bool isTrimSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u == 0x09 || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x20)
        return true;
    if (u == 0x85 || u == 0xA0 || u == 0x1680 || u == 0x2028 || u == 0x2029 || u == 0x202F ||
        u == 0x205F || u == 0x3000 || u == 0xFEFF)
        return true;
    return u >= 0x2000 && u <= 0x200A;
}

// The second loop stops at `a`, so a text of white space alone gives an empty string and never a
// negative length.
QString trim(const QString &s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isTrimSpace(s.at(a)))
        ++a;
    while (b > a && isTrimSpace(s.at(b - 1)))
        --b;
    return s.mid(a, b - a);
}

QString trimRight(const QString &s) {
    qsizetype b = s.size();
    while (b > 0 && isTrimSpace(s.at(b - 1)))
        --b;
    return s.left(b);
}

QString trimLeft(const QString &s) {
    qsizetype a = 0;
    while (a < s.size() && isTrimSpace(s.at(a)))
        ++a;
    return s.mid(a);
}

// Like the other patterns here it is compiled once, at the first call, and the reference stays
// valid from then on. The characters must be alike and adjacent: five hyphens match, but a mix of
// hyphens and asterisks does not. The end is \z because $ would also match before a final line
// break.
const QRegularExpression &hrRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^\\s*(?:-{3,}|\\*{3,}|_{3,})\\s*\\z"));
    return re;
}
// Groups are indent, number and text. The number is a run of digits of any length, so converting
// it to an integer can overflow and needs a check.
const QRegularExpression &olRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^(\\s*)([0-9]+)\\.\\s+(.*)\\z"));
    return re;
}
const QRegularExpression &ulRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^(\\s*)[-*+]\\s+(.*)\\z"));
    return re;
}
// Each line matched here also matches ulRe, so a caller that tells the two apart must test this
// one first. White space is required after the bracket: "- [x]" with nothing behind it is a plain
// bullet whose text is "[x]".
const QRegularExpression &taskRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^(\\s*)[-*+]\\s+\\[( |x|X)\\]\\s+(.*)\\z"));
    return re;
}
// The length of group 1 is the heading level, 1 to 6. White space must follow the marks, so "#tag"
// stays ordinary text, and so does a line with seven marks.
const QRegularExpression &headerRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^\\s{0,3}(#{1,6})\\s+(.*)\\z"));
    return re;
}
// Checks only the leading pipe. Whether a line is the separator under a table head is decided by
// isTableSeparatorLine.
const QRegularExpression &tableRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^\\s*\\|"));
    return re;
}
// Group 2 takes adjacent marks only: ">> a" captures two, while "> > a" captures one and leaves ">
// a" as the text.
const QRegularExpression &quoteRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^(\\s*)(>+)\\s*(.*)\\z"));
    return re;
}
// The target ends at the last closing bracket of the line, because the lazy group must grow until
// only white space follows. For "![a](b(1).png)" it is "b(1).png". An indented image does not
// match.
const QRegularExpression &imageRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^!\\[(.*?)\\]\\((.+?)\\)\\s*\\z"));
    return re;
}
const QRegularExpression &fenceRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^\\s*```"));
    return re;
}
// The two dollar signs must stand alone on the line, so a formula opened and closed on one line is
// not a fence.
const QRegularExpression &latexFenceRe() {
    static const QRegularExpression re = ucp(QStringLiteral("^\\s*\\$\\$\\s*\\z"));
    return re;
}
// Anchored only at the end, so it finds the comment behind other text. The match includes the
// white space before the comment, and cutting the match off leaves no trailing gap. Group 2 is
// empty when there is no remind part.
const QRegularExpression &reminderCommentRe() {
    static const QRegularExpression re =
        ucp(QStringLiteral("\\s*<!--\\s*due:([^\\s]+)(?:\\s+remind:([0-9]+))?\\s*-->\\z"));
    return re;
}

QString shortestDecimal(double v) {
    char buf[64];
    // to_chars gives the shortest digits that read back as the same double, whatever the locale,
    // and writes no terminating zero, so the length comes from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    // A whole number gets a decimal part: 2 becomes "2.0" and 1.5 stays as it is. Exponent forms,
    // inf and nan are recognised by their letters and left alone.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')) &&
        !s.contains(QLatin1Char('i')))
        s += QStringLiteral(".0");
    return s;
}

namespace {

// A number stored as a float, such as 3.0, is refused and not rounded. On failure `out` keeps its
// old value.
bool jsonInt(const Json &j, const char *key, qint64 &out) {
    if (!j.is_object())
        return false;
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        return false;
    out = it->get<qint64>();
    return true;
}

// A missing field and one of the wrong type both give an empty string. inlineMarksToMarkdown
// writes nothing for a formula, wiki link, link or colour whose text is empty, so such records
// drop out there.
QString dataString(const Json &rec, const char *key) {
    auto d = rec.find("data");
    if (d == rec.end() || !d->is_object())
        return {};
    auto v = d->find(key);
    if (v == d->end() || !v->is_string())
        return {};
    return QString::fromStdString(v->get<std::string>());
}

} // namespace

// A record that is malformed or of an unknown kind is skipped alone; the others are still written.
// Start and end are UTF-16 indexes into `text`, and the end is inclusive.
QString textAndSpansToInlineMarkdown(const QString &text, const Json &spans) {
    if (text.isEmpty() || !spans.is_array() || spans.empty())
        return text;
    using K = InlineMark::Kind;
    static const std::pair<std::string_view, K> kinds[] = {
        {"math_inline_new", K::mathInlineNew}, {"wiki", K::wiki},          {"link", K::link},
        {"bold", K::bold},                     {"math_inline", K::mathInline}, {"italic", K::italic},
        {"code", K::code},                     {"strike", K::strike},      {"highlight", K::highlight},
        {"text_color", K::textColor},          {"font_size", K::fontSize}, {"underline", K::underline},
        {"superscript", K::superscript},       {"subscript", K::subscript}};
    std::vector<InlineMark> marks;
    marks.reserve(spans.size());
    for (const Json &rec : spans) {
        if (!rec.is_object())
            continue;
        auto k = rec.find("kind");
        if (k == rec.end() || !k->is_string())
            continue;
        InlineMark m;
        if (!jsonInt(rec, "start", m.start) || !jsonInt(rec, "end", m.end))
            continue;
        const std::string &kind = k->get_ref<const std::string &>();
        const auto known = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto &x) { return x.first == kind; });
        if (known == std::end(kinds))
            continue;
        m.kind = known->second;
        switch (m.kind) {
        case K::mathInlineNew: m.text = dataString(rec, "latex"); break;
        case K::wiki: m.text = dataString(rec, "target"); break;
        case K::link: m.text = dataString(rec, "url"); break;
        case K::highlight:
        case K::textColor: m.text = dataString(rec, "color"); break;
        case K::fontSize: {
            // Both `continue` statements act on the record loop, not the switch, so a size without
            // a numeric scale never reaches `marks`.
            auto d = rec.find("data");
            if (d == rec.end() || !d->is_object())
                continue;
            auto sc = d->find("scale");
            if (sc == d->end() || !sc->is_number())
                continue;
            m.scale = sc->get<double>();
            break;
        }
        default: break;
        }
        marks.push_back(std::move(m));
    }
    return inlineMarksToMarkdown(text, marks);
}

// Works on inclusive ranges: bold from 0 to 1 on "hello" opens before index 0 and closes before
// index 2, giving "**he**llo".
QString inlineMarksToMarkdown(const QString &text, const std::vector<InlineMark> &marks) {
    if (text.isEmpty())
        return text;
    const qint64 n = text.size();
    // Formulas are keyed by the index of the U+FFFC character that stands for them, and a later
    // mark at the same index replaces the earlier one. They are not markers, so other styles can
    // wrap them.
    std::map<qint64, QString> formulas;
    // Each marker goes in before the character at `at`: the closing ones first, the higher
    // priority first, then the opening ones, the lower priority first; markers of one
    // priority at one place keep the order of their records.
    struct Insert {
        qint64 at;
        bool opens;
        int priority;
        // std::sort is not stable, so this number is what keeps the order of marks with equal
        // place and priority.
        std::size_t record;
        QString text;
    };
    std::vector<Insert> inserts;
    inserts.reserve(marks.size() * 2);
    std::size_t record = 0;
    // A range that starts outside the text or ends before its start is dropped, and one that runs
    // past the end is cut. With five characters, 3 to 9 becomes 3 to 4 and closes at 5. No marker
    // can therefore lie beyond `n`, which the writing pass relies on.
    auto addSpan = [&](qint64 s, qint64 e, int prio, QString open, QString close) {
        if (s < 0 || e < s || s >= n)
            return;
        if (e > n - 1)
            e = n - 1;
        inserts.push_back({s, true, prio, record, std::move(open)});
        inserts.push_back({e + 1, false, prio, record, std::move(close)});
    };

    using K = InlineMark::Kind;
    for (const InlineMark &m : marks) {
        ++record;
        const qint64 s = m.start, e = m.end;
        switch (m.kind) {
        case K::mathInlineNew:
            if (s >= 0 && s < n && !m.text.isEmpty())
                formulas[s] = QLatin1Char('$') + m.text + QLatin1Char('$');
            break;
        case K::wiki: {
            if (m.text.isEmpty())
                break;
            // The end is cut as in addSpan, and the tests before sliced() keep it within the text,
            // as it requires. If the covered text equals the target "Page" the result is
            // "[[Page]]"; over the text "here" it is "[[Page|here]]".
            const qint64 ce = std::min(e, n - 1);
            const bool coversTarget = s >= 0 && s < n && ce >= s && QStringView(text).sliced(s, ce - s + 1) == QStringView(m.text);
            addSpan(s, e, 9, coversTarget ? QStringLiteral("[[") : QStringLiteral("[[") + m.text + QLatin1Char('|'),
                    QStringLiteral("]]"));
            break;
        }
        case K::link:
            if (!m.text.isEmpty())
                addSpan(s, e, 10, QStringLiteral("["), QStringLiteral("](") + m.text + QLatin1Char(')'));
            break;
        case K::bold: addSpan(s, e, 20, QStringLiteral("**"), QStringLiteral("**")); break;
        case K::mathInline: addSpan(s, e, 25, QStringLiteral("$"), QStringLiteral("$")); break;
        case K::italic: addSpan(s, e, 30, QStringLiteral("*"), QStringLiteral("*")); break;
        case K::code: addSpan(s, e, 40, QStringLiteral("`"), QStringLiteral("`")); break;
        case K::strike: addSpan(s, e, 50, QStringLiteral("~~"), QStringLiteral("~~")); break;
        case K::highlight:
            if (!m.text.isEmpty())
                addSpan(s, e, 55, QStringLiteral("<mark style=\"background:") + m.text + QStringLiteral("\">"),
                        QStringLiteral("</mark>"));
            break;
        case K::textColor:
            if (!m.text.isEmpty())
                addSpan(s, e, 56, QStringLiteral("<span style=\"color:") + m.text + QStringLiteral("\">"),
                        QStringLiteral("</span>"));
            break;
        case K::fontSize:
            // A scale within 0.01 of normal size writes no marker: 1.005 is ignored, 1.5 gives
            // "1.5em".
            if (std::fabs(m.scale - 1.0) > 0.01)
                addSpan(s, e, 57, QStringLiteral("<span style=\"font-size:") + shortestDecimal(m.scale) + QStringLiteral("em\">"),
                        QStringLiteral("</span>"));
            break;
        case K::underline: addSpan(s, e, 60, QStringLiteral("<u>"), QStringLiteral("</u>")); break;
        case K::superscript: addSpan(s, e, 65, QStringLiteral("<sup>"), QStringLiteral("</sup>")); break;
        case K::subscript: addSpan(s, e, 66, QStringLiteral("<sub>"), QStringLiteral("</sub>")); break;
        case K::none: break;
        }
    }
    // Opposite priority orders make styles over the same range nest. Bold (20) and italic (30) on
    // "ab" open as "**" then "*" and close as "*" then "**", giving "***ab***".
    std::sort(inserts.begin(), inserts.end(), [](const Insert &a, const Insert &b) {
        if (a.at != b.at)
            return a.at < b.at;
        if (a.opens != b.opens)
            return !a.opens;
        if (a.priority != b.priority)
            return a.opens ? a.priority < b.priority : a.priority > b.priority;
        return a.record < b.record;
    });

    QString out;
    out.reserve(text.size() + 16);
    const QStringView view(text);
    qint64 at = 0; // the characters before `at` are written
    // `at` only moves forward, so the markers must come in sorted order. Runs of ordinary
    // characters are copied whole; a U+FFFC is replaced by its formula, or left out if it has
    // none. "a", U+FFFC, "b" with the formula x at index 1 gives "a$x$b".
    auto writeUpTo = [&](qint64 end) {
        while (at < end) {
            qint64 run = at;
            while (run < end && view[run].unicode() != 0xFFFC)
                ++run;
            out += view.sliced(at, run - at);
            at = run;
            if (at < end) {
                if (auto f = formulas.find(at); f != formulas.end())
                    out += f->second;
                ++at;
            }
        }
    };
    for (const Insert &insert : inserts) {
        writeUpTo(insert.at);
        out += insert.text;
    }
    // Writes what follows the last marker. With no markers at all, this call alone produces the
    // whole text.
    writeUpTo(n);
    return out;
}

// Each style is marked by the same sentinel before and after its text, so "hi" between two U+2061
// becomes "**hi**". The rules run one after another over the whole string and leave each other's
// sentinels alone, which lets styles nest.
QString restoreStyling(const QString &text) {
    struct Rule {
        QChar sentinel;
        // When false, an adjacent pair is not turned into markers. An empty bold pair would
        // otherwise give four asterisks, which hrRe takes for a rule.
        bool allowEmpty;
        QString open, close;
    };
    static const Rule rules[] = {
        {QChar(0x2062), false, QStringLiteral("*"), QStringLiteral("*")},
        {QChar(0x2061), false, QStringLiteral("**"), QStringLiteral("**")},
        {QChar(0x2064), false, QStringLiteral("~~"), QStringLiteral("~~")},
        {QChar(0x2065), false, QStringLiteral("<u>"), QStringLiteral("</u>")},
        {QChar(0xE000), true, QStringLiteral("<sup>"), QStringLiteral("</sup>")},
        {QChar(0xE001), true, QStringLiteral("<sub>"), QStringLiteral("</sub>")},
    };
    QString s = text;
    for (const Rule &r : rules) {
        if (!s.contains(r.sentinel))
            continue;
        QString out;
        qsizetype i = 0;
        while (i < s.size()) {
            if (s.at(i) == r.sentinel) {
                const qsizetype j = s.indexOf(r.sentinel, i + 1);
                // indexOf gives -1 when no partner follows, which fails j > i, so a lone sentinel
                // is copied as it is. After a refused empty pair, the second sentinel may still
                // open a pair with a later one.
                if (j > i && (r.allowEmpty || j > i + 1)) {
                    out += r.open + s.mid(i + 1, j - i - 1) + r.close;
                    i = j + 1;
                    continue;
                }
            }
            out += s.at(i);
            ++i;
        }
        s = out;
    }
    return s;
}

// The first form that fits decides the result. A fence line returns untouched, sentinels included,
// and a quote gives only the text after its marks. The other list and heading forms keep their
// indent and get the ASCII marker that the line patterns above accept.
QString toMarkdownLine(const QString &t) {
    // One glyph plus at least six more: seven or more U+2015 count as a rule, fewer stay text.
    static const QRegularExpression ruleGlyphs(QStringLiteral("^\\x{2015}\\x{2015}{6,}\\z"));
    static const QRegularExpression quote = ucp(QStringLiteral("^(\\s*)(>+)(\\s*)(.*)\\z"));
    static const QRegularExpression fullWidthHead = ucp(QStringLiteral("^(\\x{FF03}{1,6})\\s+(.*)\\z"));
    static const QRegularExpression box = ucp(QStringLiteral("^(\\s*)(\\x{2611}|\\x{2610})\\s+(.*)\\z"));
    static const QRegularExpression bullet = ucp(QStringLiteral("^(\\s*)([\\x{2022}\\x{25E6}\\x{25AA}])\\s+(.*)\\z"));
    static const QRegularExpression numParen = ucp(QStringLiteral("^(\\s*)([0-9]+)\\)\\s+(.*)\\z"));

    // Each pattern below runs only on a text holding the character it needs. The fence is the
    // reader's prefix check (^\s*```), and so is the quote for a text of one line.
    if (isFenceLine(t))
        return t;
    if (t.contains(QChar(0x2015)) && ruleGlyphs.match(trim(t)).hasMatch())
        return QStringLiteral("---");
    // With a line break inside, the full pattern decides. Its dot does not cross a break, so it
    // matches only if all breaks lie in the white space around the marks.
    if (!t.contains(QLatin1Char('\n'))) {
        if (auto m = quoteLine(t))
            return restoreStyling(t.mid(m->textStart));
    } else if (auto m = t.contains(QLatin1Char('>')) ? quote.match(t) : QRegularExpressionMatch(); m.hasMatch()) {
        return restoreStyling(m.captured(4));
    }
    if (t.contains(QChar(0xFF03))) {
        // The heading pattern allows no indent, so leading white space is counted off first and
        // written back as that many plain spaces, whatever characters it held. Two U+FF03 and
        // "Title" become "## Title".
        qsizetype lead = 0;
        while (lead < t.size() && t.at(lead).isSpace())
            ++lead;
        if (auto m = fullWidthHead.match(t.mid(lead)); m.hasMatch())
            return QString(lead, QLatin1Char(' ')) + QString(m.captured(1).size(), QLatin1Char('#')) + QLatin1Char(' ') +
                   restoreStyling(m.captured(2));
    }
    const auto has = [&t](std::initializer_list<char16_t> any) {
        for (char16_t c : any)
            if (t.contains(QChar(c)))
                return true;
        return false;
    };
    // U+2611 is the ticked box: followed by " milk" it becomes "- [x] milk", while U+2610 gives "-
    // [ ] milk".
    if (auto m = has({0x2610, 0x2611}) ? box.match(t) : QRegularExpressionMatch(); m.hasMatch())
        return m.captured(1) + QStringLiteral("- ") +
               (m.captured(2) == QStringLiteral("\u2611") ? QStringLiteral("[x]") : QStringLiteral("[ ]")) +
               QLatin1Char(' ') + restoreStyling(m.captured(3));
    if (auto m = has({0x2022, 0x25E6, 0x25AA}) ? bullet.match(t) : QRegularExpressionMatch(); m.hasMatch())
        return m.captured(1) + QStringLiteral("- ") + restoreStyling(m.captured(3));
    // "3) tea" becomes "3. tea", the only numbered form olRe accepts.
    if (auto m = t.contains(QLatin1Char(')')) ? numParen.match(t) : QRegularExpressionMatch(); m.hasMatch())
        return m.captured(1) + m.captured(2) + QStringLiteral(". ") + restoreStyling(m.captured(3));
    return restoreStyling(t);
}

// One outer pipe is removed at each end first, so the borders add no empty cells. "| a | b\|c |"
// gives "a" and "b|c". An empty line still gives one empty cell.
QStringList splitTableRowCells(const QString &line) {
    QString s = trim(line);
    if (s.startsWith(QLatin1Char('|')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('|')))
        s.chop(1);
    QStringList cells;
    QString cur;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // An escaped pipe becomes part of the cell, and the extra step skips it so that it is not
        // seen again as a divider. A backslash before anything else is kept.
        if (c == QLatin1Char('\\') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('|')) {
            cur += QLatin1Char('|');
            ++i;
        } else if (c == QLatin1Char('|')) {
            cells << trim(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    cells << trim(cur);
    return cells;
}

bool isTableSeparatorLine(const QString &line) {
    static const QRegularExpression piece(QStringLiteral("^:?-{3,}:?\\z"));
    QString s = trim(line);
    if (s.isEmpty())
        return false;
    if (s.startsWith(QLatin1Char('|')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('|')))
        s.chop(1);
    const QStringList parts = s.split(QLatin1Char('|'));
    // At least two columns are needed: "| --- | :---: |" passes, "|---|" does not. This also keeps
    // a bare "---" from being read as a table separator.
    if (parts.size() < 2)
        return false;
    for (const QString &p : parts) {
        const QString t = trim(p);
        if (t.isEmpty() || !piece.match(t).hasMatch())
            return false;
    }
    return true;
}

// A cell must stay on one row, so line breaks become spaces. "\r\n" is replaced first, otherwise
// one break would leave two spaces. The lookbehind skips pipes that already have a backslash:
// "a|b" becomes "a\|b", and a second call changes nothing.
QString escCell(const QString &inlineMd) {
    static const QRegularExpression pipe(QStringLiteral("(?<!\\\\)\\|"));
    QString s = inlineMd;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(pipe, QStringLiteral("\\|"));
    return s;
}

// Only the end of the name counts, in any letter case; the content is not read. Each ending
// includes its dot, so "x.docx" does not match ".doc" and the order of the table does not matter.
// Unknown or missing endings get the general binary type.
QString assetMimeFromName(const QString &name) {
    static const std::pair<const char *, const char *> endings[] = {
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".bmp", "image/bmp"},
        {".heic", "image/heic"},
        {".heif", "image/heic"},
        {".pdf", "application/pdf"},
        {".zip", "application/zip"},
        {".md", "text/markdown"},
        {".txt", "text/plain"},
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
    const QString lower = name.toLower();
    for (const auto &[ending, mime] : endings)
        if (lower.endsWith(QLatin1String(ending)))
            return QString::fromLatin1(mime);
    return QStringLiteral("application/octet-stream");
}

} // namespace zd::md
