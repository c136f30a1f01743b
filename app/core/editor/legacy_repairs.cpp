// Older content brought into today's form: dollar math, link markup and hidden markers.
#include "core/editor/legacy_repairs.h"

#include "core/editor/inline_codec.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "utils/json_util.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

} // namespace

// Collects the formulas first, then rebuilds the text with each one collapsed to a single object
// character, and last moves the old spans over through an index map. For "a $x$ b" the formula has
// open 2 and close 4, and the new text is "a ", the object character, " b", with the latex "x"
// kept in the attribution on offset 2.
AttributedText LegacyRepairs::normalizeLegacyInlineMathDollarInAttributedText(const AttributedText &text) {
    const QString s = text.text();
    // One "$$" anywhere leaves the whole text alone, even if it also holds single-dollar formulas.
    if (!s.contains(QLatin1Char('$')) || s.contains(QStringLiteral("$$")))
        return text;
    struct Formula {
        int open, close;
        QString latex;
    };
    std::vector<Formula> found;
    int open = -1;
    for (int j = 0; j < s.size(); ++j) {
        const QChar c = s.at(j);
        // The character after a backslash is stepped over, so an escaped dollar neither opens nor
        // closes a formula.
        if (c == QLatin1Char('\\') && j + 1 < s.size()) {
            ++j;
            continue;
        }
        // A formula has to close on the line it opened on; a newline forgets the pending opener.
        if (c == QLatin1Char('\n')) {
            open = -1;
            continue;
        }
        if (c != QLatin1Char('$'))
            continue;
        if (j + 1 < s.size() && s.at(j + 1) == QLatin1Char('$')) {
            ++j;
            continue;
        }
        // A dollar refused as a closer is not lost: it falls through to the opener test below and
        // may replace the earlier opener.
        if (open >= 0 && isPandocMathClose(s, j)) {
            const QString latex = s.mid(open + 1, j - open - 1);
            if (!latex.isEmpty())
                found.push_back({open, j, latex});
            open = -1;
            continue;
        }
        // An opener needs a character other than trim space right after it. A dollar at the end of
        // the text or before a space also clears an earlier opener.
        open = (j + 1 < s.size() && !md::isTrimSpace(s.at(j + 1))) ? j : -1;
    }
    if (found.empty())
        return text;
    QString out;
    // Source offset to output offset. Characters that vanish, that is the latex and the closing
    // dollar, keep -1.
    std::vector<int> map(size_t(s.size()), -1);
    std::vector<std::pair<int, QString>> objects;
    int pos = 0;
    for (const Formula &f : found) {
        for (int i = pos; i < f.open; ++i) {
            map[size_t(i)] = int(out.size());
            out += s.at(i);
        }
        // The opening dollar stands for the whole formula in the map, so a span that covers it
        // ends up covering the object character.
        map[size_t(f.open)] = int(out.size());
        objects.push_back({int(out.size()), f.latex});
        out += QChar(kObjectChar);
        pos = f.close + 1;
    }
    for (int i = pos; i < s.size(); ++i) {
        map[size_t(i)] = int(out.size());
        out += s.at(i);
    }
    AttributedText result(out);
    for (const auto &span : text.spans()) {
        if (isNamed(span.attribution, QStringLiteral("math_inline")) || attrAs<MathInlineAttribution>(span.attribution))
            continue;
        // Span ends are inclusive, so both ends move inward to the nearest surviving character. In
        // "a $x$ b" a span over 2..6 becomes 2..4, while one over offset 3 alone finds no survivor
        // and is dropped.
        int a = -1, b = -1;
        for (int i = span.start; i <= span.end && i < s.size(); ++i)
            if (map[size_t(i)] >= 0) {
                a = map[size_t(i)];
                break;
            }
        for (int i = std::min(span.end, int(s.size()) - 1); i >= span.start; --i)
            if (map[size_t(i)] >= 0) {
                b = map[size_t(i)];
                break;
            }
        if (a >= 0 && b >= a)
            addAttributionNoOverwrite(result, span.attribution, a, b);
    }
    for (const auto &[at, latex] : objects)
        result.addAttribution(folivane::makeAttribution<MathInlineAttribution>(latex), {at, at});
    return result;
}

