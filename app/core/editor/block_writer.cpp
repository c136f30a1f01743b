// One document node to one block record of the draft payload.
#include "core/editor/block_writer.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_model.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "utils/json_util.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// The single conversion from Qt text to a JSON string value here; the record builders below go
// through it, so text reaches JSON as a std::string.
Json str(const QString &s) { return toStd(s); }

// Answers only when the stored value is a QString; a number, a bool or an absent key gives nullopt
// instead of being converted. An empty string counts as present, so callers that must not write an
// empty value check for it themselves.
std::optional<QString> metaString(const DocumentNodePtr &n, const QString &key) {
    const QVariant v = n->getMetadataValue(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// Only these six types count as numbers. A bool or a numeric string does not, so neither is
// written as a size, a width or a heading level.
bool metaIsNumber(const QVariant &v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Separates the values that can be read with toLongLong() from Double and Float, which callers
// truncate or pass on as they are.
bool metaIsInteger(const QVariant &v) { return metaIsNumber(v) && v.metaType().id() != QMetaType::Double && v.metaType().id() != QMetaType::Float; }

// Left is the default alignment and is not stored: a paragraph with textAlign "left" gets no
// "align" key, while "center" comes back and is written.
std::optional<QString> alignOf(const DocumentNodePtr &n) {
    auto a = metaString(n, QStringLiteral("textAlign"));
    if (a && *a != QStringLiteral("left"))
        return a;
    return std::nullopt;
}

// The default differs from alignOf(): for a math block both "left" and "right" are written out,
// and "center" or a missing value leaves the key off. Swapping the two helpers would lose a
// formula's left alignment.
std::optional<QString> mathAlignToStore(const DocumentNodePtr &n) {
    auto a = metaString(n, QStringLiteral("textAlign"));
    if (a && (*a == QStringLiteral("left") || *a == QStringLiteral("right")))
        return a;
    return std::nullopt;
}

// The result is an object whatever the variant holds: stored JSON of another kind, or another
// variant type, becomes {}. A caller that must tell "no object" from "empty object" asks
// variantIsJsonObject() first.
Json metaJsonObject(const QVariant &v) {
    if (const Json *j = variantJson(v))
        return j->is_object() ? *j : Json::object();
    if (v.metaType().id() == QMetaType::QVariantMap)
        return variantToJson(v);
    return Json::object();
}

// Each key is written only when its value is set, and a task with no reminder leaves `attrs`
// untouched, so the stored record never carries null reminder fields.
void addReminderKeys(const ListTaskRegistry &registry, Json &attrs, const QString &id) {
    if (auto r = registry.getTaskReminder(id)) {
        if (r->dueDateMs)
            attrs["dueDateMs"] = *r->dueDateMs;
        if (r->reminderMinutesBefore)
            attrs["reminderMinutesBefore"] = *r->reminderMinutesBefore;
    }
}

// Starts a record with its id and type only. Callers add "content" and "attrs" in the order they
// want them, and some kinds leave "attrs" out altogether.
Json block(const QString &id, const char *type) {
    Json b = Json::object();
    b["id"] = str(id);
    b["type"] = type;
    return b;
}

// Copies the record with every non-object entry dropped from "spans". The result has a "spans"
// array even if the input had none or held something else under that key.
Json objectSpansOnly(const Json &textRecord) {
    Json out = textRecord;
    Json spans = Json::array();
    if (textRecord.contains("spans") && textRecord["spans"].is_array())
        for (const Json &s : textRecord["spans"])
            if (s.is_object())
                spans.push_back(s);
    out["spans"] = spans;
    return out;
}

// A missing "text" and one that is not a string both read as an empty string, so callers need no
// check of their own.
QString recordText(const Json &rec) {
    auto it = rec.find("text");
    return (it != rec.end() && it->is_string()) ? fromStd(it->get<std::string>()) : QString();
}

Json recordSpans(const Json &rec) {
    auto it = rec.find("spans");
    return (it != rec.end() && it->is_array()) ? *it : Json::array();
}

// ---- Span records written as text
// The records come out as the span codec (inline_codec.cpp) builds them as JSON, byte for
// byte as dumpJson() writes that JSON, without building it.

// Record families in the draft codec's order; placeholders are inline formulas held in the
// text's placeholder map.
enum Family : std::uint8_t {
    // The numeric values are indexes. The first eight must stay in step with the names in
    // familyOf(), and all of them before fNone select entries in kFamilyKind and kFamilyDataKey.
    // fNone stays last because its value is the number of families.
    fBold,
    fItalic,
    fUnderline,
    fStrike,
    fCode,
    fSuperscript,
    fSubscript,
    fMathInline,
    fMathNew,
    fPlaceholder,
    fLink,
    fWiki,
    fHighlight,
    fTextColor,
    fFontSize,
    fNone,
};
constexpr int kFamilies = fNone;
// Two families share the kind "math_inline_new": a formula held as an attribution and one held in
// the placeholder map. They stay separate families because appendSpan() places their data
// differently.
constexpr const char *kFamilyKind[kFamilies] = {"bold",        "italic",    "underline",   "strike",          "code",
                                                "superscript", "subscript", "math_inline", "math_inline_new", "math_inline_new",
                                                "link",        "wiki",      "highlight",   "text_color",      "font_size"};
// A null entry means the family has no "data" object at all. "scale" is the one key whose value is
// a number; the other keys take their value from SpanOut::text.
constexpr const char *kFamilyDataKey[kFamilies] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   "latex", "latex", "url",   "target", "color", "color", "scale"};
using FamilyOrder = std::array<Family, kFamilies>;
constexpr FamilyOrder kDraftOrder = {fBold,       fItalic,  fUnderline, fStrike,    fCode,      fSuperscript, fSubscript, fMathInline,
                                     fMathNew,    fPlaceholder, fLink,  fWiki,      fHighlight, fTextColor,   fFontSize};
// Paragraph records put superscript and subscript before code.
constexpr FamilyOrder kParagraphOrder = {fBold,    fItalic,      fUnderline, fStrike, fSuperscript, fSubscript, fCode, fMathInline,
                                         fMathNew, fPlaceholder, fLink,      fWiki,   fHighlight,   fTextColor, fFontSize};

// Both ends are inclusive offsets in UTF-16 units, so a record over one character has start equal
// to end. `text` and `scale` are filled only for the families that carry such a value.
struct SpanOut {
    Family family;
    qint64 start;
    qint64 end;
    QString text; // the data field of a family with a text field
    double scale = 0;
};
using SpanOuts = std::vector<SpanOut>;

// Besides the family, sets at most one of `text` and `scale`; a plain style such as bold touches
// neither. fNone marks an attribution that has no span record, and the collecting loop later
// passes it over.
Family familyOf(const AttributionPtr &a, QString &text, double &scale) {
    if (const auto *n = attrAs<NamedAttribution>(a)) {
        static const QString names[] = {QStringLiteral("bold"),        QStringLiteral("italics"),   QStringLiteral("underline"),
                                        QStringLiteral("strikethrough"), QStringLiteral("inline_code"), QStringLiteral("superscript"),
                                        QStringLiteral("subscript"),   QStringLiteral("math_inline")};
        // The position in `names` is cast straight to Family, so the order of the list is part of
        // the logic: "strikethrough" is at index 3 and gives fStrike. A name outside the list
        // falls through to the checks below.
        for (int i = 0; i < 8; ++i)
            if (n->name() == names[i])
                return Family(i);
    }
    if (const auto *m = attrAs<MathInlineAttribution>(a)) {
        text = m->latex();
        return fMathNew;
    }
    if (const auto *l = attrAs<LinkAttribution>(a)) {
        text = l->linkText();
        return fLink;
    }
    if (const auto *w = attrAs<WikiLinkAttribution>(a)) {
        text = w->target();
        return fWiki;
    }
    if (const auto *h = attrAs<HighlightAttribution>(a)) {
        text = h->color();
        return fHighlight;
    }
    if (const auto *c = attrAs<TextColorAttribution>(a)) {
        text = c->color();
        return fTextColor;
    }
    if (const auto *f = attrAs<FontScaleAttribution>(a)) {
        scale = f->scale();
        return fFontSize;
    }
    return fNone;
}

// The span records of every family in `order`, offsets through `map` (false leaves a record out).
template <class Map>
void collectSpanOuts(const AttributedText &a, const FamilyOrder &order, Map map, SpanOuts &out) {
    const int n = a.length();
    // The range ends at n - 1 because offsets are inclusive. Both callers return early on an empty
    // text, so the range is never 0 to -1.
    const auto all = attributionSpansInRange(a, 0, n - 1);
    // Each attribution is classified once here. The loop over `order` then only compares families,
    // instead of repeating the type checks for each of the fifteen.
    std::vector<SpanOut> classified;
    classified.reserve(all.size());
    for (const auto &s : all) {
        SpanOut o{fNone, s.start, s.end, QString()};
        o.family = familyOf(s.attribution, o.text, o.scale);
        classified.push_back(std::move(o));
    }
    // The records come out grouped by family, not by position in the text: all bold spans first,
    // then all italic ones, and so on. This grouping is part of the output that has to match the
    // span codec.
    for (Family fam : order) {
        if (fam == fPlaceholder) {
            // Placeholders are not attributions; they sit in a map keyed by character offset, so
            // each one yields a record over a single character. An entry that is not a formula, or
            // whose key lies outside the text, gives no record.
            for (auto it = a.placeholders().begin(); it != a.placeholders().end(); ++it) {
                auto latex = mathPlaceholderLatex(it.value());
                if (!latex || it.key() < 0 || it.key() >= n)
                    continue;
                int ms = it.key(), me = it.key();
                if (!map(it.key(), it.key(), ms, me))
                    continue;
                out.push_back({fPlaceholder, ms, me, std::move(*latex)});
            }
            continue;
        }
        for (const SpanOut &c : classified) {
            // fNone is in neither order, so an unclassified span never matches `fam`. A span whose
            // end is before its start is left out as well.
            if (c.family != fam || c.end < c.start)
                continue;
            int ms = int(c.start), me = int(c.end);
            if (!map(int(c.start), int(c.end), ms, me))
                continue;
            out.push_back({fam, ms, me, c.text, c.scale});
        }
    }
}

// draftAttributedTextToTextAndSpans() as a text and records.
QString draftTextAndSpans(const AttributedText &a, SpanOuts &spans) {
    const QString &t = a.text();
    const int n = int(t.size());
    if (n == 0)
        return QString();
    collectSpanOuts(a, kDraftOrder, [](int s, int e, int &ms, int &me) {
        ms = s;
        me = e;
        return true;
    }, spans);
    bool hasControl = false;
    for (QChar c : t)
        if (isMarkupSentinel(c)) {
            hasControl = true;
            break;
        }
    // The usual case: with no sentinel in the text, the offsets collected above already fit it,
    // and neither the offset map nor a second string has to be built.
    if (!hasControl)
        return t;
    // `map` gives each old offset its new one, or -1 for a removed sentinel. With a sentinel in
    // the middle of "aSb" (S standing for it), `kept` is "ab" and the map is 0, -1, 1.
    QString kept;
    std::vector<int> map(size_t(n), -1);
    for (int i = 0; i < n; ++i)
        if (!isMarkupSentinel(t.at(i))) {
            map[size_t(i)] = int(kept.size());
            kept += t.at(i);
        }
    SpanOuts out;
    for (SpanOut &r : spans) {
        const qint64 s = std::clamp<qint64>(r.start, 0, n - 1);
        const qint64 e = std::clamp<qint64>(r.end, 0, n - 1);
        int ns = -1, ne = -1;
        // The start moves right and the end moves left to the nearest kept character. In the
        // three-character example above, a span 1..2 starts at old offset 2, and both ends map to
        // 1, so it becomes 1..1.
        for (qint64 i = s; i < n; ++i)
            if (map[size_t(i)] >= 0) {
                ns = map[size_t(i)];
                break;
            }
        for (qint64 i = e; i >= 0; --i)
            if (map[size_t(i)] >= 0) {
                ne = map[size_t(i)];
                break;
            }
        // A span covering only sentinels crosses over here and goes: 1..1 in the same example
        // finds its start at new offset 1 and its end at 0. If nothing of the text was kept, both
        // stay -1 and every record is dropped.
        if (ns < 0 || ne < 0 || ne < ns)
            continue;
        r.start = ns;
        r.end = ne;
        out.push_back(std::move(r));
    }
    spans = std::move(out);
    return kept;
}

// paragraphToVisibleTextAndSpans() as a text and records.
QString visibleTextAndSpans(const AttributedText &a, SpanOuts &spans) {
    const QString &raw = a.text();
    const int n = int(raw.size());
    if (n == 0)
        return QString();
    // "table_line" is excepted on purpose: characters under it stay in the visible text even where
    // isHiddenAttribution() accepts it.
    auto hiddenHere = [](const AttributionPtr &x) { return isHiddenAttribution(x) && !isNamed(x, QStringLiteral("table_line")); };
    bool hidden = false;
    for (const auto &s : a.spans())
        if (hiddenHere(s.attribution)) {
            hidden = true;
            break;
        }
    QString visible = raw;
    std::vector<int> map;
    if (hidden) {
        // One flag per character, so hidden ranges may overlap or touch without a character being
        // removed twice. Span ends are clipped to the text before they are used as indexes.
        std::vector<char> drop(size_t(n), 0);
        for (const auto &s : a.spans())
            if (hiddenHere(s.attribution))
                for (int i = std::max(0, s.start); i <= std::min(n - 1, s.end); ++i)
                    drop[size_t(i)] = 1;
        visible.clear();
        // From here a non-empty `map` is the sign that characters were hidden; the offset callback
        // below tests exactly that. Since n is above zero, the map cannot be empty in this branch.
        map.assign(size_t(n), -1);
        for (int i = 0; i < n; ++i)
            if (!drop[size_t(i)]) {
                map[size_t(i)] = int(visible.size());
                visible += raw.at(i);
            }
    }
    // When everything is hidden, no records are collected: `spans` stays as the caller passed it
    // and the text is empty.
    if (visible.isEmpty())
        return QString();
    const int vn = int(visible.size());
    collectSpanOuts(a, kParagraphOrder, [&](int s, int e, int &ms, int &me) {
        if (map.empty()) {
            ms = s;
            me = e;
            // With nothing hidden the offsets pass through unchanged, but a span reaching outside
            // the text is refused, not clipped.
            return 0 <= s && s <= e && e < vn;
        }
        // Only characters inside the span are searched, so a fully hidden span keeps -1 and is
        // left out. For a raw text of six characters with 0..1 and 4..5 hidden, the map is -1, -1,
        // 0, 1, -1, -1, and a span over 0..5 becomes 0..1.
        ms = me = -1;
        for (int i = std::max(0, s); i <= std::min(e, n - 1); ++i)
            if (map[size_t(i)] >= 0) {
                ms = map[size_t(i)];
                break;
            }
        for (int i = std::min(e, n - 1); i >= std::max(0, s); --i)
            if (map[size_t(i)] >= 0) {
                me = map[size_t(i)];
                break;
            }
        return ms >= 0 && me >= ms;
    }, spans);
    return visible;
}

// The JSON writer sizes the buffer it writes to anew on each call: on a long record (a table
// of many cells) that would copy the record for every string. Each value goes through a
// buffer of its own, then onto the record.
QByteArray &scratch() {
    // One buffer per thread, emptied on each call. The reference is good for a single value: copy
    // its bytes onto the record before anything else calls scratch(), appendText() included, or
    // they are lost.
    thread_local QByteArray buffer;
    buffer.truncate(0);
    return buffer;
}

// Writes the value together with its quotes, so callers add only the key and the colon before it.
void appendText(QByteArray &out, const QString &s) {
    // A long text (a pasted line) is escaped straight onto the record from its UTF-16: it is
    // neither copied whole into UTF-8 first nor through a buffer of its own.
    constexpr qsizetype kLong = 1 << 15;
    if (s.size() >= kLong) {
        appendJsonString(out, QStringView(s));
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    QByteArray &escaped = scratch();
    appendJsonString(escaped, std::string_view(utf8.constData(), size_t(utf8.size())));
    out.append(escaped.constData(), escaped.size());
}

void appendInteger(QByteArray &out, qint64 v) {
    // The longest qint64, the lowest negative one, takes 20 characters with its sign. It fits in
    // 24, so std::to_chars cannot run out of room and its error code is not looked at.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr - digits);
}

// `s.family` indexes two tables and must not be fNone, which lies one past their end.
// collectSpanOuts() keeps this rule, since it only emits families named in an order.
void appendSpan(QByteArray &out, const SpanOut &s) {
    out += "{\"kind\":\"";
    out += kFamilyKind[s.family];
    out += '"';
    auto data = [&] {
        out += ",\"data\":{\"";
        out += kFamilyDataKey[s.family];
        out += "\":";
        if (s.family == fFontSize) {
            QByteArray &number = scratch();
            // The scale goes through the JSON number writer rather than a Qt conversion, so that
            // its digits match what a dumped record would show.
            appendJson(number, Json(s.scale));
            out.append(number.constData(), number.size());
        } else
            appendText(out, s.text);
        out += '}';
    };
    // Data stands before the offsets for attribution families and after them for placeholders. A
    // link gives {"kind":"link","data":{"url":...},"start":0,"end":4}; a placeholder at 3 gives
    // {"kind":"math_inline_new","start":3,"end":3,"data":{"latex":...}}. Making the two alike
    // would change the bytes of stored blocks.
    if (s.family != fPlaceholder && kFamilyDataKey[s.family])
        data();
    out += ",\"start\":";
    appendInteger(out, s.start);
    out += ",\"end\":";
    appendInteger(out, s.end);
    if (s.family == fPlaceholder)
        data();
    out += '}';
}

// {"text": text, "spans": spans} as dumpJson() writes it, without its closing brace.
void openTextRecord(QByteArray &out, const QString &text, const SpanOuts &spans) {
    out += "{\"text\":";
    appendText(out, text);
    out += ",\"spans\":[";
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i > 0)
            out += ',';
        appendSpan(out, spans[i]);
    }
    out += ']';
}

// The closed form for everything but table cells, which call openTextRecord() themselves because
// an image cell adds keys before the brace.
void appendTextRecord(QByteArray &out, const QString &text, const SpanOuts &spans) {
    openTextRecord(out, text, spans);
    out += '}';
}

// draftAttributedTextToTextAndSpans() of `text`, written.
void appendDraftTextRecord(QByteArray &out, const AttributedText &text) {
    SpanOuts spans;
    const QString t = draftTextAndSpans(text, spans);
    appendTextRecord(out, t, spans);
}

// stripEdgePlaceholderZwsp() over records: a placeholder at either end of a text of two or
// more characters goes, the spans moved and cut to match.
void appendEdgeStrippedRecord(QByteArray &out, const QString &t, SpanOuts spans) {
    const int n = int(t.size());
    const QChar z(kZwsp);
    // A text of one character is passed through even if it is the placeholder: a paragraph holding
    // only that keeps it, and the caret check in serializeNodeToBlockText() relies on finding it.
    if (n < 2 || (t.at(0) != z && t.at(n - 1) != z))
        return appendTextRecord(out, t, spans);
    // Cutting both ends here would leave an empty text, so one placeholder is kept and the spans
    // go.
    if (n == 2 && t.at(0) == z && t.at(1) == z)
        return appendTextRecord(out, QString(z), {});
    // The kept part is the half-open range from `a` to `b`. For a placeholder followed by "ab", n
    // is 3, a is 1 and b is 3.
    const int a = t.at(0) == z ? 1 : 0;
    const int b = t.at(n - 1) == z ? n - 1 : n;
    SpanOuts kept;
    for (SpanOut &s : spans) {
        // Ends are first cut to the kept range, then moved by `a`. In that example a span 0..2
        // becomes 0..1, while 0..0, which covered only the placeholder, gets end -1 and start 0
        // and is dropped.
        const qint64 ne = std::min<qint64>(s.end, b - 1) - a;
        const qint64 ns = std::max<qint64>(s.start, a) - a;
        if (ne < ns)
            continue;
        s.start = ns;
        s.end = ne;
        kept.push_back(std::move(s));
    }
    appendTextRecord(out, t.mid(a, b - a), kept);
}

} // namespace

