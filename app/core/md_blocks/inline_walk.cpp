// The inline walk: inline children of one element into block text and spans, and the style
// values that the walk, the table builder and the HTML pre-passes share.
#include "core/md_blocks/block_json.h"
#include "core/md_blocks/json_text.h"
#include "core/md_blocks/markdown_to_blocks.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <cmath>

namespace zd::mdblocks {

namespace {

std::string toStd(const QString &s) {
    return utf8Of(s);
}

// Offsets count UTF-16 code units of the block text, and `end` is inclusive: text "abc" with "bc"
// marked gives start 1, end 2. Callers must therefore have at least one character to mark. `room`
// is the number of members the object will hold, so a caller that adds one passes more than 3.
Json span(const char *kind, qsizetype start, qsizetype end, std::size_t room = 3) {
    Json s = objectWithRoom<Json>(room);
    s["kind"] = kind;
    s["start"] = int(start);
    s["end"] = int(end);
    return s;
}

// Four members here: the three that span() fills plus "data", an object holding the single `key`.
Json spanWith(const char *kind, qsizetype start, qsizetype end, const char *key, Json value) {
    Json s = span(kind, start, end, 4);
    Json data = objectWithRoom<Json>(1);
    data[key] = std::move(value);
    s["data"] = std::move(data);
    return s;
}

// A value that is not in the named table, such as "#12ab34", comes back unchanged, so an empty
// value stays empty and callers can test for that.
QString resolvedColor(const QString &value) {
    if (const auto named = MarkdownToBlocks::cssNamedColor(value))
        return *named;
    return value;
}

// Writes the trimmed address to `url` even when it then refuses it, so `url` means something only
// after a true result.
bool linkAllowed(const QString *href, QString &url) {
    if (!href)
        return false;
    url = href->trimmed();
    if (url.isEmpty())
        return false;
    // The lenient policy refuses three schemes and lets everything else through, relative
    // addresses included. The strict one works the other way round and accepts just the three
    // prefixes listed below.
    if (MarkdownToBlocks::lenientLinks()) {
        const QString lower = url.toLower();
        return !(lower.startsWith(QStringLiteral("javascript:")) || lower.startsWith(QStringLiteral("vbscript:")) ||
                 lower.startsWith(QStringLiteral("data:")));
    }
    return url.startsWith(QStringLiteral("https://")) || url.startsWith(QStringLiteral("http://")) ||
           url.startsWith(QStringLiteral("qx://asset/"));
}

QString childrenText(const MdNode &el) {
    QString out;
    for (const auto &c : el.children)
        out += c->textContent();
    return out;
}

} // namespace

// Decodes these five entities and no others, so "&nbsp;" stays as written. Text without "&"
// returns before any replacement.
QString MarkdownToBlocks::htmlUnescape(const QString &text) {
    if (!text.contains(u'&'))
        return text;
    QString s = text;
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return s;
}

// The key is lower-cased but not trimmed, so "Red" is found and " red" is not. The values are this
// table's own shades, not the CSS ones: "red" gives #F44336, not #FF0000.
std::optional<QString> MarkdownToBlocks::cssNamedColor(const QString &name) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("red"), QStringLiteral("#F44336")},     {QStringLiteral("blue"), QStringLiteral("#2196F3")},
        {QStringLiteral("green"), QStringLiteral("#4CAF50")},   {QStringLiteral("orange"), QStringLiteral("#FF9800")},
        {QStringLiteral("purple"), QStringLiteral("#9C27B0")},  {QStringLiteral("pink"), QStringLiteral("#E91E63")},
        {QStringLiteral("cyan"), QStringLiteral("#00BCD4")},    {QStringLiteral("teal"), QStringLiteral("#009688")},
        {QStringLiteral("yellow"), QStringLiteral("#FFEB3B")},  {QStringLiteral("brown"), QStringLiteral("#795548")},
        {QStringLiteral("gray"), QStringLiteral("#757575")},    {QStringLiteral("grey"), QStringLiteral("#757575")},
        {QStringLiteral("black"), QStringLiteral("#000000")},   {QStringLiteral("white"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("crimson"), QStringLiteral("#DC143C")}, {QStringLiteral("indigo"), QStringLiteral("#3F51B5")},
        {QStringLiteral("violet"), QStringLiteral("#7B1FA2")},  {QStringLiteral("amber"), QStringLiteral("#FFC107")},
        {QStringLiteral("lime"), QStringLiteral("#CDDC39")},    {QStringLiteral("magenta"), QStringLiteral("#FF00FF")},
    };
    const auto it = table.constFind(name.toLower());
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