// Order and number of nodes stay as they were. A node is rebuilt under its own id only when its
// text really changed; otherwise the same pointer goes into the result.
NodeList LegacyRepairs::normalizeLegacyInlineMathDollarInNodes(const NodeList &nodes) {
    if (nodes.empty())
        return nodes;
    NodeList out;
    out.reserve(nodes.size());
    for (const auto &node : nodes) {
        // The same dollar test the converter starts with, made here so that nodes without a
        // candidate skip the conversion.
        auto convertible = [](const AttributedText &t) {
            const QString plain = plainText(t);
            return plain.contains(QLatin1Char('$')) && !plain.contains(QStringLiteral("$$"));
        };
        if (auto p = nodeAs<ParagraphNode>(node)) {
            const QString bt = p->blockType();
            if (bt != QStringLiteral("code_block") && bt != QStringLiteral("math_block") && convertible(p->text())) {
                const AttributedText t = normalizeLegacyInlineMathDollarInAttributedText(p->text());
                // A lone dollar, as in "costs $5", passes the test above but yields no formula;
                // the equal text then keeps the original node.
                if (plainText(t) != plainText(p->text()) || t.text() != p->text().text()) {
                    out.push_back(std::make_shared<ParagraphNode>(p->id(), t, p->metadata(), p->indent()));
                    continue;
                }
            }
        } else if (auto l = nodeAs<ListItemNode>(node)) {
            if (convertible(l->text())) {
                const AttributedText t = normalizeLegacyInlineMathDollarInAttributedText(l->text());
                if (t.text() != l->text().text()) {
                    out.push_back(std::make_shared<ListItemNode>(l->id(), l->type(), t, QVariantMap{}, l->indent()));
                    continue;
                }
            }
        } else if (auto tk = nodeAs<TaskNode>(node)) {
            if (convertible(tk->text())) {
                const AttributedText t = normalizeLegacyInlineMathDollarInAttributedText(tk->text());
                if (t.text() != tk->text().text()) {
                    out.push_back(std::make_shared<TaskNode>(tk->id(), t, tk->isComplete(), QVariantMap{}, tk->indent()));
                    continue;
                }
            }
        }
        out.push_back(node);
    }
    return out;
}

namespace {

// The match option for many searches of one text: its UTF-16 is checked here once, so that the
// searches need not each check all of it; a text with a broken pair is checked every time.
QRegularExpression::MatchOptions subjectCheckedOnce(const QString &text) {
    // Matching broken UTF-16 with the check switched off is undefined, so such a text has to pay
    // for the check on each search.
    return QStringView(text).isValidUtf16() ? QRegularExpression::DontCheckSubjectStringMatchOption
                                            : QRegularExpression::NoMatchOption;
}

} // namespace