// Looks for the heading body attribution of each level from 1 to 6 and returns the lowest level
// found, so a text carrying two of them gets the smaller number. Empty text has no level here;
// serializeParagraph() then falls back to the node's metadata.
std::optional<int> BlockWriter::detectHeadingLevelFromAttr(const AttributedText &text) {
    if (text.isEmpty())
        return std::nullopt;
    // Built on first use and kept, so that checking a paragraph does not create six attributions
    // each time.
    static const std::array<AttributionPtr, 6> bodies = [] {
        std::array<AttributionPtr, 6> a;
        for (int level = 1; level <= 6; ++level)
            a[size_t(level - 1)] = BlockReader::headingBodyAttrForLevel(level);
        return a;
    }();
    for (int level = 1; level <= 6; ++level)
        if (hasAttributionMarker(text, bodies[size_t(level - 1)]))
            return level;
    return std::nullopt;
}

// The JSON counterpart of appendEdgeStrippedRecord(). serializeParagraph() uses one or the other
// depending on the output asked for, so the cutting rules must change in both together. When no
// end is cut, `spans` is passed on as given, without any check of its entries.
Json BlockWriter::stripEdgePlaceholderZwsp(const QString &t, const Json &spans) {
    const int n = int(t.size());
    const QChar z(kZwsp);
    if (n < 2 || (t.at(0) != z && t.at(n - 1) != z))
        return Json{{"text", str(t)}, {"spans", spans}};
    if (n == 2 && t.at(0) == z && t.at(1) == z)
        return Json{{"text", str(QString(z))}, {"spans", Json::array()}};
    const int a = t.at(0) == z ? 1 : 0;
    const int b = t.at(n - 1) == z ? n - 1 : n;
    Json out = Json::array();
    if (spans.is_array())
        for (const Json &s : spans) {
            // A span without integer offsets cannot be moved to fit the cut text, so it is dropped
            // rather than left pointing at the wrong characters.
            if (!s.is_object() || !s.contains("start") || !s.contains("end") || !s["start"].is_number_integer() ||
                !s["end"].is_number_integer())
                continue;
            const qint64 ne = std::min<qint64>(s["end"].get<qint64>(), b - 1) - a;
            const qint64 ns = std::max<qint64>(s["start"].get<qint64>(), a) - a;
            if (ne < ns)
                continue;
            // Working on a copy keeps the span's kind, data and any further keys; only the two
            // offsets change.
            Json c = s;
            c["start"] = ns;
            c["end"] = ne;
            out.push_back(c);
        }
    return Json{{"text", str(t.mid(a, b - a))}, {"spans", out}};
}