// Takes the first declaration of the property. The name has to follow the start of the style or a
// ";", which keeps "color" from matching inside "background-color: red".
std::optional<QString> MarkdownToBlocks::extractCssColor(const QString &style, const QString &property) {
    if (style.isEmpty())
        return std::nullopt;
    static const QRegularExpression bgRe(QStringLiteral("(?:^|;)\\s*background(?:-color)?\\s*:\\s*([#\\w]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression colorRe(QStringLiteral("(?:^|;)\\s*color\\s*:\\s*([#\\w]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The two usual properties use patterns compiled once. Another name builds its pattern on each
    // call, escaped so that its characters are matched literally.
    QRegularExpressionMatch m;
    if (property == QStringLiteral("background"))
        m = bgRe.match(style);
    else if (property == QStringLiteral("color"))
        m = colorRe.match(style);
    else
        m = QRegularExpression(QStringLiteral("(?:^|;)\\s*") + QRegularExpression::escape(property) +
                                   QStringLiteral("\\s*:\\s*([#\\w]+)"),
                               QRegularExpression::CaseInsensitiveOption)
                .match(style);
    if (!m.hasMatch())
        return std::nullopt;
    // Hex colors are put in upper case, as in the named table: "#ff9800" becomes "#FF9800". Words
    // go through the table, and unknown words are returned as they are.
    const QString v = m.captured(1).trimmed();
    if (v.startsWith(u'#'))
        return v.toUpper();
    return resolvedColor(v);
}

std::optional<QString> MarkdownToBlocks::extractCssTextAlign(const QString *style) {
    if (!style || style->isEmpty())
        return std::nullopt;
    // The first declaration, at the start or after a ";", that reads "text-align" and ":"
    // (spaces allowed around each) followed by "left", "center" or "right", in any case.
    // Read by hand: every aligned table cell asks.
    const QStringView s(*style);
    auto isSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    // The length test must come first, because sliced() requires a range that lies inside the
    // view.
    auto startsHere = [&](qsizetype at, QStringView word) {
        return s.size() - at >= word.size() && s.sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    };
    // Each round looks at one declaration. `from` may equal the size after a trailing ";", and
    // then nothing matches and the search for another ";" ends the loop.
    for (qsizetype from = 0; from <= s.size();) {
        qsizetype i = from;
        while (i < s.size() && isSpace(s[i]))
            ++i;
        if (startsHere(i, u"text-align")) {
            // 10 is the length of "text-align".
            i += 10;
            while (i < s.size() && isSpace(s[i]))
                ++i;
            if (i < s.size() && s[i] == u':') {
                ++i;
                while (i < s.size() && isSpace(s[i]))
                    ++i;
                // A prefix is enough, so "CENTER !important" gives "center", and the result is the
                // lower-case literal whatever the case in the style. With another value the scan
                // goes on: "text-align:justify;text-align:right" gives "right".
                for (const char16_t *value : {u"left", u"center", u"right"})
                    if (startsHere(i, value))
                        return QString::fromUtf16(value);
            }
        }
        const qsizetype semicolon = s.indexOf(u';', from);
        if (semicolon < 0)
            break;
        from = semicolon + 1;
    }
    return std::nullopt;
}

// Returns the value as text, up to the first space or ";": "font-size: 1.2em; color: red" gives
// "1.2em". Turning it into a scale is the work of parseFontSizeValue.
std::optional<QString> MarkdownToBlocks::extractFontSizeRaw(const QString &style) {
    if (style.isEmpty())
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral("(?:^|;)\\s*font-size\\s*:\\s*([^\\s;]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(style);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).trimmed();
}

// Gives a scale factor where 1.0 is normal size. "1.5em" and "1.5" both give 1.5, "large" gives
// 1.2, and "16px" gives nothing because the unit keeps it from reading as a number. Zero and
// negative numbers are refused as well.
std::optional<double> MarkdownToBlocks::parseFontSizeValue(const QString &value) {
    const QString v = value.toLower();
    auto number = [](const QString &s) -> std::optional<double> {
        bool ok = false;
        const double d = s.trimmed().toDouble(&ok);
        if (ok && !std::isnan(d) && d > 0)
            return d;
        return std::nullopt;
    };
    // "1.5rem" also ends in "em", but removing that leaves "1.5r", which is no number, so it falls
    // through to the checks below and yields nothing.
    if (v.endsWith(QStringLiteral("em"))) {
        QString rest = v;
        rest.remove(QStringLiteral("em"));
        if (const auto d = number(rest))
            return d;
    }
    if (const auto d = number(v))
        return d;
    if (v == QStringLiteral("small"))
        return 0.85;
    if (v == QStringLiteral("normal"))
        return 1.0;
    if (v == QStringLiteral("large"))
        return 1.2;
    if (v == QStringLiteral("xlarge") || v == QStringLiteral("x-large"))
        return 1.5;
    return std::nullopt;
}

void MarkdownToBlocks::processQxMarkers(const QString &text, QString &buffer, Json &spans) {
    // The matches of \{qx-(tc|bg|fs|u):?([^}]*)\}(.*?)\{/qx-\1\}, left to right, found with
    // remembered forward searches so that a line of openers without closers stays linear.
    struct NextOf {
        // `at` is the answer of the last search and `from` is where that search began. If a search
        // from 5 found 20, a query at 12 can reuse 20, while one at 25 must search again. A
        // remembered -1 holds for every later position. Each object must serve one text and one
        // needle.
        qsizetype at = -1, from = -1;
        qsizetype find(const QString &s, QStringView what, qsizetype pos) {
            if (from >= 0 && pos >= from && (at < 0 || at >= pos))
                return at;
            at = s.indexOf(what, pos);
            from = pos;
            return at;
        }
    };
    // The index into `kinds` also picks the closer, the remembered search and the span made at the
    // end of the loop, so the order of these lists and the tests on `k` must change together.
    static const QString kinds[4] = {QStringLiteral("tc"), QStringLiteral("bg"), QStringLiteral("fs"), QStringLiteral("u")};
    static const QString closers[4] = {QStringLiteral("{/qx-tc}"), QStringLiteral("{/qx-bg}"), QStringLiteral("{/qx-fs}"),
                                       QStringLiteral("{/qx-u}")};
    NextOf braces, lineEnds, closerAt[4];
    qsizetype last = 0;
    qsizetype pos = 0;
    while (true) {
        const qsizetype i = text.indexOf(QStringLiteral("{qx-"), pos);
        if (i < 0)
            break;
        int k = 0;
        while (k < 4 && !QStringView(text).mid(i + 4).startsWith(kinds[k]))
            ++k;
        if (k == 4) {
            pos = i + 1;
            continue;
        }
        // For "{qx-tc:red}" at i = 0, j starts at 6, steps over the ":" to 7, and the brace is at
        // 10, which makes the value "red".
        qsizetype j = i + 4 + kinds[k].size();
        if (j < text.size() && text[j] == u':')
            ++j;
        const qsizetype brace = braces.find(text, u"}", j);
        // Without a "}" from here on, no later opener can be complete either, so the search ends
        // instead of moving to the next one.
        if (brace < 0)
            break;
        const qsizetype close = closerAt[k].find(text, closers[k], brace + 1);
        const qsizetype lineEnd = lineEnds.find(text, u"\n", brace + 1);
        // A closer beyond a line feed does not count. `last` is left alone, so the rejected opener
        // is copied later as ordinary text.
        if (close < 0 || (lineEnd >= 0 && lineEnd < close)) {
            pos = i + 1;
            continue;
        }
        // The plain text before the marker has to be in the buffer before `start` is taken, or the
        // span would begin too early.
        buffer += QStringView(text).mid(last, i - last);
        last = close + closers[k].size();
        pos = last;
        const QString value = text.mid(j, brace - j);
        const QString inner = text.mid(brace + 1, close - brace - 1);
        const qsizetype start = buffer.size();
        // Nested markers write to the same buffer and span list, so their offsets are already
        // right for the whole block. The inner text is shorter than `text`, which ends the
        // recursion, and inner spans come before the outer one.
        if (inner.contains(QStringLiteral("{qx-")))
            processQxMarkers(inner, buffer, spans);
        else
            buffer += inner;
        // A marker around nothing disappears without a span, since an inclusive end would fall
        // before the start.
        if (buffer.size() <= start)
            continue;
        const qsizetype end = buffer.size() - 1;
        // An empty color or an unreadable size costs only the span; the inner text is already in
        // the buffer and stays.
        if (k == 0) {
            const QString color = resolvedColor(value);
            if (!color.isEmpty())
                spans.push_back(spanWith("text_color", start, end, "color", toStd(color)));
        } else if (k == 1) {
            const QString color = resolvedColor(value);
            if (!color.isEmpty())
                spans.push_back(BlockJsonUtils::highlightSpan(int(start), int(end), color));
        } else if (k == 2) {
            if (const auto scale = parseFontSizeValue(value))
                spans.push_back(spanWith("font_size", start, end, "scale", *scale));
        } else {
            spans.push_back(span("underline", start, end));
        }
    }
    // Copies what follows the last match, which is the whole text when nothing matched.
    buffer += QStringView(text).mid(last);
}

// Appends to `buffer` and `spans` and never clears them, so offsets refer to the whole buffer,
// including text that was there before the call. Children are walked before their parent's span is
// added, so inner spans precede outer ones.
void MarkdownToBlocks::walkInline(const MdNodes *nodes, QString &buffer, Json &spans, const WikiLinkResolver *resolver) {
    if (!nodes)
        return;
    for (const auto &node : *nodes) {
        if (node->isText()) {
            // Entities are decoded before anything is measured, so offsets count the final
            // characters: "&amp;b" takes up two, not six.
            const QString t = htmlUnescape(node->text);
            if (t.contains(QStringLiteral("{qx-")))
                processQxMarkers(t, buffer, spans);
            else
                buffer += t;
            continue;
        }
        const MdNode &el = *node;
        const QString &tag = el.tag;
        const qsizetype start = buffer.size();
        // Compares the buffer with its size before the element, so an element that added no text
        // gets no span.
        auto grewSpan = [&](const char *kind) {
            if (buffer.size() > start)
                spans.push_back(span(kind, start, buffer.size() - 1));
        };
        if (tag == QStringLiteral("strong") || tag == QStringLiteral("b")) {
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("bold");
        } else if (tag == QStringLiteral("em") || tag == QStringLiteral("i")) {
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("italic");
        } else if (tag == QStringLiteral("del") || tag == QStringLiteral("s")) {
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("strike");
        } else if (tag == QStringLiteral("code")) {
            // The children are flattened instead of walked, so style markers inside code stay
            // visible as text and no spans arise within it.
            buffer += htmlUnescape(childrenText(el));
            grewSpan("code");
        } else if (tag == QStringLiteral("u") || tag == QStringLiteral("qx-u")) {
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("underline");
        } else if (tag == QStringLiteral("mark")) {
            // A plain mark gives a "highlight" span without data; one with a color comes from
            // "qx-bg" below.
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("highlight");
        } else if (tag == QStringLiteral("qx-tc") || tag == QStringLiteral("qx-bg")) {
            walkInline(&el.children, buffer, spans, resolver);
            const QString *color = el.attr(QStringLiteral("color"));
            if (buffer.size() > start && color && !color->isEmpty()) {
                const QString c = resolvedColor(*color);
                if (tag == QStringLiteral("qx-tc"))
                    spans.push_back(spanWith("text_color", start, buffer.size() - 1, "color", toStd(c)));
                else
                    spans.push_back(BlockJsonUtils::highlightSpan(int(start), int(buffer.size() - 1), c));
            }
        } else if (tag == QStringLiteral("qx-fs")) {
            walkInline(&el.children, buffer, spans, resolver);
            const QString *scaleAttr = el.attr(QStringLiteral("scale"));
            // A missing attribute is read as an empty string, which parses to no scale, so the
            // text stays and no span is added.
            const auto scale = parseFontSizeValue(scaleAttr ? *scaleAttr : QString());
            if (buffer.size() > start && scale)
                spans.push_back(spanWith("font_size", start, buffer.size() - 1, "scale", *scale));
        } else if (tag == QStringLiteral("sup")) {
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("superscript");
        } else if (tag == QStringLiteral("sub")) {
            walkInline(&el.children, buffer, spans, resolver);
            grewSpan("subscript");
        } else if (tag == QStringLiteral("a")) {
            walkInline(&el.children, buffer, spans, resolver);
            QString url;
            // When the address is refused, the link's text stays in the block as plain text.
            if (buffer.size() > start && linkAllowed(el.attr(QStringLiteral("href")), url))
                spans.push_back(spanWith("link", start, buffer.size() - 1, "url", toStd(url)));
        } else if (tag == QStringLiteral("wiki-link")) {
            // The label is the flattened text of the children and also serves as the target when
            // there is no href.
            const QString label = childrenText(el);
            buffer += label;
            const QString *href = el.attr(QStringLiteral("href"));
            QString target = href ? *href : label;
            // Parent steps are cut out before trimming: "../notes/a" becomes "notes/a". If nothing
            // is left, the label stays as text without a span.
            target.remove(QStringLiteral("../"));
            target.remove(QStringLiteral("..\\"));
            target = target.trimmed();
            if (buffer.size() > start && !target.isEmpty()) {
                std::optional<QString> noteId;
                // Both the pointer and the function behind it may be empty, and calling an empty
                // std::function throws. An unresolved target still gets its span, with no note id.
                if (resolver && *resolver)
                    noteId = (*resolver)(target);
                spans.push_back(BlockJsonUtils::wikiSpan(int(start), int(buffer.size() - 1), target, noteId));
            }
        } else if (tag == QStringLiteral("tex-inline")) {
            // The formula takes one character in the text, U+FFFC (object replacement character),
            // so the span starts and ends at the same offset and the LaTeX source travels in its
            // data.
            buffer += QChar(0xFFFC);
            spans.push_back(spanWith("math_inline_new", start, start, "latex", toStd(childrenText(el))));
        } else if (tag == QStringLiteral("img") || tag == QStringLiteral("input")) {
            // Nothing of an image or a box enters the text.
        } else if (tag == QStringLiteral("br")) {
            buffer += u'\n';
        } else {
            // An unknown tag leaves no span of its own, but its children are walked as usual.
            walkInline(&el.children, buffer, spans, resolver);
        }
    }
}

// Starts from an empty text, so span offsets are relative to the returned string.
std::pair<QString, Json> MarkdownToBlocks::extractTextAndSpans(const MdNode &element, const WikiLinkResolver *resolver) {
    QString text;
    Json spans = Json::array();
    // Most spans come from one inline element each: room for those saves regrowing the list.
    std::size_t elements = 0;
    for (const auto &c : element.children)
        elements += c->isElement() ? 1 : 0;
    // This is only a capacity hint: nested elements or markers inside text can add more spans than
    // there are direct element children.
    if (elements > 0)
        spans.get_ref<Json::array_t &>().reserve(elements);
    walkInline(&element.children, text, spans, resolver);
    return {std::move(text), std::move(spans)};
}

} // namespace zd::mdblocks