// Walks the text left to right, copying plain stretches and replacing each link by its label. "see
// [[Home|start]] now" becomes "see start now" with a wiki record over 4..8 and the target "Home".
// The index map lets the caller move spans it already had onto the new text.
LegacyRepairs::LegacyLinks LegacyRepairs::legacyLinksToNativeTextAndSpans(
    const QString &s, const std::vector<std::pair<int, int>> &codeRanges) {
    static const QRegularExpression wikiRe(QStringLiteral("\\[\\[([^\\]]+?)\\]\\]"));
    static const QRegularExpression mdRe(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    LegacyLinks r;
    // Brackets, targets and addresses keep -1; only characters that reach the new text get an
    // offset.
    r.indexMap.assign(size_t(s.size()), -1);
    Json records = Json::array();
    auto usable = [&](const QRegularExpressionMatch &m) {
        const int a = int(m.capturedStart(0));
        // An exclamation mark before the bracket makes it image or embed markup, which stays in
        // the text as written.
        if (a > 0 && s.at(a - 1) == QLatin1Char('!'))
            return false;
        // Code ranges have inclusive ends, and only the start of the match is tested against them.
        for (const auto &[cs, ce] : codeRanges)
            if (cs <= a && a <= ce)
                return false;
        return true;
    };
    // The first usable match of each pattern is kept while it lies ahead: a search from a later
    // start finds the same one when every position between was tried, that is when no match
    // passed over as unusable reaches past the new start. Searching afresh each time made a
    // paragraph of many links of one kind rescan its whole tail for the other kind per link.
    struct Ahead {
        int from = -1;
        int skippedEnd = 0;
        std::optional<QRegularExpressionMatch> match;
    };
    Ahead wikiAhead, mdAhead;
    // Each search would check the whole text for broken UTF-16 first; it is checked once here.
    const auto checked = subjectCheckedOnce(s);
    auto nextMatch = [&](const QRegularExpression &re, Ahead &ahead, int from) -> std::optional<QRegularExpressionMatch> {
        // The kept answer holds only if it was searched from here or earlier, no rejected match
        // reaches past this point, and the match has not been overtaken. A kept "no match" stays
        // valid under the first two conditions, which spares the tail another scan.
        if (ahead.from >= 0 && ahead.from <= from && ahead.skippedEnd <= from &&
            (!ahead.match || ahead.match->capturedStart(0) >= from))
            return ahead.match;
        ahead = Ahead{from, 0, std::nullopt};
        auto it = re.globalMatch(s, from, QRegularExpression::NormalMatch, checked);
        while (it.hasNext()) {
            auto m = it.next();
            if (usable(m)) {
                ahead.match = m;
                break;
            }
            // Matching resumes behind a rejected match, so positions inside it were not tried as
            // starts. Its end is remembered so that a search from within it runs afresh.
            ahead.skippedEnd = std::max(ahead.skippedEnd, int(m.capturedEnd(0)));
        }
        return ahead.match;
    };
    auto copy = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            r.indexMap[size_t(i)] = int(r.text.size());
            r.text += s.at(i);
        }
    };
    int p = 0;
    while (p < s.size()) {
        auto w = nextMatch(wikiRe, wikiAhead, p);
        auto m = nextMatch(mdRe, mdAhead, p);
        if (!w && !m) {
            copy(p, int(s.size()));
            break;
        }
        // The link that starts first is taken; the other stays in its cache and is used later if
        // the walk has not passed its start by then.
        const bool takeWiki = w && !(m && m->capturedStart(0) < w->capturedStart(0));
        const auto &match = takeWiki ? *w : *m;
        const int start = int(match.capturedStart(0));
        copy(p, start);
        int end = int(match.capturedEnd(0));
        if (takeWiki) {
            const QString inner = match.captured(1);
            const qsizetype bar = inner.indexOf(QLatin1Char('|'));
            // Only the first bar separates target from label. The target is trimmed, while the
            // label keeps its spaces because its characters are mapped one to one.
            const QString target = md::trim(bar >= 0 ? inner.left(bar) : inner);
            const QString label = bar >= 0 ? inner.mid(bar + 1) : inner;
            // Where the label begins in the source: past the two brackets and, with a bar, past
            // the target and the bar. For "see [[Home|start]]" that is 4 + 2 + 5 = 11.
            const int labelSrc = start + 2 + (bar >= 0 ? int(bar) + 1 : 0);
            const int first = int(r.text.size());
            for (int k = 0; k < label.size(); ++k) {
                r.indexMap[size_t(labelSrc + k)] = int(r.text.size());
                r.text += label.at(k);
            }
            // A blank target leaves the label as plain text without a record. The record's end is
            // inclusive, hence the size minus one.
            if (!label.isEmpty() && !target.isEmpty()) {
                Json rec = Json::object();
                rec["kind"] = "wiki";
                rec["start"] = first;
                rec["end"] = int(r.text.size()) - 1;
                rec["data"] = Json{{"target", toStd(target)}};
                records.push_back(rec);
            }
        } else {
            const QString label = match.captured(1);
            QString address;
            // The pattern stops at the first closing parenthesis, so the end and the address come
            // from this call instead, and the walk resumes at that end.
            end = balancedWebLinkEnd(s, match, address);
            address = md::trim(address);
            const int first = int(r.text.size());
            for (int k = 0; k < label.size(); ++k) {
                r.indexMap[size_t(start + 1 + k)] = int(r.text.size());
                r.text += label.at(k);
            }
            if (!label.isEmpty() && !address.isEmpty()) {
                Json rec = Json::object();
                rec["kind"] = "link";
                rec["start"] = first;
                rec["end"] = int(r.text.size()) - 1;
                rec["data"] = Json{{"url", toStd(address)}};
                records.push_back(rec);
            }
        }
        p = end;
    }
    r.spans = std::make_shared<const Json>(std::move(records));
    return r;
}

// A cheap test that may say yes to text without a complete link, such as a stray "[["; the
// conversion then just gives the same text back.
bool LegacyRepairs::shouldReparseLegacyLinks(const QString &text) {
    return text.contains(QStringLiteral("[[")) || text.contains(QStringLiteral("]("));
}