// Only a text of exactly one placeholder becomes empty, and its spans go with it. A placeholder
// next to other characters stays, and the record is returned as it came.
Json BlockWriter::stripEmptyBlockPlaceholder(const Json &rec) {
    if (recordText(rec) == QString(QChar(kZwsp)))
        return Json{{"text", ""}, {"spans", Json::array()}};
    return rec;
}

Json BlockWriter::trimAssetLabelEdgeBlanks(const Json &rec) {
    auto it = rec.find("text");
    if (it == rec.end() || !it->is_string())
        return rec;
    const QString t = fromStd(it->get<std::string>());
    const int n = int(t.size());
    if (n == 0)
        return rec;
    // Only spaces and tabs count as blanks. Line breaks and the zero-width placeholder stay, which
    // is why a lone placeholder is removed by stripEmptyBlockPlaceholder() before this method
    // runs.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    int i = 0;
    while (i < n && blank(t.at(i)))
        ++i;
    int c = n;
    // The bound `c > i` stops the scan where the leading one ended. For a text of two spaces both
    // indexes end at 2, the label becomes empty, and every span falls out below.
    while (c > i && blank(t.at(c - 1)))
        --c;
    if (i == 0 && c == n)
        return rec;
    Json out = Json::array();
    for (const Json &s : recordSpans(rec)) {
        if (!s.is_object() || !s.contains("start") || !s.contains("end") || !s["start"].is_number_integer() ||
            !s["end"].is_number_integer())
            continue;
        const qint64 end = s["end"].get<qint64>();
        // Cuts the inclusive end to the last kept character, then shifts it. For " ab " with i = 1
        // and c = 3, a span 0..3 gets end 2 - 1 = 1 and start 0, which is just "ab".
        const qint64 ne = (end < c ? end : c - 1) - i;
        const qint64 ns = std::max<qint64>(s["start"].get<qint64>(), i) - i;
        if (ne < ns)
            continue;
        Json cp = s;
        cp["start"] = ns;
        cp["end"] = ne;
        out.push_back(cp);
    }
    return Json{{"text", str(t.mid(i, c - i))}, {"spans", out}};
}

