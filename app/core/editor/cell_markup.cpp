/*
 * Turns the one-line markup of a table cell into styled text and back, and decides when two cells
 * count as equal. Reading goes through CellParser, which strips the markers in one pass and
 * collects text, placeholders and inclusive spans. Writing goes through encodeCell, which keeps a
 * stack of open styles while it walks the characters. cellEditText joins both directions: it
 * writes a form, reads it back and accepts it once cellShapeOf agrees. Reader, writer and the list
 * of round-trippable styles therefore have to change together.
 */
#include "core/editor/cell_markup.h"

#include "core/editor/markdown_syntax.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace zd {

namespace {

// The characters that can start markup, and the ones a backslash can escape. The same set decides
// in cellTextToAttributed whether a text needs parsing at all, so a new marker has to be added
// here too.
bool isMarkerChar(QChar c) {
    const char16_t u = c.unicode();
    return u == '\\' || u == '*' || u == '`' || u == '~' || u == '$' || u == '<' || u == '[';
}

// Positions outside the text count as whitespace, so a star at the very end cannot open and one at
// the very start cannot close.
bool isWs(const QString &s, qsizetype i) { return i < 0 || i >= s.size() || md::isTrimSpace(s.at(i)); }

// Code units above 127 count as alphanumeric, so accented letters and CJK characters block
// single-star italics just as Latin letters do.
bool isAlnum(const QString &s, qsizetype i) {
    if (i < 0 || i >= s.size())
        return false;
    const char16_t u = s.at(i).unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u > 127;
}

// Matches only at p itself. Without the anchor option the pattern would search ahead, and the
// caller, which advances from p by the matched length, would lose its place.
QRegularExpressionMatch matchAt(const QRegularExpression &re, const QString &s, qsizetype p) {
    return re.match(s, p, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
}

// The text holds one U+FFFC for each formula, and placeholders is keyed by that character's index.
// Span ends are inclusive; a span whose markers enclosed nothing ends before it starts, and
// fromParsed drops it.
struct Parsed {
    QString text;
    QMap<int, QVariant> placeholders;
    std::vector<AttributionSpan> spans;
};

// Good for one parse call, as text and stack are not reset. Link labels get a parser of their own,
// so a marker inside a label cannot close a style opened outside it.
class CellParser {
public:
    explicit CellParser(bool formula) : m_formula(formula) {}

    Parsed parse(const QString &s) {
        static const QRegularExpression formulaRe(QStringLiteral("\\$([^\\$]+)\\$"));
        static const QRegularExpression codeRe(QStringLiteral("`((?:[^`\\\\]|\\\\.)*)`"));
        static const QRegularExpression wikiRe(QStringLiteral("\\[\\[([^\\[\\]|]+)(?:\\|((?:[^\\[\\]\\\\]|\\\\.)+))?\\]\\]"));
        static const QRegularExpression linkRe(QStringLiteral("\\[((?:[^\\[\\]\\\\]|\\\\.)+)\\]\\(([^)\\s]+)\\)"));
        qsizetype p = 0;
        const qsizetype n = s.size();
        while (p < n) {
            const QChar c = s.at(p);
            // Escapes come before the marker tests, so an escaped character neither opens nor
            // closes a style. A backslash before any other character is ordinary text.
            if (c == QLatin1Char('\\') && p + 1 < n && isMarkerChar(s.at(p + 1))) {
                m_out.text += s.at(p + 1);
                p += 2;
                continue;
            }
            // For "a$x$b" the text becomes a, U+FFFC, b, with the formula x stored under index 1.
            // This stands before the formula-cell shortcut because inline formulas are read in
            // those cells too. "$$" has nothing between the dollars and stays as typed.
            if (c == QLatin1Char('$')) {
                if (auto m = matchAt(formulaRe, s, p); m.hasMatch()) {
                    m_out.placeholders.insert(offset(), mathPlaceholder(m.captured(1)));
                    m_out.text += QChar(0xFFFC);
                    p += m.capturedLength(0);
                    continue;
                }
            }
            if (m_formula) {
                m_out.text += c;
                ++p;
                continue;
            }
            if (c == QLatin1Char('`')) {
                if (auto m = matchAt(codeRe, s, p); m.hasMatch()) {
                    QString code = m.captured(1);
                    // Inside code only the backtick is unescaped and other backslashes stay, which
                    // mirrors what encodeCell writes there.
                    code.replace(QStringLiteral("\\`"), QStringLiteral("`"));
                    const int start = offset();
                    m_out.text += code;
                    if (offset() > start)
                        m_out.spans.push_back({named(QStringLiteral("inline_code")), start, offset() - 1});
                    p += m.capturedLength(0);
                    continue;
                }
            }
            if (s.mid(p, 2) == QStringLiteral("[[") && (p == 0 || s.at(p - 1) != QLatin1Char('!'))) {
                if (auto m = matchAt(wikiRe, s, p); m.hasMatch()) {
                    const QString target = md::trim(m.captured(1));
                    const int start = offset();
                    // "[[Note|see *x*]]" gives "see x" with italics on 4-4 and the link on 0-4.
                    // Without a label the trimmed target itself becomes the text. Only the label
                    // is parsed; the target is taken literally.
                    if (m.capturedStart(2) >= 0)
                        append(CellParser(false).parse(m.captured(2)));
                    else
                        m_out.text += target;
                    if (offset() > start && !target.isEmpty())
                        m_out.spans.push_back({folivane::makeAttribution<WikiLinkAttribution>(target), start, offset() - 1});
                    p += m.capturedLength(0);
                    continue;
                }
            }
            if (c == QLatin1Char('[')) {
                if (auto m = matchAt(linkRe, s, p); m.hasMatch()) {
                    const int start = offset();
                    append(CellParser(false).parse(m.captured(1)));
                    if (offset() > start)
                        m_out.spans.push_back({folivane::makeAttribution<folivane::LinkAttribution>(m.captured(2)), start, offset() - 1});
                    p += m.capturedLength(0);
                    continue;
                }
            }
            if (c == QLatin1Char('<') && tag(s, p))
                continue;
            // Closing is tried before opening, so the second pair ends the style instead of
            // starting a nested one. An opener needs another pair later on and no blank right
            // after it; otherwise the tildes remain text.
            if (s.mid(p, 2) == QStringLiteral("~~")) {
                if (topCloses(QStringLiteral("~~"))) {
                    close();
                    p += 2;
                    continue;
                }
                if (s.indexOf(QStringLiteral("~~"), p + 2) >= 0 && !isWs(s, p + 2)) {
                    m_stack.push_back({named(QStringLiteral("strikethrough")), QStringLiteral("~~"), offset()});
                    p += 2;
                    continue;
                }
            }
            if (c == QLatin1Char('*')) {
                const QString marker = s.mid(p, 2) == QStringLiteral("**") ? QStringLiteral("**") : QStringLiteral("*");
                const qsizetype q = p + marker.size();
                const bool single = marker.size() == 1;
                // A single star closes only when no letter or digit follows, and opens only when
                // none comes before, so "2*3*4" keeps its stars. Double stars have no such limit:
                // "a**b**c" makes b bold.
                if (topCloses(marker) && !isWs(s, p - 1) && (!single || !isAlnum(s, q))) {
                    close();
                    p = q;
                    continue;
                }
                if (!isWs(s, q) && (!single || !isAlnum(s, p - 1)) && closerExists(s, marker, q)) {
                    m_stack.push_back({named(single ? QStringLiteral("italics") : QStringLiteral("bold")), marker, offset()});
                    p = q;
                    continue;
                }
            }
            m_out.text += c;
            ++p;
        }
        return m_out;
    }

private:
    struct Open {
        AttributionPtr attribution;
        QString closer;
        int start;
    };

    // Index the next character will get. As span ends are inclusive, a span closed now ends at
    // offset() - 1.
    int offset() const { return int(m_out.text.size()); }

    // The label was parsed with indexes from zero; base moves its spans and placeholders to where
    // the label lands, so it has to be read before the text grows.
    void append(const Parsed &inner) {
        const int base = offset();
        m_out.text += inner.text;
        for (auto it = inner.placeholders.begin(); it != inner.placeholders.end(); ++it)
            m_out.placeholders.insert(base + it.key(), it.value());
        for (const auto &sp : inner.spans)
            m_out.spans.push_back({sp.attribution, sp.start + base, sp.end + base});
    }

    // Only the innermost open style can close, which keeps the spans made from the stack from
    // crossing.
    bool topCloses(const QString &closer) const { return !m_stack.empty() && m_stack.back().closer == closer; }

    // The stack must not be empty; callers make sure through topCloses.
    void close() {
        const Open o = m_stack.back();
        m_stack.pop_back();
        m_out.spans.push_back({o.attribution, o.start, offset() - 1});
    }

    // Reads one opening or closing tag at p and moves p past it. Names must be lower case and
    // without attributes, and an opening tag counts only when its closing tag appears later in the
    // text.
    bool tag(const QString &s, qsizetype &p) {
        static const std::pair<const char *, const char *> tags[] = {
            {"u", "underline"}, {"sup", "superscript"}, {"sub", "subscript"}, {"b", "bold"}, {"i", "italics"}};
        for (const auto &[name, attr] : tags) {
            const QString open = QStringLiteral("<%1>").arg(QLatin1String(name));
            const QString closeTag = QStringLiteral("</%1>").arg(QLatin1String(name));
            if (s.mid(p, closeTag.size()) == closeTag && topCloses(closeTag)) {
                close();
                p += closeTag.size();
                return true;
            }
            if (s.mid(p, open.size()) == open && s.indexOf(closeTag, p + open.size()) >= 0) {
                m_stack.push_back({named(QString::fromLatin1(attr)), closeTag, offset()});
                p += open.size();
                return true;
            }
        }
        return false;
    }

    // Looks for a later marker that meets the same blank and alphanumeric rules parse applies when
    // closing. A search for a single star passes over the first star of a double one, since parse
    // tries that pair as bold.
    static bool closerExists(const QString &s, const QString &m, qsizetype q) {
        qsizetype b = s.indexOf(m, q);
        while (b >= 0) {
            const bool qualifies = !isWs(s, b - 1) && (m.size() != 1 || !isAlnum(s, b + 1));
            if (qualifies) {
                if (m.size() == 2)
                    return true;
                if (s.mid(b, 2) != QStringLiteral("**"))
                    return true;
            }
            b = s.indexOf(m, b + 1);
        }
        return false;
    }

    bool m_formula;
    Parsed m_out;
    std::vector<Open> m_stack;
};

AttributedText fromParsed(const Parsed &p) {
    std::vector<AttributionSpan> spans;
    for (const auto &s : p.spans)
        if (s.end >= s.start)
            spans.push_back(s);
    return AttributedText(p.text, spans, p.placeholders);
}

// Lower ranks open first and so end up outside. Code is innermost because the reader takes its
// content literally, while a link label is parsed and may hold other styles.
int nestingRank(const AttributionPtr &a) {
    if (attrAs<folivane::LinkAttribution>(a) || attrAs<WikiLinkAttribution>(a))
        return 0;
    if (isNamed(a, QStringLiteral("inline_code")))
        return 9;
    return 5;
}

// The mode changes bold and italics only: italic writes italics as a tag, all writes both as tags.
// Wiki links get the form with a label here; encodeCell handles the short one. A style without
// markers throws, which encodeCell avoids by taking its styles from cellAttrsAt.
std::pair<QString, QString> markersFor(const AttributionPtr &a, TagMode mode) {
    if (auto l = attrAs<folivane::LinkAttribution>(a))
        return {QStringLiteral("["), QStringLiteral("](") + l->linkText() + QLatin1Char(')')};
    if (auto w = attrAs<WikiLinkAttribution>(a))
        return {QStringLiteral("[[") + w->target() + QLatin1Char('|'), QStringLiteral("]]")};
    const QString id = a->id();
    if (id == QStringLiteral("bold"))
        return mode == TagMode::all ? std::pair{QStringLiteral("<b>"), QStringLiteral("</b>")}
                                    : std::pair{QStringLiteral("**"), QStringLiteral("**")};
    if (id == QStringLiteral("italics"))
        return mode == TagMode::none ? std::pair{QStringLiteral("*"), QStringLiteral("*")}
                                     : std::pair{QStringLiteral("<i>"), QStringLiteral("</i>")};
    if (id == QStringLiteral("underline"))
        return {QStringLiteral("<u>"), QStringLiteral("</u>")};
    if (id == QStringLiteral("strikethrough"))
        return {QStringLiteral("~~"), QStringLiteral("~~")};
    if (id == QStringLiteral("inline_code"))
        return {QStringLiteral("`"), QStringLiteral("`")};
    if (id == QStringLiteral("superscript"))
        return {QStringLiteral("<sup>"), QStringLiteral("</sup>")};
    if (id == QStringLiteral("subscript"))
        return {QStringLiteral("<sub>"), QStringLiteral("</sub>")};
    throw std::logic_error(("not round-trippable: " + a->toString()).toStdString());
}

std::vector<AttributionPtr> cellAttrsAt(const AttributedText &cell, int i) {
    std::vector<AttributionPtr> out;
    for (const auto &s : cell.spans())
        if (s.start <= i && i <= s.end && cellAttributionIsRoundTrippable(s.attribution))
            out.push_back(s.attribution);
    return out;
}

// Compares by value, since equal styles may be held by different objects.
bool containsAttr(const std::vector<AttributionPtr> &v, const AttributionPtr &a) {
    return std::any_of(v.begin(), v.end(), [&](const AttributionPtr &x) { return x->equals(*a); });
}

} // namespace

// Tells which styles survive as text. These ids, the markers in markersFor and the styles
// CellParser reads have to agree; an id added only here would make markersFor throw.
bool cellAttributionIsRoundTrippable(const AttributionPtr &a) {
    if (!a)
        return false;
    if (attrAs<folivane::LinkAttribution>(a) || attrAs<WikiLinkAttribution>(a))
        return true;
    static const QStringList ids = {"bold", "italics", "underline", "strikethrough", "inline_code", "superscript",
                                    "subscript"};
    return isNamed(a, a->id()) && ids.contains(a->id());
}

// Text without a marker character skips the parser. A leading "=" sets formula mode for the whole
// text.
AttributedText cellTextToAttributed(const QString &markup) {
    bool marker = false;
    for (QChar c : markup)
        if (isMarkerChar(c)) {
            marker = true;
            break;
        }
    if (!marker)
        return AttributedText(markup);
    return fromParsed(CellParser(markup.startsWith(QLatin1Char('='))).parse(markup));
}

// Only formulas and styles with a markup form count. A cell that carries nothing but other
// attributions is still treated as plain text.
bool cellHasStructure(const AttributedText &cell) {
    for (const QVariant &v : cell.placeholders())
        if (mathPlaceholderLatex(v))
            return true;
    if (cell.isEmpty())
        return false;
    for (const auto &s : cell.spans())
        if (cellAttributionIsRoundTrippable(s.attribution))
            return true;
    return false;
}

// A cell with structure is taken as already read, so its stars are literal. A plain one is read as
// markup: stored "**x**" shows as a bold x.
AttributedText displayTextOfCell(const AttributedText &cell) {
    if (cellHasStructure(cell))
        return cell;
    for (QChar c : cell.text())
        if (isMarkerChar(c))
            return cellTextToAttributed(cell.text());
    return cell;
}

// Editing starts from the display form, so markup stored in a plain cell already appears as
// styling. cellCommitEditModel takes the edited text back.
AttributedText cellEditModel(const AttributedText &cell) {
    const AttributedText d = displayTextOfCell(cell);
    return AttributedText(d.text(), d.spans(), d.placeholders());
}

// Reduces a cell to three comparable strings; bold on the first three characters becomes
// "bold@0-2". Styles without a markup form are left out and cannot make two cells differ.
CellShape cellShapeOf(const AttributedText &cell) {
    CellShape shape;
    shape.text = cell.text();
    QStringList ph;
    for (auto it = cell.placeholders().begin(); it != cell.placeholders().end(); ++it)
        ph << QString::number(it.key()) + QLatin1Char(':') + placeholderToString(it.value());
    shape.placeholders = ph.join(QLatin1Char(','));
    QStringList items;
    for (const auto &s : cell.spans()) {
        if (!cellAttributionIsRoundTrippable(s.attribution))
            continue;
        QString name;
        if (auto l = attrAs<folivane::LinkAttribution>(s.attribution))
            name = QStringLiteral("link:") + l->linkText();
        else if (auto w = attrAs<WikiLinkAttribution>(s.attribution))
            name = QStringLiteral("wiki:") + w->target();
        else
            name = s.attribution->id();
        items << name + QLatin1Char('@') + QString::number(s.start) + QLatin1Char('-') + QString::number(s.end);
    }
    // Sorted so that the order in which spans were added does not matter to the comparison.
    std::sort(items.begin(), items.end());
    shape.spans = items.join(QLatin1Char('|'));
    return shape;
}

bool cellContentEquals(const AttributedText &a, const AttributedText &b) { return cellShapeOf(a) == cellShapeOf(b); }

// Here open is the stack of styles whose opening marker is written but not yet closed. escape puts
// a backslash before marker characters outside code, and formula leaves the styles out. The result
// need not read back to the same cell, which is why cellEditText checks it.
QString encodeCell(const AttributedText &cell, bool escape, bool formula, TagMode mode) {
    const QString &t = cell.text();
    const int n = int(t.size());
    QString out;
    std::vector<AttributionPtr> open;
    auto closeFrom = [&](size_t keep) {
        while (open.size() > keep) {
            out += markersFor(open.back(), mode).second;
            open.pop_back();
        }
    };
    int i = 0;
    while (i < n) {
        std::vector<AttributionPtr> here = formula ? std::vector<AttributionPtr>{} : cellAttrsAt(cell, i);
        if (here.size() == 1) {
            // The short wiki form fits only when the link is the sole style and covers exactly its
            // target. "see Note" linked on 4-7 to Note gives "see [[Note]]", while a link to Note
            // over "Notes" becomes "[[Note|Notes]]".
            if (auto w = attrAs<WikiLinkAttribution>(here.front()); w && !containsAttr(open, here.front()) &&
                                                                      !w->target().isEmpty()) {
                const int len = int(w->target().size());
                bool ok = t.mid(i, len) == w->target();
                for (int k = i; ok && k < i + len; ++k) {
                    const auto at = cellAttrsAt(cell, k);
                    ok = !cell.placeholders().contains(k) && at.size() == 1 && at.front()->equals(*here.front());
                }
                if (ok && i + len < n && containsAttr(cellAttrsAt(cell, i + len), here.front()))
                    ok = false;
                if (ok) {
                    closeFrom(0);
                    out += QStringLiteral("[[") + t.mid(i, len) + QStringLiteral("]]");
                    i += len;
                    continue;
                }
            }
        }
        // Markers have to nest, so everything above the first ended style is closed and reopened
        // if it goes on. With bold on 0-1 and italics on 1-2 of "abc", both close after b and
        // italics opens again before c.
        size_t keep = 0;
        while (keep < open.size() && containsAttr(here, open[keep]))
            ++keep;
        closeFrom(keep);
        std::vector<AttributionPtr> toOpen;
        for (const auto &a : here)
            if (!containsAttr(open, a))
                toOpen.push_back(a);
        std::stable_sort(toOpen.begin(), toOpen.end(),
                         [](const AttributionPtr &x, const AttributionPtr &y) { return nestingRank(x) < nestingRank(y); });
        for (const auto &a : toOpen) {
            out += markersFor(a, mode).first;
            open.push_back(a);
        }
        // A placeholder that is not a formula falls through and is written as its plain character.
        if (auto latex = cell.placeholders().contains(i) ? mathPlaceholderLatex(cell.placeholders().value(i)) : std::nullopt) {
            out += QLatin1Char('$') + *latex + QLatin1Char('$');
        } else {
            const QChar c = t.at(i);
            const bool inCode = std::any_of(open.begin(), open.end(),
                                            [](const AttributionPtr &a) { return isNamed(a, QStringLiteral("inline_code")); });
            // A backtick inside code is escaped whatever escape says, as it would end the code;
            // other marker characters need no backslash there.
            if (inCode) {
                if (c == QLatin1Char('`'))
                    out += QLatin1Char('\\');
            } else if (escape && isMarkerChar(c)) {
                out += QLatin1Char('\\');
            }
            out += c;
        }
        ++i;
    }
    closeFrom(0);
    return out;
}

QString cellEditText(const AttributedText &cell) {
    if (cell.isEmpty())
        return {};
    if (!cellHasStructure(cell))
        return cell.text();
    const CellShape shape = cellShapeOf(cell);
    const bool formula = cell.text().startsWith(QLatin1Char('='));
    // From most readable to most explicit. With bold on the a of "a *b*" the second is needed, or
    // b would turn italic. A bold italic x written as "***x***" reads back as "x**", so the third,
    // with a tag for italics, is taken. If none fits, the last one tried is returned.
    const std::pair<bool, TagMode> variants[] = {
        {false, TagMode::none}, {true, TagMode::none}, {true, TagMode::italic}, {true, TagMode::all}};
    QString last;
    for (const auto &[escape, mode] : variants) {
        last = encodeCell(cell, escape, formula, mode);
        if (cellShapeOf(cellTextToAttributed(last)) == shape)
            return last;
        // No styles are written for a formula cell, so only the first form is tried.
        if (formula)
            break;
    }
    return last;
}

// Applies markup typed into a cell that may already carry styles. The text is cut into runs of
// equal styles and each run is read on its own, so a marker pair cannot reach across a style
// change. Runs shrink as markers are consumed, hence the separate output index o.
AttributedText cellCommitEditModel(const AttributedText &edited) {
    if (edited.isEmpty())
        return {};
    if (edited.spans().empty() && edited.placeholders().isEmpty())
        return cellTextToAttributed(edited.text());
    const bool formulaCell = edited.text().startsWith(QLatin1Char('='));
    const QString &t = edited.text();
    const int n = int(t.size());
    QString text;
    QMap<int, QVariant> placeholders;
    std::vector<AttributionSpan> spans;
    auto setAt = [&](int i) {
        std::vector<AttributionPtr> v;
        for (const auto &s : edited.spans())
            if (s.start <= i && i <= s.end)
                v.push_back(s.attribution);
        return v;
    };
    auto sameSet = [](const std::vector<AttributionPtr> &a, const std::vector<AttributionPtr> &b) {
        if (a.size() != b.size())
            return false;
        for (const auto &x : a)
            if (!containsAttr(b, x))
                return false;
        return true;
    };
    int i = 0;
    while (i < n) {
        const int o = int(text.size());
        if (edited.placeholders().contains(i)) {
            placeholders.insert(o, edited.placeholders().value(i));
            text += QChar(0xFFFC);
            ++i;
            continue;
        }
        const auto attrs = setAt(i);
        int j = i + 1;
        while (j < n && !edited.placeholders().contains(j) && sameSet(setAt(j), attrs))
            ++j;
        const QString run = t.mid(i, j - i);
        // Styled runs and formula cells are read for escapes and inline formulas only. With bold
        // on ab in "ab *c*", the plain run " *c*" reads as " c" with italics on 1-1, which becomes
        // 3-3 after adding o = 2.
        const Parsed parsed = (!attrs.empty() || formulaCell) ? CellParser(true).parse(run)
                                                              : [&] {
                                                                    const AttributedText a = cellTextToAttributed(run);
                                                                    return Parsed{a.text(), a.placeholders(), a.spans()};
                                                                }();
        text += parsed.text;
        for (auto it = parsed.placeholders.begin(); it != parsed.placeholders.end(); ++it)
            placeholders.insert(o + it.key(), it.value());
        for (const auto &s : parsed.spans)
            spans.push_back({s.attribution, s.start + o, s.end + o});
        if (int(text.size()) - 1 >= o)
            for (const auto &a : attrs)
                spans.push_back({a, o, int(text.size()) - 1});
        i = j;
    }
    AttributedText out(text, {}, placeholders);
    for (const auto &s : spans)
        if (s.start <= s.end)
            out.addAttribution(s.attribution, {s.start, s.end});
    return out;
}

// Attributions must not be null. Sizes derive from the base size, so two size styles do not
// multiply and the later one wins: a base of 20 points gives 18 for code and 13 for superscript or
// subscript.
QTextCharFormat cellRunStyle(const std::vector<AttributionPtr> &attributions, const QTextCharFormat &base,
                               const QColor &codeBackground, const QColor &linkColor) {
    QTextCharFormat f = base;
    const double baseSize = base.hasProperty(QTextFormat::FontPointSize) ? base.fontPointSize() : 14.0;
    bool link = false;
    for (const auto &a : attributions) {
        const QString id = a->id();
        if (isNamed(a, QStringLiteral("bold")))
            f.setFontWeight(700);
        else if (isNamed(a, QStringLiteral("italics")))
            f.setFontItalic(true);
        else if (isNamed(a, QStringLiteral("underline")))
            f.setFontUnderline(true);
        else if (isNamed(a, QStringLiteral("strikethrough")))
            f.setFontStrikeOut(true);
        else if (isNamed(a, QStringLiteral("inline_code"))) {
            f.setFontFamilies({QStringLiteral("monospace")});
            f.setBackground(codeBackground);
            f.setFontPointSize(baseSize * 0.9);
        } else if (isNamed(a, QStringLiteral("superscript")) || isNamed(a, QStringLiteral("subscript")))
            f.setFontPointSize(baseSize * 0.65);
        else if (attrAs<folivane::LinkAttribution>(a) || attrAs<WikiLinkAttribution>(a))
            link = true;
    }
    // Applied after the loop, so the link colour and underline hold whatever order the
    // attributions came in.
    if (link) {
        f.setForeground(linkColor);
        f.setUnderlineColor(linkColor);
        f.setFontUnderline(true);
    }
    return f;
}

} // namespace zd