// The new offset is the number of characters before the caret that carry no hidden attribution.
// With caret 5 and two hidden characters before it the result is 3.
int LegacyRepairs::mapLegacyCaretOffsetToVisibleOffset(const AttributedText &text, int caret, int newLength) {
    if (newLength < 1)
        return 0;
    const int c = std::clamp(caret, 0, int(plainText(text).size()));
    int visible = 0;
    for (int i = 0; i < c && i < text.length(); ++i) {
        bool hidden = false;
        for (const auto &a : text.getAllAttributionsAt(i))
            if (isHiddenAttribution(a))
                hidden = true;
        if (!hidden)
            ++visible;
    }
    return std::clamp(visible, 0, newLength);
}

// Walks the old markup and counts the characters before the caret that remain visible. In "see
// [[Home|start]] now" caret 13 lies two characters into the label, so the result is 4 + 2 = 6,
// after "see st".
int LegacyRepairs::mapLegacyLinkCaretOffsetToVisibleOffset(const QString &s, int caret, int newLength) {
    static const QRegularExpression wikiRe(QStringLiteral("\\[\\[([^\\]]+?)\\]\\]"));
    static const QRegularExpression mdRe(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    const int d = std::clamp(caret, 0, int(s.size()));
    int visible = 0, p = 0;
    // Each pattern's next match is searched for again only once the walk has passed its start.
    QRegularExpressionMatch w, m;
    int wFrom = -1, mFrom = -1;
    const auto checked = subjectCheckedOnce(s);
    const auto ahead = [&](const QRegularExpression &re, QRegularExpressionMatch &match, int &from) {
        // Once a pattern has no match from some position it has none further on, so an empty
        // result is not searched for again.
        if (from < 0 || (match.hasMatch() ? match.capturedStart(0) < p : false)) {
            match = re.match(s, p, QRegularExpression::NormalMatch, checked);
            from = p;
        }
    };
    while (p < s.size() && p < d) {
        ahead(wikiRe, w, wFrom);
        ahead(mdRe, m, mFrom);
        if (!w.hasMatch() && !m.hasMatch()) {
            visible += d - p;
            break;
        }
        const bool wiki = w.hasMatch() && !(m.hasMatch() && m.capturedStart(0) < w.capturedStart(0));
        const auto &match = wiki ? w : m;
        const int start = int(match.capturedStart(0));
        int end = int(match.capturedEnd(0));
        if (!wiki) {
            QString address;
            end = balancedWebLinkEnd(s, match, address);
        }
        // The caret lies before the next link or right at its start, so everything from the walk's
        // position up to it is plain text.
        if (start >= d) {
            visible += d - p;
            break;
        }
        const QString inner = match.captured(1);
        const qsizetype bar = wiki ? inner.indexOf(QLatin1Char('|')) : -1;
        const int labelLength = wiki ? int(bar >= 0 ? inner.size() - bar - 1 : inner.size()) : int(match.captured(1).size());
        // The whole link lies before the caret and counts as its label alone. A caret exactly at
        // the link's end goes on below, where the clamp gives the same full label length.
        if (end < d) {
            visible += (start - p) + labelLength;
            p = end;
            continue;
        }
        // The caret is inside the link. In a wiki target it lands at the start of the label; in a
        // web address the clamp puts it at the label's end, so "[ab](u)" with caret 5 gives 2.
        visible += start - p;
        if (wiki) {
            const int o = start + 2;
            if (bar < 0) {
                if (o < d)
                    visible += std::clamp(d - o, 0, int(inner.size()));
            } else if (o + int(bar) + 1 < d) {
                visible += std::clamp(d - (o + int(bar) + 1), 0, labelLength);
            }
        } else if (start + 1 < d) {
            visible += std::clamp(d - start - 1, 0, labelLength);
        }
        break;
    }
    return std::clamp(visible, 0, newLength);
}

// Works in two stages: hidden markers are removed first, then links are converted in the visible
// text. Each stage shifts offsets, so the spans are carried along before one edit replaces the
// node and moves the caret.
void LegacyRepairs::normalizeLegacyLinksToNativeInParagraphOnLoad(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p || !m_state.m_editor)
        return;
    const QString T = plainText(p->text());
    if (T.isEmpty())
        return;
    // The text of these blocks is not read for links, so brackets in code, math or diagrams stay
    // as they are.
    static const QStringList skipped = {"code_block", "math_block", "asset", "hr", "diagram"};
    if (skipped.contains(p->getMetadataValue(QStringLiteral("qxBlockType")).toString()))
        return;
    if (md::hrRe().match(md::trim(T)).hasMatch())
        return;
    // One rule-line or heading-body attribution, such as "h2_body", anywhere in the text is enough
    // to leave the paragraph alone.
    for (const auto &s : p->text().spans()) {
        const QString id = s.attribution->id();
        if (isNamed(s.attribution, id) && (id == QStringLiteral("hr_line") || (id.startsWith(QLatin1Char('h')) && id.endsWith(QStringLiteral("_body")))))
            return;
    }
    const bool links = shouldReparseLegacyLinks(T);
    bool hidden = false;
    for (const auto &s : p->text().spans())
        if (attrAs<WikiSyntaxAttribution>(s.attribution) || isNamed(s.attribution, QStringLiteral("inline_code_marker")))
            hidden = true;
    if (!links && !hidden)
        return;
    // From here on the span offsets count in the visible text V, no longer in T.
    const Json vis = paragraphToVisibleTextAndSpans(p->text());
    const QString V = fromStd(vis["text"].get<std::string>());
    Json spans = vis["spans"];
    QString newText = V;
    if (links) {
        // Code spans are collected in V's offsets, the same text the link search reads, so that
        // links quoted inside inline code are not converted.
        std::vector<std::pair<int, int>> code;
        for (const Json &r : spans)
            if (r.value("kind", "") == "code" && r.contains("start") && r["start"].is_number() && r.contains("end") && r["end"].is_number())
                code.push_back({r["start"].get<int>(), r["end"].get<int>()});
        const LegacyLinks converted = legacyLinksToNativeTextAndSpans(V, code);
        // Moves the existing spans from V onto the converted text. A bold 4..17 over the link in
        // "see [[Home|start]] now" becomes 4..8; a span that covered only removed markup is
        // dropped.
        Json carried = Json::array();
        for (const Json &r : spans) {
            // A record without numeric ends cannot be mapped and is left out.
            if (!r.contains("start") || !r["start"].is_number() || !r.contains("end") || !r["end"].is_number())
                continue;
            const int a = r["start"].get<int>(), b = r["end"].get<int>();
            int first = -1, last = -1;
            for (int i = std::max(0, a); i <= b && i < int(converted.indexMap.size()); ++i)
                if (converted.indexMap[size_t(i)] >= 0) {
                    if (first < 0)
                        first = converted.indexMap[size_t(i)];
                    last = converted.indexMap[size_t(i)];
                }
            if (first < 0 || last < first)
                continue;
            Json c = r;
            c["start"] = first;
            c["end"] = last;
            carried.push_back(c);
        }
        // The new link records already count in the converted text and need no mapping.
        for (const Json &r : *converted.spans)
            carried.push_back(r);
        spans = carried;
        newText = converted.text;
    }
    // Equal text means no edit is made, and the flag that reports a conversion stays untouched.
    if (newText == T)
        return;
    m_legacyLinksConverted = true;
    AttributedText text(newText);
    // Nothing has been executed yet, so a failure here leaves the paragraph in the document as it
    // was.
    try {
        applyInlineSpansToAttributedText(text, spans, 0, text.length());
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] normalizeLegacyLinksToNativeInParagraphOnLoad: skipped: %s", e.what());
        return;
    }
    // The replacement keeps the id, so positions that name this paragraph still find it.
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), text, p->metadata(), p->indent()))};
    if (m_state.m_composer) {
        const auto sel = m_state.m_composer->selection();
        // Only a collapsed caret in this paragraph is carried over; an expanded selection or one
        // in another node gets no request.
        if (sel && sel->isCollapsed() && sel->extent().nodeId() == p->id())
            if (sel->extent().nodePosition().isText()) {
                const int offset = sel->extent().nodePosition().asText().offset();
                const int c = links ? mapLegacyLinkCaretOffsetToVisibleOffset(T, offset, text.length())
                                    : mapLegacyCaretOffsetToVisibleOffset(p->text(), offset, text.length());
                // Goes after the replacement in the same batch, because the offset is valid only
                // in the new text.
                requests.push_back(std::make_shared<ChangeSelectionRequest>(
                    DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(std::clamp(c, 0, text.length())))),
                    SelectionChangeType::placeCaret));
            }
    }
    m_state.m_editor->execute(requests);
}

} // namespace zd