// Removes the first `p` UTF-16 units and moves the spans left by as much. With nothing to remove,
// the spans pass through unfiltered; a prefix as long as the text or longer gives an empty text
// without spans.
Json BlockWriter::draftStripPrefixAndShiftSpans(int p, const Json &spans, const QString &t) {
    if (p <= 0)
        return Json{{"text", str(t)}, {"spans", spans}};
    if (t.isEmpty())
        return Json{{"text", ""}, {"spans", Json::array()}};
    const QString rest = p >= t.size() ? QString() : t.mid(p);
    const qint64 m = rest.size();
    Json out = Json::array();
    if (spans.is_array())
        for (const Json &s : spans) {
            if (!s.is_object() || !s.contains("start") || !s.contains("end") || !s["start"].is_number_integer() ||
                !s["end"].is_number_integer())
                continue;
            const qint64 end = s["end"].get<qint64>();
            // The span ended inside the removed prefix. For a bullet, a blank and "item" with p =
            // 2, a span 0..1 gives 1 - 2 = -1 and goes, while 0..5 becomes 0..3 in the four
            // characters left.
            if (end - p < 0)
                continue;
            const qint64 ns = std::max<qint64>(s["start"].get<qint64>() - p, 0);
            // A span starting past the remaining text has nothing to cover. Testing m == 0 here
            // also keeps the clamp below from getting an upper bound of -1.
            if (m == 0 || ns >= m)
                continue;
            const qint64 ne = std::clamp<qint64>(end - p, 0, m - 1);
            if (ne < ns)
                continue;
            Json c = s;
            c["start"] = ns;
            c["end"] = ne;
            out.push_back(c);
        }
    return Json{{"text", str(rest)}, {"spans", out}};
}

bool BlockWriter::captionEmitsAsParagraph(const DocumentNodePtr &node) const {
    const auto *p = dynamic_cast<const ParagraphNode *>(node.get());
    if (!p || p->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("image_caption"))
        return false;
    auto *doc = m_state.tryGetDocumentOrNull();
    // The answer depends on the caption's neighbour, so the node must be the very object the
    // document holds under that id. A detached copy, or a state without a document, keeps the
    // caption type.
    if (!doc || doc->getNodeById(p->id()).get() != node.get())
        return false;
    const QString &t = p->text().text();
    const bool empty = t.isEmpty() || t == QString(QChar(kZwsp));
    const auto before = doc->getNodeBeforeById(p->id());
    // A caption stays one only while it has text and directly follows an image.
    const bool demoted = empty || !nodeAs<ImageNode>(before);
    if (!demoted)
        return false;
    if (!empty)
        return true;
    // An empty caption that spatialIsFollow() accepts is still written as a caption; any other
    // empty one becomes a paragraph.
    return !spatialIsFollow(p->getMetadataValue(QStringLiteral("qxSpatial")));
}

Json BlockWriter::sectionAttrsForWrite(const DocumentNodePtr &node) const {
    Json attrs = metaJsonObject(node->getMetadataValue(QStringLiteral("sectionAttrs")));
    // Only members removed in this session are dropped (with their connectors); whatever else
    // the stored section lists (names of blocks it never had, repeats, non-strings) is written
    // back as it was read, since readers resolve the list against the document anyway.
    auto removed = [this](const Json &v) {
        if (!v.is_string())
            return false;
        const QString id = fromStd(v.get<std::string>());
        // An id counts as gone only if it was recorded as removed and the document does not hold
        // it now, so a block that was removed and has come back stays listed in its section.
        return m_state.m_removedBlockIds.contains(id) && !(m_state.m_document && m_state.m_document->getNodeById(id));
    };
    if (m_state.m_removedBlockIds.isEmpty() || !attrs.contains("children") || !attrs["children"].is_array())
        return attrs;
    Json kept = Json::array();
    bool dropped = false;
    for (const Json &c : attrs["children"]) {
        if (removed(c))
            dropped = true;
        else
            kept.push_back(c);
    }
    // Connectors are looked at only after a child was dropped; otherwise the stored edges go back
    // untouched.
    if (!dropped)
        return attrs;
    attrs["children"] = kept;
    if (attrs.contains("edges") && attrs["edges"].is_array()) {
        Json edges = Json::array();
        for (const Json &e : attrs["edges"]) {
            bool keep = true;
            // Either pair of endpoint names may be in use, so all four keys are tested and one
            // removed endpoint is enough to drop the edge. An entry that is not an object is kept
            // as it was read.
            if (e.is_object())
                for (const char *k : {"from", "to", "source", "target"})
                    if (e.contains(k) && removed(e[k]))
                        keep = false;
            if (keep)
                edges.push_back(e);
        }
        attrs["edges"] = edges;
    }
    return attrs;
}

std::optional<Json> BlockWriter::serializeNodeToBlock(const DocumentNodePtr &node) const {
    if (!node || node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return std::nullopt;
    // An opaque block is written back exactly as it was stored, with no merging and no spatial
    // key. If no JSON object is held for it, the node yields no block at all.
    if (node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("opaque")) {
        const Json *j = variantJson(node->getMetadataValue(QStringLiteral("opaqueBlock")));
        if (j && j->is_object())
            return *j;
        return std::nullopt;
    }
    // A table that still holds its stored record is returned as that record, so its cells, raw
    // keys and spatial data are not rebuilt from the node.
    if (auto tbl = nodeAs<TableNode>(node))
        if (const Json *stored = tbl->storedRecord())
            return *stored;
    auto core = serializeNodeToBlockCore(node);
    if (!core)
        return std::nullopt;
    // A block without raw pass-through keys is the record itself, moved rather than copied.
    Json rec = variantIsJsonObject(node->getMetadataValue(QStringLiteral("_rawAttrs"))) ||
                       variantIsJsonObject(node->getMetadataValue(QStringLiteral("_rawBlockExtras")))
                   ? BlockWriter::mergeRawBlockPassthrough(node, *core)
                   : std::move(*core);
    const QVariant spatial = node->getMetadataValue(QStringLiteral("qxSpatial"));
    const bool tomb = isSpatialTombstone(spatial);
    // There are three outcomes: a tombstone writes "spatial": null, an object is written as it is,
    // and otherwise this step adds no key. It runs after the raw keys are merged, so the node's
    // own spatial value replaces one from there.
    if (tomb || variantIsJsonObject(spatial)) {
        Json attrs = (rec.contains("attrs") && rec["attrs"].is_object()) ? rec["attrs"] : Json::object();
        attrs["spatial"] = tomb ? Json(nullptr) : metaJsonObject(spatial);
        rec["attrs"] = attrs;
    }
    return rec;
}

// Unknown keys read with the block are laid down first and the freshly written ones put over them,
// so current values win. Raw attrs {"align":"right","x":1} with written attrs {"align":"center"}
// give {"align":"center","x":1}. An attribute the writer leaves out keeps its raw value.
Json BlockWriter::mergeRawBlockPassthrough(const DocumentNodePtr &node, const Json &record) {
    const QVariant rawAttrsV = node->getMetadataValue(QStringLiteral("_rawAttrs"));
    const QVariant extrasV = node->getMetadataValue(QStringLiteral("_rawBlockExtras"));
    const bool attrsObj = variantIsJsonObject(rawAttrsV), extrasObj = variantIsJsonObject(extrasV);
    if (!attrsObj && !extrasObj)
        return record;
    Json out = extrasObj ? metaJsonObject(extrasV) : Json::object();
    for (auto it = record.begin(); it != record.end(); ++it)
        out[it.key()] = it.value();
    if (attrsObj) {
        const Json raw = metaJsonObject(rawAttrsV);
        // An empty raw object changes nothing: `out` already has the record's own "attrs", if
        // there were any.
        if (!raw.empty()) {
            Json attrs = raw;
            if (record.contains("attrs") && record["attrs"].is_object())
                for (auto it = record["attrs"].begin(); it != record["attrs"].end(); ++it)
                    attrs[it.key()] = it.value();
            out["attrs"] = attrs;
        }
    }
    return out;
}

std::optional<Json> BlockWriter::serializeNodeToBlockCore(const DocumentNodePtr &node) const {
    return serializeNodeToBlockCore(node, nullptr);
}

// With `content` null, the record comes back whole. Otherwise a kind that can write its content as
// text appends it there and sets "content" to null as a slot; the other kinds put JSON in the
// record and leave the buffer empty. serializeNodeToBlockText() tells the two apart by that
// emptiness, so a kind must not do half of each.
std::optional<Json> BlockWriter::serializeNodeToBlockCore(const DocumentNodePtr &node, QByteArray *content) const {
    // The text record of a list item or task, written as text when asked.
    auto textContent = [content](Json &b, const AttributedText &text) {
        if (!content) {
            b["content"] = objectSpansOnly(draftAttributedTextToTextAndSpans(text));
            return;
        }
        appendDraftTextRecord(*content, text);
        b["content"] = nullptr;
    };
    if (!node || node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return std::nullopt;
    const QString id = node->id();
    if (auto t = nodeAs<TaskNode>(node)) {
        Json b = block(id, "todo_item");
        Json attrs = Json::object();
        attrs["checked"] = t->isComplete();
        attrs["indent"] = t->indent();
        addReminderKeys(m_state.listTasks(), attrs, id);
        b["attrs"] = attrs;
        textContent(b, t->text());
        return b;
    }
    if (auto l = nodeAs<ListItemNode>(node)) {
        Json b = block(id, "list_item");
        Json attrs = Json::object();
        attrs["list_type"] = l->type() == ListItemType::ordered ? "ordered" : "unordered";
        // "number" is a constant 1 for list nodes; a list that starts elsewhere carries its value
        // in "start_number", written only when the registry has one for this item.
        attrs["number"] = 1;
        attrs["indent"] = l->indent();
        if (auto sn = m_state.listTasks().listStartNumberOf(id))
            attrs["start_number"] = *sn;
        b["attrs"] = attrs;
        textContent(b, l->text());
        return b;
    }
    if (auto img = nodeAs<ImageNode>(node)) {
        Json b = block(id, "image");
        Json content = Json::object();
        QString rid;
        const QString url = img->imageUrl();
        if (url.startsWith(QStringLiteral("att://")))
            rid = QUrl::fromPercentEncoding(url.mid(6).toUtf8());
        else if (url.startsWith(QStringLiteral("attachment://")))
            rid = QUrl::fromPercentEncoding(url.mid(13).toUtf8());
        else if (auto m = metaString(node, QStringLiteral("resource_id")))
            rid = *m;
        if (!rid.isEmpty())
            content["resource_id"] = str(rid);
        content["url"] = str(url);
        content["alt"] = str(img->altText());
        b["content"] = content;
        Json attrs = Json::object();
        for (const char *k : {"width", "align"}) {
            const QVariant v = node->getMetadataValue(QString::fromLatin1(k));
            if (v.isValid() && !v.isNull())
                attrs[k] = variantToJson(v);
        }
        b["attrs"] = attrs;
        return b;
    }
    if (auto tbl = nodeAs<TableNode>(node)) {
        Json b = block(id, "table");
        if (content) {
            // {"rows", "cols", "cells"}: rows of cell text records, an image cell's keys after.
            *content += "{\"rows\":";
            appendInteger(*content, tbl->rowCount());
            *content += ",\"cols\":";
            appendInteger(*content, tbl->colCount());
            *content += ",\"cells\":[";
            for (int r = 0; r < tbl->rowCount(); ++r) {
                if (r > 0)
                    *content += ',';
                *content += '[';
                for (int c = 0; c < tbl->colCount(); ++c) {
                    if (c > 0)
                        *content += ',';
                    SpanOuts spans;
                    const QString t = draftTextAndSpans(tbl->cell(r, c), spans);
                    // The record is left open because an image cell still has to add its type and
                    // resource id inside the same object.
                    openTextRecord(*content, t, spans);
                    const QString image = tbl->cellImage(r, c);
                    if (!image.isEmpty()) {
                        *content += ",\"type\":\"asset\",\"resource_id\":";
                        appendText(*content, image);
                    }
                    *content += '}';
                }
                *content += ']';
            }
            *content += "]}";
            // Null only holds the place of "content", so that the finished text can be put in at
            // the right position when the record is dumped.
            b["content"] = nullptr;
        } else {
            Json tableContent = Json::object();
            tableContent["rows"] = tbl->rowCount();
            tableContent["cols"] = tbl->colCount();
            Json cells = Json::array();
            for (int r = 0; r < tbl->rowCount(); ++r) {
                Json row = Json::array();
                for (int c = 0; c < tbl->colCount(); ++c) {
                    Json cell = draftAttributedTextToTextAndSpans(tbl->cell(r, c));
                    const QString image = tbl->cellImage(r, c);
                    if (!image.isEmpty()) {
                        // An image cell keeps its text and spans and gets these two keys after
                        // them, in the same order as the text branch above writes them.
                        cell["type"] = "asset";
                        cell["resource_id"] = str(image);
                    }
                    row.push_back(cell);
                }
                cells.push_back(row);
            }
            tableContent["cells"] = cells;
            b["content"] = tableContent;
        }
        Json attrs = Json::object();
        const QVariantMap meta = tbl->metadata();
        // These three come first and skip null values. The loop below leaves them out by name so
        // that they are not written a second time.
        for (const char *k : {"columnWidths", "rowHeights", "mergedCells"}) {
            const QVariant v = meta.value(QString::fromLatin1(k));
            if (v.isValid() && !v.isNull())
                attrs[k] = variantToJson(v);
        }
        // Every other metadata key is passed on, so table attributes unknown to this code survive
        // a save. The skipped names include "qxSpatial", "_rawAttrs" and "_rawBlockExtras", which
        // serializeNodeToBlock() handles itself. A new key meant only for the running editor needs
        // one of the two prefixes, or it ends up in the stored block.
        for (auto it = meta.begin(); it != meta.end(); ++it) {
            const QString &k = it.key();
            if (k == QStringLiteral("columnWidths") || k == QStringLiteral("rowHeights") ||
                k == QStringLiteral("mergedCells") || k == QStringLiteral("blockType") || k == QStringLiteral("spatial") ||
                k.startsWith(QStringLiteral("qx")) || k.startsWith(QLatin1Char('_')))
                continue;
            attrs[toStd(k)] = variantToJson(it.value());
        }
        if (!attrs.empty())
            b["attrs"] = attrs;
        return b;
    }
    if (auto col = nodeAs<CollapsibleBlockNode>(node)) {
        Json b = block(id, "collapsible");
        if (content) {
            *content += "{\"title\":";
            appendDraftTextRecord(*content, col->titleText());
            *content += ",\"body\":";
            appendDraftTextRecord(*content, col->contentText());
            *content += '}';
            b["content"] = nullptr;
        } else {
            Json parts = Json::object();
            parts["title"] = draftAttributedTextToTextAndSpans(col->titleText());
            parts["body"] = draftAttributedTextToTextAndSpans(col->contentText());
            b["content"] = parts;
        }
        b["attrs"] = Json{{"expanded", col->isExpanded()}};
        return b;
    }
    if (auto p = nodeAs<ParagraphNode>(node))
        return serializeParagraph(p, content);
    return std::nullopt;
}

std::optional<BlockWriter::BlockText> BlockWriter::serializeNodeToBlockText(const DocumentNodePtr &node) const {
    // Pairs the finished text with the block type read from the record, so a caller need not parse
    // the text for it. A type that is missing or not a string gives an empty one, and the caret
    // flag starts as false.
    auto finish = [](const Json &rec, QByteArray json) {
        const auto type = rec.is_object() ? rec.find("type") : rec.end();
        BlockText out{std::move(json), type != rec.end() && type->is_string() ? type->get<std::string>() : std::string(), false};
        return out;
    };
    // Comes first for the same reason as in serializeNodeToBlock(): a stored table record is final
    // and nothing is merged into it.
    if (auto tbl = nodeAs<TableNode>(node))
        if (const Json *stored = tbl->storedRecord())
            return finish(*stored, dumpJson(*stored));
    // Records that serializeNodeToBlock() changes after the writer (opaque blocks, raw keys
    // passed through, spatial attributes) are built and dumped.
    const bool plain = node && node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId &&
                       node->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("opaque") &&
                       !variantIsJsonObject(node->getMetadataValue(QStringLiteral("_rawAttrs"))) &&
                       !variantIsJsonObject(node->getMetadataValue(QStringLiteral("_rawBlockExtras")));
    if (plain) {
        const QVariant spatial = node->getMetadataValue(QStringLiteral("qxSpatial"));
        // Both tests are needed: a tombstone must be written as null, and an object must be added
        // to "attrs". Either one changes the record after the writer, so such a node takes the
        // slower way below.
        if (!isSpatialTombstone(spatial) && !variantIsJsonObject(spatial)) {
            QByteArray content;
            auto rec = serializeNodeToBlockCore(node, &content);
            if (!rec)
                return std::nullopt;
            auto slot = rec->is_object() ? rec->find("content") : rec->end();
            // An empty buffer means the kind put its content into the record as JSON, as code
            // blocks, assets and images do, so the record is dumped whole.
            if (content.isEmpty() || slot == rec->end())
                return finish(*rec, dumpJson(*rec));
            BlockText out = finish(*rec, dumpJsonReplacing(*rec, &*slot, {QByteArrayView(content)}));
            // The paragraph's content is compared as bytes, which spares building JSON just to
            // learn whether it is a lone zero-width space without spans. It must stay equal to
            // what appendTextRecord() writes for that text; a change of spacing or key order there
            // would stop the match without an error.
            static const QByteArray caretOnly = QByteArrayLiteral("{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}");
            out.caretPlaceholder = out.type == "paragraph" && !rec->contains("attrs") && content == caretOnly;
            return out;
        }
    }
    // Handles the nodes set aside above by building the complete record. The caret flag is then
    // worked out from the JSON, as there are no separate content bytes to compare.
    auto rec = serializeNodeToBlock(node);
    if (!rec)
        return std::nullopt;
    BlockText out = finish(*rec, dumpJson(*rec));
    out.caretPlaceholder = m_state.m_drafts.isTrailingCaretPlaceholderBlock(*rec);
    return out;
}

// The numbered steps are tried in order and the first match returns, so the order decides: a
// heading attribution wins over a stored block type, and text markers win over a code block or an
// asset. A paragraph that matches nothing ends as "paragraph", so this method does not return
// nullopt.
std::optional<Json> BlockWriter::serializeParagraph(const std::shared_ptr<const ParagraphNode> &p, QByteArray *content) const {
    const QString id = p->id();
    const AttributedText &text = p->text();
    // The visible text and its span records: as records for `content`, else as JSON.
    SpanOuts spanOuts;
    // Filled at once in the JSON case. In the text case it stays unset until a kind asks for JSON
    // spans through spans(), so an ordinary paragraph never builds them.
    std::optional<Json> S;
    QString T;
    if (content) {
        T = visibleTextAndSpans(text, spanOuts);
    } else {
        Json vis = paragraphToVisibleTextAndSpans(text);
        T = recordText(vis);
        S = recordSpans(vis);
    }
    auto spans = [&]() -> const Json & {
        if (!S)
            S = recordSpans(paragraphToVisibleTextAndSpans(text));
        return *S;
    };
    // The content {T, spans}, as text when asked.
    auto visibleContent = [&](Json &b) {
        if (content) {
            appendTextRecord(*content, T, spanOuts);
            b["content"] = nullptr;
        } else {
            b["content"] = Json{{"text", str(T)}, {"spans", spans()}};
        }
    };
    const QString storedType = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
    const QString bt = p->blockType();
    // A kind is recognised by the node's current block type or by the type stored in its metadata;
    // either is enough. Passing null for the second name limits the test to the first.
    auto kindIs = [&](const char *blockType, const char *storedTypeName) {
        return bt == QLatin1String(blockType) || (storedTypeName && storedType == QLatin1String(storedTypeName));
    };
    auto withContent = [](Json b, const Json &content) {
        b["content"] = content;
        return b;
    };
    auto align = alignOf(p);

    // 1. heading
    std::optional<int> level = detectHeadingLevelFromAttr(text);
    if (!level) {
        const QVariant hl = p->getMetadataValue(QStringLiteral("qxHeadingLevel"));
        // A fractional level is truncated toward zero, so 2.7 becomes 2. Other metadata types are
        // ignored, and the paragraph goes on to the next steps.
        if (metaIsNumber(hl))
            level = metaIsInteger(hl) ? int(hl.toLongLong()) : int(std::trunc(hl.toDouble()));
    }
    if (level) {
        Json b = block(id, "heading");
        Json attrs = Json::object();
        attrs["level"] = *level;
        if (align)
            attrs["align"] = str(*align);
        b["attrs"] = attrs;
        visibleContent(b);
        return b;
    }
    // 2, 3. line attribution markers of older content
    const QString plain = plainText(text);
    if (!plain.isEmpty()) {
        // If both markers are present the checked one wins, since `checked` is tested first and
        // then written as the state.
        const bool checked = hasAttributionMarker(text, named(QStringLiteral("todo_checked")));
        if (checked || hasAttributionMarker(text, named(QStringLiteral("todo_unchecked")))) {
            Json b = block(id, "todo_item");
            Json attrs = Json::object();
            attrs["indent"] = "";
            attrs["checked"] = checked;
            addReminderKeys(m_state.listTasks(), attrs, id);
            b["attrs"] = attrs;
            visibleContent(b);
            return b;
        }
        if (hasAttributionMarker(text, named(QStringLiteral("list_ul")))) {
            Json b = block(id, "list_item");
            b["attrs"] = Json{{"list_type", "unordered"}, {"indent", ""}};
            visibleContent(b);
            return b;
        }
        if (hasAttributionMarker(text, named(QStringLiteral("list_ol")))) {
            Json b = block(id, "list_item");
            Json attrs = Json::object();
            attrs["list_type"] = "ordered";
            attrs["number"] = 1;
            attrs["indent"] = "";
            b["attrs"] = attrs;
            visibleContent(b);
            return b;
        }
    }
    // 4. legacy prefixes
    {
        static const QRegularExpression boxRe(QStringLiteral("^(\\s*)(\\x{2610}|\\x{2611})\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression bulletRe(QStringLiteral("^(\\s*)\\x{2022}\\s+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression numRe(QStringLiteral("^(\\s*)([0-9]+)\\)\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        // Each pattern needs a character most paragraphs lack right after the leading blanks; a
        // match costs an allocation. The blanks skipped are all the pattern's \s may take (and
        // more), so the first other character is where the pattern needs its mark: a long
        // pasted line is not searched whole for each mark.
        qsizetype lead = 0;
        while (lead < plain.size() && (plain.at(lead).isSpace() || plain.at(lead).unicode() == 0x180E))
            ++lead;
        // A text of blanks only gives 0, which equals none of the marks, so no pattern is run on
        // it.
        const char16_t first = lead < plain.size() ? plain.at(lead).unicode() : 0;
        qsizetype digits = lead;
        while (digits < plain.size() && plain.at(digits).unicode() >= '0' && plain.at(digits).unicode() <= '9')
            ++digits;
        // For "12) x", `lead` is 0 and `digits` stops at 2, where the bracket stands, so only the
        // number pattern is tried. When a test fails, a default match object takes the pattern's
        // place, and its hasMatch() is false.
        const bool maybeBox = first == 0x2610 || first == 0x2611;
        const bool maybeBullet = first == 0x2022;
        const bool maybeNumber = digits > lead && digits < plain.size() && plain.at(digits) == QLatin1Char(')');
        if (auto m = maybeBox ? boxRe.match(plain) : QRegularExpressionMatch(); m.hasMatch()) {
            Json b = block(id, "todo_item");
            Json attrs = Json::object();
            attrs["indent"] = str(m.captured(1));
            attrs["checked"] = m.captured(2) == QStringLiteral("\u2611");
            b["attrs"] = attrs;
            // The prefix is the indent, the mark and one blank, hence the 2. The pattern accepts
            // several blanks, but further ones stay in the text.
            return withContent(b, draftStripPrefixAndShiftSpans(int(m.captured(1).size()) + 2, spans(), T));
        }
        if (auto m = maybeBullet ? bulletRe.match(plain) : QRegularExpressionMatch(); m.hasMatch()) {
            Json b = block(id, "list_item");
            b["attrs"] = Json{{"list_type", "unordered"}, {"indent", str(m.captured(1))}};
            return withContent(b, draftStripPrefixAndShiftSpans(int(m.captured(1).size()) + 2, spans(), T));
        }
        if (auto m = maybeNumber ? numRe.match(plain) : QRegularExpressionMatch(); m.hasMatch()) {
            bool ok = false;
            qint64 number = m.captured(2).toLongLong(&ok);
            // A run of digits too long for qint64 makes the conversion fail, and the item then
            // gets number 1. The prefix length comes from the captured text, so the digits are
            // still removed in full.
            if (!ok)
                number = 1;
            Json b = block(id, "list_item");
            Json attrs = Json::object();
            attrs["list_type"] = "ordered";
            attrs["number"] = number;
            attrs["indent"] = str(m.captured(1));
            b["attrs"] = attrs;
            // For two blanks followed by "12) x" this is 2 + 2 + 2 = 6: the indent, the digits,
            // then the bracket and one blank, which leaves "x".
            const int prefix = int(m.captured(1).size() + m.captured(2).size()) + 2;
            return withContent(b, draftStripPrefixAndShiftSpans(prefix, spans(), T));
        }
    }
    // 5. code block
    bool codeSpan = false;
    if (!T.isEmpty())
        for (const auto &s : text.spans())
            if (isNamed(s.attribution, QStringLiteral("code_block")) && s.start <= int(T.size()) - 1) {
                codeSpan = true;
                break;
            }
    if (kindIs("code_block", "code_block") || codeSpan) {
        Json b = block(id, "code_block");
        // Code carries no styling, so the spans are written empty whatever the text holds, and a
        // lone placeholder becomes an empty text. The content goes in as JSON even when text
        // output was asked for, leaving the buffer empty.
        b["content"] = Json{{"text", T == QString(QChar(kZwsp)) ? std::string() : toStd(T)}, {"spans", Json::array()}};
        Json attrs = Json::object();
        // The language is stored without surrounding blanks, and one of blanks only counts as not
        // set.
        if (auto lang = metaString(p, QStringLiteral("language")); lang && !lang->trimmed().isEmpty())
            attrs["language"] = str(lang->trimmed());
        b["attrs"] = attrs;
        return b;
    }
    // The draft codec's record, for the kinds below that keep the whole text.
    std::optional<Json> codecRecord;
    // Built on the first call and reused, so paragraphs that match none of the kinds below do not
    // pay for it.
    auto codec = [&]() -> const Json & {
        if (!codecRecord)
            codecRecord = draftAttributedTextToTextAndSpans(text);
        return *codecRecord;
    };
    // 6. asset
    if (kindIs("asset_block", "asset")) {
        Json b = block(id, "asset");
        b["content"] = trimAssetLabelEdgeBlanks(stripEmptyBlockPlaceholder(codec()));
        Json attrs = Json::object();
        // Both keys are present in every asset record, empty when the metadata has no string for
        // them, whereas "size_bytes" appears only for a numeric value, truncated to whole bytes.
        attrs["resource_id"] = str(metaString(p, QStringLiteral("resource_id")).value_or(QString()));
        attrs["mime"] = str(metaString(p, QStringLiteral("mime")).value_or(QString()));
        const QVariant size = p->getMetadataValue(QStringLiteral("size_bytes"));
        if (metaIsNumber(size))
            attrs["size_bytes"] = metaIsInteger(size) ? size.toLongLong() : qint64(std::trunc(size.toDouble()));
        b["attrs"] = attrs;
        return b;
    }
    // 7. math block
    if (kindIs("math_block", "math_block")) {
        Json b = block(id, "math_block");
        b["content"] = stripEmptyBlockPlaceholder(codec());
        Json attrs = Json::object();
        if (auto a = mathAlignToStore(p))
            attrs["align"] = str(*a);
        b["attrs"] = attrs;
        return b;
    }
    // 8. diagram
    if (kindIs("diagram", "diagram")) {
        Json b = block(id, "diagram");
        b["content"] = stripEmptyBlockPlaceholder(codec());
        Json attrs = Json::object();
        // "language" is written for every diagram, with "mermaid" standing in when none is stored.
        // Options and the two widths appear only if they hold an object or a number.
        attrs["language"] = str(metaString(p, QStringLiteral("diagramLanguage")).value_or(QStringLiteral("mermaid")));
        const QVariant opts = p->getMetadataValue(QStringLiteral("diagramOptions"));
        if (variantIsJsonObject(opts))
            attrs["options"] = metaJsonObject(opts);
        const QVariant w = p->getMetadataValue(QStringLiteral("diagramWidth"));
        if (metaIsNumber(w))
            attrs["displayWidth"] = variantToJson(w);
        const QVariant rw = p->getMetadataValue(QStringLiteral("diagramRenderWidth"));
        if (metaIsNumber(rw))
            attrs["renderWidth"] = variantToJson(rw);
        // Center is the default for diagrams and is left out, unlike "left", which is written
        // here.
        if (auto a = metaString(p, QStringLiteral("diagramAlign")); a && *a != QStringLiteral("center"))
            attrs["align"] = str(*a);
        b["attrs"] = attrs;
        return b;
    }
    // 9. block reference
    if (kindIs("ref_block", "ref_block")) {
        Json b = block(id, "ref_block");
        b["content"] = stripEmptyBlockPlaceholder(codec());
        Json attrs = Json::object();
        // Each key is copied only when it holds a string, so the record shows which parts of the
        // reference were known.
        for (const char *k : {"ref_id", "ref_mode", "target_note_id", "target_block_id", "ref_preview", "target_title"})
            if (auto v = metaString(p, QString::fromLatin1(k)))
                attrs[k] = str(*v);
        b["attrs"] = attrs;
        return b;
    }
    // 10. atomic kinds
    if (storedType == QStringLiteral("canvas") || storedType == QStringLiteral("deck")) {
        // From this kind to the caption only the stored type is tested, not the node's current
        // block type.
        const bool canvas = storedType == QStringLiteral("canvas");
        Json b = block(id, canvas ? "canvas" : "deck");
        Json content = Json::object();
        const QVariant data = p->getMetadataValue(canvas ? QStringLiteral("canvasData") : QStringLiteral("deckData"));
        // The two kinds differ when the data is not an object: other JSON that is not null is kept
        // for a canvas, while for a deck the key is left out.
        if (variantIsJsonObject(data))
            content[canvas ? "canvas_data" : "deck_data"] = metaJsonObject(data);
        else if (const Json *kept = canvas ? variantJson(data) : nullptr; kept && !kept->is_null())
            content["canvas_data"] = *kept;
        b["content"] = content;
        return b;
    }
    if (storedType == QStringLiteral("spatial_section")) {
        Json b = block(id, "spatial_section");
        b["content"] = Json::object();
        b["attrs"] = sectionAttrsForWrite(p);
        return b;
    }
    if (storedType == QStringLiteral("ink_canvas")) {
        Json b = block(id, "ink_canvas");
        b["content"] = Json::object();
        b["attrs"] = metaJsonObject(p->getMetadataValue(QStringLiteral("qxInkCanvasAttrs")));
        return b;
    }
    // 11. image caption
    if (storedType == QStringLiteral("image_caption") && !captionEmitsAsParagraph(p)) {
        // A caption that captionEmitsAsParagraph() turns down as a caption skips this branch and
        // goes on to the steps below, usually ending as a paragraph with its text kept.
        Json b = block(id, "image_caption");
        b["content"] = codec();
        b["attrs"] = Json{{"for_node_id", str(metaString(p, QStringLiteral("_captionFor")).value_or(QString()))}};
        return b;
    }
    // 12. horizontal rule
    {
        // The stored type alone makes a rule, even with no text. The attribution counts only on a
        // text that holds more than a single placeholder.
        const bool emptyText = text.isEmpty() || text.text() == QString(QChar(kZwsp));
        static const AttributionPtr hrLine = named(QStringLiteral("hr_line"));
        // Only a text holding the rule's attribution can hold it in range.
        if (storedType == QStringLiteral("hr") || (!emptyText && hasAttributionMarker(text, hrLine) &&
                                               hasAttributionInRange(text, hrLine, 0))) {
            Json b = block(id, "hr");
            b["content"] = Json::object();
            b["attrs"] = Json::object();
            return b;
        }
    }
    // 13. quote
    if (bt == QStringLiteral("blockquote")) {
        Json b = block(id, "blockquote");
        // A quote with only the placeholder is stored empty. This writes the same result straight
        // as text that stripEmptyBlockPlaceholder() gives in the JSON branch below; the two must
        // agree.
        if (content && T == QString(QChar(kZwsp))) {
            appendTextRecord(*content, QString(), {});
            b["content"] = nullptr;
        } else if (content) {
            visibleContent(b);
        } else {
            b["content"] = stripEmptyBlockPlaceholder(Json{{"text", str(T)}, {"spans", spans()}});
        }
        if (align)
            b["attrs"] = Json{{"align", str(*align)}};
        return b;
    }
    // 14. embed
    if (auto target = metaString(p, QStringLiteral("embedTarget")); target && !target->isEmpty()) {
        Json b = block(id, "embed");
        b["attrs"] = Json{{"target", str(*target)}};
        b["content"] = Json::object();
        return b;
    }
    // 15. paragraph
    Json b = block(id, "paragraph");
    // Edge placeholders are cut only from a paragraph whose metadata holds nothing but these two
    // keys. With any other key, such as the stored type of a caption written as a paragraph, the
    // text and spans are kept in full.
    bool onlyPlainKeys = true;
    const QVariantMap meta = p->metadata();
    for (auto k = meta.keyBegin(); k != meta.keyEnd(); ++k)
        if (*k != QStringLiteral("blockType") && *k != QStringLiteral("textAlign"))
            onlyPlainKeys = false;
    if (content && onlyPlainKeys) {
        // `spanOuts` is given away here, which is fine only because this is its last use on this
        // path; visibleContent() must not run after it.
        appendEdgeStrippedRecord(*content, T, std::move(spanOuts));
        b["content"] = nullptr;
    } else if (content) {
        visibleContent(b);
    } else {
        b["content"] = onlyPlainKeys ? stripEdgePlaceholderZwsp(T, spans()) : Json{{"text", str(T)}, {"spans", spans()}};
    }
    if (align)
        b["attrs"] = Json{{"align", str(*align)}};
    return b;
}

} // namespace zd
