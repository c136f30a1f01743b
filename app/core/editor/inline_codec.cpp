/*
 * Converts an attributed text to and from JSON span records, and writes it as inline Markdown. On
 * the way out, collectRecords() walks the attribution families in a fixed order and lets a
 * caller's mapping translate or refuse each range, so the draft and paragraph writers differ in
 * what they drop from the text. On the way in, JSON is first parsed into typed InlineSpanRecords,
 * SpanAttributionMaker turns most of those into attributions, and applyAttributions() puts them on
 * the text directly or through a SpanBatch. The Markdown encoder skips JSON: it gathers marks
 * group by group, moves them to visible offsets and sorts them before md::inlineMarksToMarkdown()
 * writes the line. Start and end are both inclusive throughout.
 */
#include "core/editor/inline_codec.h"

#include "core/editor/markdown_syntax.h"
#include "core/editor/styled_display.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

namespace zd {

namespace {

Json str(const QString &s) { return toStd(s); }

// Ties a record kind to the spans it covers. An empty `data` function stands for a kind without
// payload, and collectRecords() tests for that before calling, because calling an empty
// std::function throws.
struct Family {
    const char *kind;
    std::function<bool(const AttributionPtr &)> filter;
    std::function<Json(const AttributionPtr &)> data; // null Json = no data
};

// Named families in the order of list and task records.
const std::vector<Family> &simpleFamilies() {
    static const std::vector<Family> f = [] {
        std::vector<Family> v;
        // The first name is written to the record, the second is the attribution's id; they differ
        // for italic, strike and code. The id is captured by value because the filter outlives
        // this call.
        auto namedFam = [&](const char *kind, const char *id) {
            const QString qid = QString::fromLatin1(id);
            v.push_back({kind, [qid](const AttributionPtr &a) { return isNamed(a, qid); }, nullptr});
        };
        namedFam("bold", "bold");
        namedFam("italic", "italics");
        namedFam("underline", "underline");
        namedFam("strike", "strikethrough");
        namedFam("code", "inline_code");
        namedFam("superscript", "superscript");
        namedFam("subscript", "subscript");
        namedFam("math_inline", "math_inline");
        return v;
    }();
    return f;
}

// Paragraph records put superscript and subscript before code.
const std::vector<Family> &paragraphSimpleFamilies() {
    static const std::vector<Family> f = [] {
        std::vector<Family> v = simpleFamilies();
        const auto code = std::find_if(v.begin(), v.end(), [](const Family &x) { return std::string_view(x.kind) == "code"; });
        // Turns code, superscript, subscript into superscript, subscript, code and leaves
        // math_inline last. This relies on superscript and subscript standing directly after code
        // in simpleFamilies(); another order there would move the wrong entries.
        std::rotate(code, code + 1, code + 3);
        return v;
    }();
    return f;
}

Json mathData(const QString &latex) { return Json{{"latex", str(latex)}}; }

// Value-carrying families after the placeholders, in writing order.
const std::vector<Family> &valueFamilies() {
    // Each data function dereferences the result of attrAs() without a test, so it may be called
    // only for a span its own filter has accepted.
    static const std::vector<Family> f = {
        {"link", [](const AttributionPtr &a) { return bool(attrAs<folivane::LinkAttribution>(a)); },
         [](const AttributionPtr &a) { return Json{{"url", str(attrAs<folivane::LinkAttribution>(a)->linkText())}}; }},
        {"wiki", [](const AttributionPtr &a) { return bool(attrAs<WikiLinkAttribution>(a)); },
         [](const AttributionPtr &a) { return Json{{"target", str(attrAs<WikiLinkAttribution>(a)->target())}}; }},
        {"highlight", [](const AttributionPtr &a) { return bool(attrAs<HighlightAttribution>(a)); },
         [](const AttributionPtr &a) { return Json{{"color", str(attrAs<HighlightAttribution>(a)->color())}}; }},
        {"text_color", [](const AttributionPtr &a) { return bool(attrAs<TextColorAttribution>(a)); },
         [](const AttributionPtr &a) { return Json{{"color", str(attrAs<TextColorAttribution>(a)->color())}}; }},
        {"font_size", [](const AttributionPtr &a) { return bool(attrAs<FontScaleAttribution>(a)); },
         [](const AttributionPtr &a) { return Json{{"scale", attrAs<FontScaleAttribution>(a)->scale()}}; }},
    };
    return f;
}

// Kept apart from valueFamilies() because its records come before those of the placeholders, which
// carry the same kind.
const Family &mathNewFamily() {
    static const Family f{"math_inline_new", [](const AttributionPtr &a) { return bool(attrAs<MathInlineAttribution>(a)); },
                          [](const AttributionPtr &a) { return mathData(attrAs<MathInlineAttribution>(a)->latex()); }};
    return f;
}

// A null `data` leaves the key out altogether instead of writing a null, so the reader sees no
// data object for the plain kinds.
Json record(const char *kind, const Json &data, qint64 start, qint64 end) {
    Json r = Json::object();
    r["kind"] = kind;
    if (!data.is_null())
        r["data"] = data;
    r["start"] = start;
    r["end"] = end;
    return r;
}

// A placeholder sits on one character, so start and end are the same offset. It shares its kind
// with the formula spans, and reading it back gives a MathInlineAttribution, not a placeholder.
Json placeholderRecord(qint64 k, const QString &latex) {
    Json r = Json::object();
    r["kind"] = "math_inline_new";
    r["start"] = k;
    r["end"] = k;
    r["data"] = mathData(latex);
    return r;
}

// The spans of a text as attributionSpansInRange(a, 0, n - 1) orders them within each family
// of the span codec, which is all the records look at. When no two spans of a family overlap,
// that is the text's own order: each span pairs its own start and end marker, and the spans
// of a family start one after the other. Otherwise `paired` is filled and returned.
const std::vector<AttributionSpan> &spansInFamilyOrder(const AttributedText &a, std::vector<AttributionSpan> &paired) {
    const int n = a.length();
    // The family of a span: a named one by its position in simpleFamilies(), then the inline
    // formula and the value families.
    const auto familyOf = [](const AttributionPtr &x) -> int {
        if (const auto *named = folivane::attributionAs<folivane::NamedAttribution>(*x)) {
            // The positions here are family numbers and have to stay below 8, where the
            // value-carrying families begin. A new name needs the loop bound, the numbers below
            // and the size of lastEnd changed with it.
            static const QString names[] = {QStringLiteral("bold"),        QStringLiteral("italics"),   QStringLiteral("underline"),
                                            QStringLiteral("strikethrough"), QStringLiteral("inline_code"), QStringLiteral("superscript"),
                                            QStringLiteral("subscript"),   QStringLiteral("math_inline")};
            for (int f = 0; f < 8; ++f)
                if (named->name() == names[f])
                    return f;
            return -1;
        }
        if (attrAs<MathInlineAttribution>(x))
            return 8;
        if (attrAs<folivane::LinkAttribution>(x))
            return 9;
        if (attrAs<WikiLinkAttribution>(x))
            return 10;
        if (attrAs<HighlightAttribution>(x))
            return 11;
        if (attrAs<TextColorAttribution>(x))
            return 12;
        if (attrAs<FontScaleAttribution>(x))
            return 13;
        return -1;
    };
    // One slot for each family number 0 to 13, holding the last end seen. Starting at -1 lets a
    // first span at offset 0 pass the `start <= lastEnd` test.
    std::array<int, 14> lastEnd;
    lastEnd.fill(-1);
    for (const AttributionSpan &s : a.spans()) {
        const int f = familyOf(s.attribution);
        if (f < 0)
            continue;
        // Ends are inclusive, so bold 0–3 followed by bold 3–5 overlaps (3 <= 3) and needs
        // pairing, while bold 0–2 followed by bold 3–5 does not. Overlaps between different
        // families do not matter, since each family is written on its own. A reversed span or one
        // outside the text also takes the slower way.
        if (s.start < 0 || s.end >= n || s.end < s.start || s.start <= lastEnd[size_t(f)]) {
            // The result goes into the caller's vector because a reference is returned; a local
            // one would be gone by then.
            paired = attributionSpansInRange(a, 0, n - 1);
            return paired;
        }
        lastEnd[size_t(f)] = s.end;
    }
    return a.spans();
}

// Records of every family of the span codec, in its order; offsets raw.
Json collectRecords(const AttributedText &a, const std::function<bool(int, int, int &, int &)> &map,
                    const std::vector<Family> &named = simpleFamilies()) {
    const int n = a.length();
    Json out = Json::array();
    // Has to live as long as `all`, which may refer to it.
    std::vector<AttributionSpan> paired;
    const std::vector<AttributionSpan> &all = spansInFamilyOrder(a, paired);
    // Runs over all spans once per family, so the records come out grouped by family and, inside a
    // family, in span order.
    auto emitFamily = [&](const Family &fam) {
        for (const auto &s : all) {
            if (!fam.filter(s.attribution) || s.end < s.start)
                continue;
            int ms = s.start, me = s.end;
            // The mapping both translates the range and decides on it: false drops the record, for
            // example when nothing of the span is left in the written text.
            if (!map(s.start, s.end, ms, me))
                continue;
            out.push_back(record(fam.kind, fam.data ? fam.data(s.attribution) : Json(), ms, me));
        }
    };
    for (const auto &fam : named)
        emitFamily(fam);
    emitFamily(mathNewFamily());
    for (auto it = a.placeholders().begin(); it != a.placeholders().end(); ++it) {
        auto latex = mathPlaceholderLatex(it.value());
        // Skips placeholder values that are not inline formulas and keys that name no character:
        // in a text of length 3, keys 0 to 2 are written and 3 is not.
        if (!latex || it.key() < 0 || it.key() >= n)
            continue;
        int ms = it.key(), me = it.key();
        if (!map(it.key(), it.key(), ms, me))
            continue;
        out.push_back(placeholderRecord(ms, *latex));
    }
    for (const auto &fam : valueFamilies())
        emitFamily(fam);
    return out;
}

// Leaves `out` untouched when the key is absent or its value is no integer; a number stored as
// floating point, such as 3.0, is refused too. The caller can thus tell a missing offset from a
// real 0.
bool getInt(const Json &r, const char *key, qint64 &out) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_number_integer())
        return false;
    out = it->get<qint64>();
    return true;
}

} // namespace

// Collects the records with raw offsets first and, only if the text holds markup sentinels,
// removes those characters and moves the offsets in a second pass. Texts without sentinels return
// early and skip the remapping.
Json draftAttributedTextToTextAndSpans(const AttributedText &a) {
    const QString &t = a.text();
    const int n = int(t.size());
    if (n == 0)
        return Json{{"text", ""}, {"spans", Json::array()}};
    Json records = collectRecords(a, [](int s, int e, int &ms, int &me) {
        ms = s;
        me = e;
        return true;
    });
    bool hasControl = false;
    for (QChar c : t)
        if (isMarkupSentinel(c)) {
            hasControl = true;
            break;
        }
    if (!hasControl)
        return Json{{"text", str(t)}, {"spans", records}};
    QString kept;
    // Gives each raw offset its place in the kept text, or -1 for a removed character. With
    // sentinels at 0 and 3 around "ab" it is -1, 0, 1, -1.
    std::vector<int> map(n, -1);
    for (int i = 0; i < n; ++i)
        if (!isMarkupSentinel(t.at(i))) {
            map[i] = int(kept.size());
            kept += t.at(i);
        }
    Json spans = Json::array();
    for (const Json &r : records) {
        qint64 s = 0, e = 0;
        if (!getInt(r, "start", s) || !getInt(r, "end", e))
            continue;
        s = std::clamp<qint64>(s, 0, n - 1);
        e = std::clamp<qint64>(e, 0, n - 1);
        int ns = -1, ne = -1;
        // The start moves forward to the next kept character and the end, below, back to the
        // previous one. For "ab" between two sentinels, a span 0–3 becomes 0–1.
        for (qint64 i = s; i < n; ++i)
            if (map[i] >= 0) {
                ns = map[i];
                break;
            }
        for (qint64 i = e; i >= 0; --i)
            if (map[i] >= 0) {
                ne = map[i];
                break;
            }
        // A span over nothing but sentinels ends up crossed or without a partner and is dropped.
        // With one sentinel between "a" and "b", span 1–1 gives start 1 and end 0.
        if (ns < 0 || ne < 0 || ne < ns)
            continue;
        // Copies the whole record so that kind and data stay as they were and only the offsets
        // change.
        Json c = r;
        c["start"] = ns;
        c["end"] = ne;
        spans.push_back(c);
    }
    return Json{{"text", str(kept)}, {"spans", spans}};
}

// Refuses, and leaves the text unchanged, when an overlapping span has the same id but cannot
// merge with the new one; spans of other ids never stand in the way. Both ends are inclusive, so
// sharing a single character counts as overlap. Every call scans all spans, which is why the bulk
// path below uses SpanBatch.
bool addAttributionNoOverwrite(AttributedText &text, const AttributionPtr &attribution, int start, int end) {
    for (const auto &s : text.spans()) {
        if (s.end < start || s.start > end)
            continue;
        if (s.attribution->id() == attribution->id() && !s.attribution->canMergeWith(*attribution))
            return false;
    }
    text.addAttribution(attribution, {start, end});
    return true;
}

// Takes a length, so `kind` need not end in a null character. Names are compared whole and
// case-sensitively, which keeps "math_inline" apart from "math_inline_new"; an unknown name gives
// none, and such records are later skipped.
InlineSpanRecord::Kind inlineSpanKind(const char *kind, std::size_t length) {
    using K = InlineSpanRecord::Kind;
    static const std::pair<std::string_view, K> kinds[] = {
        {"bold", K::bold},           {"italic", K::italic},        {"underline", K::underline},
        {"strike", K::strike},       {"superscript", K::superscript}, {"subscript", K::subscript},
        {"code", K::code},           {"math_inline", K::mathInline}, {"math_inline_new", K::mathInlineNew},
        {"link", K::link},           {"wiki", K::wiki},            {"highlight", K::highlight},
        {"text_color", K::textColor}, {"font_size", K::fontSize}};
    const std::string_view k(kind, length);
    for (const auto &[name, value] : kinds)
        if (name == k)
            return value;
    return K::none;
}

// Names the data field that holds a kind's text. The result is null for kinds without one,
// including the font size, whose "scale" is a number and is read separately.
const char *inlineSpanTextField(InlineSpanRecord::Kind kind) {
    using K = InlineSpanRecord::Kind;
    switch (kind) {
    case K::mathInlineNew: return "latex";
    case K::link: return "url";
    case K::wiki: return "target";
    case K::highlight:
    case K::textColor: return "color";
    default: return nullptr;
    }
}

InlineSpanRecords inlineSpanRecords(const Json &spans) {
    InlineSpanRecords out;
    if (!spans.is_array())
        return out;
    out.reserve(spans.size());
    for (const Json &r : spans) {
        // Added before the element is looked at, so a malformed one still takes its place with
        // default values and record i always belongs to array element i.
        InlineSpanRecord &rec = out.emplace_back();
        if (!r.is_object())
            continue;
        if (auto k = r.find("kind"); k != r.end() && k->is_string()) {
            const std::string &kind = k->get_ref<const std::string &>();
            rec.kind = inlineSpanKind(kind.data(), kind.size());
        }
        qint64 v = 0;
        rec.startIsInteger = getInt(r, "start", v);
        // An unusable offset is stored as 0, which is also a valid offset; users of the record
        // must look at startIsInteger and endIsInteger before trusting the number.
        rec.start = rec.startIsInteger ? v : 0;
        rec.endIsInteger = getInt(r, "end", v);
        rec.end = rec.endIsInteger ? v : 0;
        auto dIt = r.find("data");
        rec.dataIsObject = dIt != r.end() && dIt->is_object();
        if (!rec.dataIsObject)
            continue;
        if (const char *field = inlineSpanTextField(rec.kind)) {
            auto f = dIt->find(field);
            // Absent and null are treated alike, as no text. Another type is kept apart as
            // `other`, because a formula raises an error for it while the remaining kinds just
            // yield no attribution.
            if (f == dIt->end() || f->is_null())
                rec.value = InlineSpanRecord::Value::nullOrAbsent;
            else if (f->is_string()) {
                rec.value = InlineSpanRecord::Value::text;
                rec.text = fromStd(f->get_ref<const std::string &>());
            } else
                rec.value = InlineSpanRecord::Value::other;
        }
        if (rec.kind == InlineSpanRecord::Kind::fontSize) {
            auto f = dIt->find("scale");
            rec.scaleIsNumber = f != dIt->end() && f->is_number();
            if (rec.scaleIsNumber)
                rec.scale = f->get<double>();
        }
    }
    return out;
}

// Here `a` is added to each record's offsets and `b` is the exclusive upper limit. With `b` at 0
// or below there is no offset to clamp to, so the text is left alone.
void applyInlineSpansToAttributedText(AttributedText &text, const Json &spans, int a, int b) {
    if (b <= 0 || !spans.is_array())
        return;
    applyInlineSpanRecords(text, inlineSpanRecords(spans), a, b);
}

namespace {

// The kind's text field: empty when there is no data object or the field is absent, null or
// (for a formula an error) not text.
const QString &recordText(const InlineSpanRecord &r, bool strictType) {
    // Static because a reference is returned. In the other case the reference points into the
    // record and is valid only while that record lives and keeps its text.
    static const QString none;
    if (!r.dataIsObject || r.value == InlineSpanRecord::Value::nullOrAbsent)
        return none;
    if (r.value == InlineSpanRecord::Value::other) {
        if (strictType)
            throw FormatError(QStringLiteral("Inline formula source is not text"));
        return none;
    }
    return r.text;
}

// Adds the attributions `count` records give. attributionAt(i, c, d, mayConflict) gives the
// i-th record's attribution (null for none) over [c, d] and sets `mayConflict` to whether a
// conflict refuses it (links overlapping other links are dropped instead).
template <class AttributionAt>
void applyAttributions(AttributedText &text, std::size_t count, AttributionAt attributionAt) {
    // Shared by both phases: when the direct phase stops, `next` still names the record that did
    // not fit, and the batch phase asks for that one again. attributionAt must therefore give the
    // same answer when called twice for one index.
    std::size_t next = 0; // the first record the batch below reads
    std::vector<AttributionSpan> direct;
    // A text without spans whose records come in text order, each starting after the one
    // before ends and not touching one of its attribution: nothing conflicts and nothing
    // joins, so the spans are canonical as they come and go to the text as they are.
    if (text.spans().empty()) {
        direct.reserve(count);
        const int length = text.length();
        for (; next < count; ++next) {
            int c = 0, d = 0;
            bool mayConflict = true;
            AttributionPtr attribution = attributionAt(next, c, d, mayConflict);
            if (!attribution)
                continue;
            // The caller clamps to its own limit, which can lie beyond the text's end, so a span
            // may still reach too far. Only spans inside the text take the direct way.
            if (d >= length)
                break;
            if (!direct.empty()) {
                const AttributionSpan &last = direct.back();
                // Records 0–2, 4–6, 5–8 stop at the third, as 5 <= 6. Two equal, mergeable
                // attributions on 0–2 and 3–5 stop as well, because they touch and have to become
                // one span; different ones side by side may stay.
                if (c <= last.end ||
                    (c == last.end + 1 && last.attribution->sameAs(*attribution) && last.attribution->canMergeWith(*attribution)))
                    break;
            }
            direct.push_back({std::move(attribution), c, d});
        }
        if (next == count) {
            // Reached only if every record fitted or gave no attribution. With no records at all
            // it sets an empty list on a text that had no spans anyway.
            text.setCanonicalSpans(std::move(direct));
            return;
        }
    }
    // Spans are checked one by one against the text and the spans before them, and joined
    // into the text at once.
    SpanBatch batch(text);
    batch.reserve(count);
    // The spans gathered before the direct phase stopped go in first, to keep record order. They
    // are disjoint and the text has no spans in this case, so none can be refused and the result
    // is not looked at.
    for (auto &s : direct)
        batch.addNoOverwrite(std::move(s.attribution), s.start, s.end);
    for (; next < count; ++next) {
        int c = 0, d = 0;
        bool mayConflict = true;
        // If this throws, as it does for a formula whose source is not text, nothing has been
        // committed yet and the text keeps the spans it had before the call.
        AttributionPtr attribution = attributionAt(next, c, d, mayConflict);
        if (!attribution)
            continue;
        // A refused attribution stays where it is.
        if (!batch.addNoOverwrite(attribution, c, d) && mayConflict) {
            // A conflict is different from other errors: the spans accepted so far are put on the
            // text before the throw, so the caller finds them there when it catches the error.
            batch.commitTo(text);
            throw FormatError(QStringLiteral("Conflicting span of ") + attribution->id());
        }
    }
    batch.commitTo(text);
}

} // namespace

// Hands out one shared instance per kind without a value and null for the others. The indices
// follow the array above the switch, not the order of the enum, so both must be changed together.
AttributionPtr SpanAttributionMaker::plain(InlineSpanRecord::Kind kind) {
    using K = InlineSpanRecord::Kind;
    static const AttributionPtr simple[] = {named("bold"),        named("italics"),   named("underline"),
                                            named("strikethrough"), named("superscript"), named("subscript"),
                                            named("inline_code"), named("math_inline")};
    switch (kind) {
    case K::bold: return simple[0];
    case K::italic: return simple[1];
    case K::underline: return simple[2];
    case K::strike: return simple[3];
    case K::superscript: return simple[4];
    case K::subscript: return simple[5];
    case K::code: return simple[6];
    case K::mathInline: return simple[7];
    default: return nullptr;
    }
}

// Gives null for an empty text and for kinds that take none. Links and wiki links come from the
// maker's own members m_links and m_wikis, while colours are made one at a time.
AttributionPtr SpanAttributionMaker::withOtherText(InlineSpanRecord::Kind kind, QString text) {
    using K = InlineSpanRecord::Kind;
    if (text.isEmpty())
        return nullptr;
    switch (kind) {
    case K::link: return m_links.make<folivane::Attribution>(std::move(text));
    case K::wiki: return m_wikis.make<folivane::Attribution>(std::move(text));
    case K::highlight: return folivane::makeAttribution<HighlightAttribution>(std::move(text));
    case K::textColor: return folivane::makeAttribution<TextColorAttribution>(std::move(text));
    default: return nullptr;
    }
}

// One body for both make() overloads: `Record` is a const reference for a record that must stay
// intact and a plain type for one that may be emptied. A math_inline_new record yields null here;
// applyInlineSpanRecords() makes that attribution itself.
template <class Record>
AttributionPtr SpanAttributionMaker::makeFrom(Record &&r) {
    using K = InlineSpanRecord::Kind;
    if (AttributionPtr a = plain(r.kind))
        return a;
    if (r.kind == K::link || r.kind == K::wiki || r.kind == K::highlight || r.kind == K::textColor) {
        // Checked before the text is taken, so a record without usable text is not touched. The
        // lenient mode is used: a value of the wrong type counts as empty instead of throwing.
        if (recordText(r, false).isEmpty())
            return nullptr;
        // The record's text, taken when the record may give it up.
        if constexpr (std::is_rvalue_reference_v<Record &&>)
            return withText(r.kind, std::move(r.text));
        else
            return withText(r.kind, r.text);
    }
    if (r.kind == K::fontSize && r.dataIsObject && r.scaleIsNumber)
        return folivane::makeAttribution<FontScaleAttribution>(r.scale);
    return nullptr;
}

AttributionPtr SpanAttributionMaker::make(const InlineSpanRecord &record) { return makeFrom(record); }
// For links, wiki links and the two colour kinds this may move the text out of the record, so the
// caller must not read `record.text` afterwards.
AttributionPtr SpanAttributionMaker::make(InlineSpanRecord &&record) { return makeFrom(std::move(record)); }

// Places records whose offsets are relative to `a` and cuts them off before `b`. With a = 10 and b
// = 20, a record 2–15 becomes 12–25 and is then clamped to 12–19. Records of unknown kind or
// without integer offsets are passed over.
void applyInlineSpanRecords(AttributedText &text, const InlineSpanRecords &spans, int a, int b) {
    if (b <= 0)
        return;
    using K = InlineSpanRecord::Kind;
    // Links and wiki links, one attribution each, are made in blocks.
    std::size_t links = 0, wikis = 0;
    for (const InlineSpanRecord &r : spans) {
        links += r.kind == K::link;
        wikis += r.kind == K::wiki;
    }
    SpanAttributionMaker maker(links, wikis);
    applyAttributions(text, spans.size(), [&](std::size_t i, int &c, int &d, bool &mayConflict) -> AttributionPtr {
        const InlineSpanRecord &r = spans[i];
        mayConflict = true;
        if (r.kind == K::none || !r.startIsInteger || !r.endIsInteger)
            return nullptr;
        c = int(std::clamp<qint64>(a + r.start, 0, b - 1));
        d = int(std::clamp<qint64>(a + r.end, 0, b - 1));
        if (d < c)
            return nullptr;
        if (r.kind == K::mathInlineNew) {
            // A formula placeholder already on that character wins, so the same formula is not
            // held twice, once as placeholder and once as attribution.
            if (text.placeholders().contains(c))
                return nullptr;
            // Strict on purpose: a source that is present but not text raises a FormatError, while
            // an absent or empty one just gives no attribution.
            const QString &latex = recordText(r, true);
            return latex.isEmpty() ? nullptr : AttributionPtr(folivane::makeAttribution<MathInlineAttribution>(latex));
        }
        // Links are the one kind whose conflicts are not an error: a link overlapping a different
        // one is left out and the remaining records are still applied.
        mayConflict = r.kind != K::link;
        return maker.make(r);
    });
}

// Like applyInlineSpanRecords(), but for spans whose attributions exist already; offsets are
// clamped to the text itself. Every span must carry an attribution, because it is dereferenced to
// find out whether it is a link. The input keeps its own pointers, so it can be applied again.
void applyMadeSpans(AttributedText &text, const MadeSpans &spans) {
    const int b = text.length();
    if (b <= 0)
        return;
    applyAttributions(text, spans.size(), [&](std::size_t i, int &c, int &d, bool &mayConflict) -> AttributionPtr {
        const AttributionSpan &s = spans[i];
        c = std::clamp(s.start, 0, b - 1);
        d = std::clamp(s.end, 0, b - 1);
        if (d < c)
            return nullptr;
        mayConflict = !folivane::attributionAs<folivane::LinkAttribution>(*s.attribution);
        return s.attribution;
    });
}

// Writes what a reader sees of a paragraph: characters under a hidden attribution are removed and
// the spans moved to match. Unlike the draft writer it does not look for markup sentinels, so one
// that no hidden span covers stays in the text.
Json paragraphToVisibleTextAndSpans(const AttributedText &a) {
    const QString &raw = a.text();
    const int n = int(raw.size());
    if (n == 0)
        return Json{{"text", ""}, {"spans", Json::array()}};
    // A table-like line keeps its text: it is the only copy of what the user wrote there.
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
        // Flags per character instead of cutting ranges, since hidden spans may overlap or reach
        // past the text and each character must be dropped just once.
        std::vector<char> drop(n, 0);
        for (const auto &s : a.spans())
            if (hiddenHere(s.attribution))
                for (int i = std::max(0, s.start); i <= std::min(n - 1, s.end); ++i)
                    drop[i] = 1;
        visible.clear();
        map.assign(n, -1);
        for (int i = 0; i < n; ++i)
            if (!drop[i]) {
                map[i] = int(visible.size());
                visible += raw.at(i);
            }
    }
    if (visible.isEmpty())
        return Json{{"text", ""}, {"spans", Json::array()}};
    const int vn = int(visible.size());
    Json spans = collectRecords(a, [&](int s, int e, int &ms, int &me) {
        // An empty map means nothing was hidden: offsets stay as they are, and only ranges lying
        // within the text are accepted.
        if (map.empty()) {
            ms = s;
            me = e;
            return 0 <= s && s <= e && e < vn;
        }
        // Looks for the first and last visible character inside the span only. If characters 0 and
        // 1 of four are hidden, the map is -1, -1, 0, 1: a span 0–3 becomes 0–1, and a span 0–1
        // finds nothing and is dropped. Formula placeholders pass through here too, so one on a
        // hidden character disappears.
        ms = me = -1;
        for (int i = std::max(0, s); i <= std::min(e, n - 1); ++i)
            if (map[i] >= 0) {
                ms = map[i];
                break;
            }
        for (int i = std::min(e, n - 1); i >= std::max(0, s); --i)
            if (map[i] >= 0) {
                me = map[i];
                break;
            }
        return ms >= 0 && me >= ms;
    }, paragraphSimpleFamilies());
    return Json{{"text", str(visible)}, {"spans", spans}};
}

namespace {

// Trims, then removes a single closing '/': " x/ " gives "x", but "x//" gives "x/". The result can
// therefore still end in '/', which webLinkAt() has to allow for.
QString normUrl(QString u) {
    u = md::trim(u);
    if (u.endsWith(QLatin1Char('/')))
        u.chop(1);
    return u;
}

// `view` without the characters a Markdown trim removes at either end.
QStringView trimmed(QStringView view) {
    // Gives a view into the same characters without copying, so it is valid only as long as the
    // text behind it. A text of trim characters alone gives an empty view.
    qsizetype a = 0, b = view.size();
    while (a < b && md::isTrimSpace(view[a]))
        ++a;
    while (b > a && md::isTrimSpace(view[b - 1]))
        --b;
    return view.sliced(a, b - a);
}

} // namespace

// Tells whether the raw text already spells out `[label](url)` around the label s to e, in which
// case the encoder must not write the link a second time. For "[ab](x/)" with s = 1, e = 2 and url
// "x", the ']' is at 3, the '(' at 4, the url matches at 5 and the optional '/' is followed by
// ')'.
bool WrittenLinkForms::webLinkAt(int s, int e, const QString &url) const {
    const QString &raw = m_raw;
    const int n = int(raw.size());
    if (s <= 0 || s >= n || e < s || e >= n)
        return false;
    if (raw.at(s - 1) != QLatin1Char('['))
        return false;
    // The first ']' from the label on closes it right after it.
    if (e + 1 >= n || raw.at(e + 1) != QLatin1Char(']'))
        return false;
    for (int i = s; i <= e; ++i)
        if (raw.at(i) == QLatin1Char(']'))
            return false;
    const int close = e + 1;
    if (close + 1 >= n || raw.at(close + 1) != QLatin1Char('('))
        return false;
    // What stands up to the first ')' after the '(' is, trimmed and without one closing '/',
    // the url so normalised: the url itself (no ')' in it, which would end it early),
    // then an optional '/', then trim spaces up to that ')'.
    const QString u = normUrl(url);
    if (u.isEmpty() || u.contains(QLatin1Char(')')))
        return false;
    int a = close + 2;
    while (a < n && md::isTrimSpace(raw.at(a)))
        ++a;
    const int length = int(u.size());
    // The length is tested first because sliced() requires a range inside the text.
    if (a + length > n || QStringView(raw).sliced(a, length) != QStringView(u))
        return false;
    const auto closesAfterSpaces = [&](int q) {
        while (q < n && md::isTrimSpace(raw.at(q)))
            ++q;
        return q < n && raw.at(q) == QLatin1Char(')');
    };
    const int after = a + length;
    if (after < n && raw.at(after) == QLatin1Char('/') && closesAfterSpaces(after + 1))
        return true;
    // Without an extra '/', a normalised url that itself ends in '/' cannot match: for "x/" the
    // text "(x/)" would normalise to "x", so only "(x//)" counts, and that was accepted just
    // above.
    return !u.endsWith(QLatin1Char('/')) && closesAfterSpaces(after);
}

// Tells whether the raw text already holds the wiki link, as `[[label]]` or `[[target|label]]`. In
// "[[t|ab]]" the label is 4–5, the '|' stands at 3, the search back stops at q = 1, and the target
// is the one character from 2.
bool WrittenLinkForms::wikiAt(int s, int e, const QString &target) const {
    const QString &raw = m_raw;
    const int n = int(raw.size());
    if (s < 0 || s >= n || e < s || e >= n)
        return false;
    const auto isOpenAt = [&](int p) { return p >= 0 && p + 1 < n && raw.at(p) == QLatin1Char('[') && raw.at(p + 1) == QLatin1Char('['); };
    // The first "]]" from the label's end on starts right after it.
    if (e + 2 >= n || raw.at(e + 1) != QLatin1Char(']') || raw.at(e + 2) != QLatin1Char(']') || raw.at(e) == QLatin1Char(']'))
        return false;
    // The last "[[" starting at the label or before it; one at the label's start or one
    // character before leaves no room for the target.
    if (isOpenAt(s) || isOpenAt(s - 1))
        return false;
    const QStringView view(raw);
    QStringView targetText;
    if (isOpenAt(s - 2)) {
        // "[[label]]": the label is the target and holds no '|'.
        for (int i = s; i <= e; ++i)
            if (raw.at(i) == QLatin1Char('|'))
                return false;
        targetText = view.sliced(s, e - s + 1);
    } else {
        // "[[target|label]]": the first '|' after the last "[[" stands right before the label.
        if (s < 1 || raw.at(s - 1) != QLatin1Char('|'))
            return false;
        // Walks back from the character before the '|'. It stops at 1 because each step also reads
        // q - 1; ending below 1 means there was no "[[", and meeting another '|' means the label
        // does not follow the first one.
        int q = s - 2;
        for (; q >= 1; --q) {
            if (raw.at(q) == QLatin1Char('|'))
                return false;
            if (raw.at(q) == QLatin1Char('[') && raw.at(q - 1) == QLatin1Char('['))
                break;
        }
        if (q < 1)
            return false;
        // The last "[[" starts at q - 1; its target runs from q + 1 to the '|'.
        targetText = view.sliced(q + 1, s - 1 - (q + 1));
    }
    // Spaces around either target are ignored. An empty target does not count as written, even if
    // both are empty.
    const QStringView t = trimmed(targetText);
    return !t.isEmpty() && t == trimmed(QStringView(target));
}


namespace {

// A text as a span record's data hands it on: through UTF-8 and back, where an unpaired
// surrogate becomes U+FFFD.
QString asRecorded(const QString &s) {
    // Text without surrogates comes back from UTF-8 unchanged, so the conversion is skipped for
    // it. A proper pair takes the round trip as well and survives it.
    for (const QChar c : s)
        if (c.isSurrogate())
            return fromStd(toStd(s));
    return s;
}

// The groups of spans inline Markdown writes, in its writing order; links and wiki links
// are written in one pass.
enum InlineFamily : int {
    // The first eight values index the name table in inlineFamilyOf() and the first seven index
    // simpleKinds in the encoder, so a change of order here must be made in both tables.
    bold,
    italic,
    underline,
    strike,
    superscript,
    subscript,
    code,
    mathInline,
    linkOrWiki,
    highlight,
    textColor,
    fontSize,
    // Sizes the per-group arrays. noFamily has the same value and so lies one past their end; test
    // for it before indexing.
    familyCount,
    noFamily = familyCount,
};

// An inline formula attribution gives noFamily here: the encoder writes those by the object
// characters they cover, not by their spans.
int inlineFamilyOf(const AttributionPtr &a) {
    if (const auto *named = folivane::attributionAs<folivane::NamedAttribution>(*a)) {
        static const QString names[] = {QStringLiteral("bold"),        QStringLiteral("italics"),   QStringLiteral("underline"),
                                        QStringLiteral("strikethrough"), QStringLiteral("superscript"), QStringLiteral("subscript"),
                                        QStringLiteral("inline_code"), QStringLiteral("math_inline")};
        for (int f = bold; f <= mathInline; ++f)
            if (named->name() == names[f])
                return f;
        return noFamily;
    }
    if (attrAs<folivane::LinkAttribution>(a) || attrAs<WikiLinkAttribution>(a))
        return linkOrWiki;
    if (attrAs<HighlightAttribution>(a))
        return highlight;
    if (attrAs<TextColorAttribution>(a))
        return textColor;
    if (attrAs<FontScaleAttribution>(a))
        return fontSize;
    return noFamily;
}

} // namespace

// Zero-width spaces and markup sentinels are left out of the line, so each mark is collected with
// raw offsets and moved to visible ones by addRec(). The raw text is still needed afterwards, for
// the formula sentinels, the object characters and the link forms already written in it.
QString encodeAttributedTextToInlineMarkdown(const AttributedText &a) {
    const QString &raw = a.text();
    const int n = int(raw.size());
    if (n == 0 || (n == 1 && raw.at(0).unicode() == kZwsp))
        return {};
    // A text without spans, formulas or sentinel formula pairs has no markers to place: its
    // visible characters are the line.
    if (a.spans().empty() && a.placeholders().isEmpty() && !raw.contains(QChar(Sentinel::oldMath))) {
        QString visible;
        visible.reserve(n);
        for (const QChar c : raw)
            if (c.unicode() != kZwsp && !isMarkupSentinel(c))
                visible += c;
        return visible;
    }
    QString visible;
    visible.reserve(n);
    std::vector<int> map(n, -1);
    for (int i = 0; i < n; ++i) {
        const QChar c = raw.at(i);
        if (c.unicode() == kZwsp || isMarkupSentinel(c))
            continue;
        map[i] = int(visible.size());
        visible += c;
    }
    if (visible.isEmpty())
        return {};
    // The first visible character at or after each offset and the last at or before it.
    std::vector<int> nextVisible, previousVisible;
    // Built only when some character was dropped; otherwise both stay empty, which mapStart() and
    // mapEnd() take to mean that offsets are unchanged.
    if (visible.size() != n) {
        nextVisible.assign(size_t(n), -1);
        previousVisible.assign(size_t(n), -1);
        // With characters 0 and 2 of four dropped, the map is -1, 0, -1, 1. Filling from the right
        // gives nextVisible 0, 0, 1, 1, and filling from the left gives previousVisible -1, 0, 0,
        // 1. Each lookup then takes one step, however long the dropped run is.
        for (int i = n - 1, next = -1; i >= 0; --i)
            nextVisible[size_t(i)] = next = map[size_t(i)] >= 0 ? map[size_t(i)] : next;
        for (int i = 0, last = -1; i < n; ++i)
            previousVisible[size_t(i)] = last = map[size_t(i)] >= 0 ? map[size_t(i)] : last;
    }
    auto mapStart = [&](int r) {
        r = std::clamp(r, 0, n - 1);
        return nextVisible.empty() ? r : nextVisible[size_t(r)];
    };
    auto mapEnd = [&](int r) {
        // A negative end lies wholly before the text and discards the mark, whereas a negative
        // start is only moved up to 0.
        if (r < 0)
            return -1;
        r = std::min(r, n - 1);
        return previousVisible.empty() ? r : previousVisible[size_t(r)];
    };
    using K = md::InlineMark::Kind;
    std::vector<md::InlineMark> recs;
    auto addRec = [&](K kind, QString text, double scale, int rs, int re) {
        // A range over dropped characters alone crosses and is left out: in the four-character
        // example, range 2–2 gives start 1 and end 0.
        const int s = mapStart(rs), e = mapEnd(re);
        if (s < 0 || e < 0 || e < s)
            return;
        recs.push_back({kind, s, e, std::move(text), scale});
    };
    // The spans of each group in the order of attributionSpansInRange(). When no two spans of
    // a group overlap, that is the text's own span order: each span pairs its own start and
    // end marker, and the spans of a group start one after the other. Otherwise the markers
    // are paired as that function pairs them.
    std::array<std::vector<const AttributionSpan *>, familyCount> byFamily;
    // Declared outside the block below because byFamily keeps pointers into it after that block
    // has ended.
    std::vector<AttributionSpan> paired;
    {
        std::array<int, familyCount> lastEnd;
        lastEnd.fill(-1);
        bool disjoint = true;
        for (const AttributionSpan &s : a.spans()) {
            const int f = inlineFamilyOf(s.attribution);
            if (f == noFamily)
                continue;
            // The same test as in spansInFamilyOrder(), except that links and wiki links share a
            // group, so a link overlapping a wiki link leads to pairing too.
            if (s.start < 0 || s.end >= n || s.end < s.start || s.start <= lastEnd[size_t(f)]) {
                disjoint = false;
                break;
            }
            lastEnd[size_t(f)] = s.end;
            byFamily[size_t(f)].push_back(&s);
        }
        if (!disjoint) {
            paired = attributionSpansInRange(a, 0, n - 1);
            // The groups may be partly filled from the text's own spans; without clearing, those
            // spans would be written twice.
            for (auto &family : byFamily)
                family.clear();
            for (const AttributionSpan &s : paired)
                if (const int f = inlineFamilyOf(s.attribution); f != noFamily)
                    byFamily[size_t(f)].push_back(&s);
        }
    }
    static const K simpleKinds[] = {K::bold, K::italic, K::underline, K::strike, K::superscript, K::subscript, K::code};
    for (int f = bold; f <= code; ++f)
        for (const AttributionSpan *s : byFamily[size_t(f)])
            addRec(simpleKinds[f], QString(), 0, s->start, s->end);
    std::vector<int> oldMath;
    for (int i = 0; i < n; ++i)
        if (raw.at(i).unicode() == Sentinel::oldMath)
            oldMath.push_back(i);
    bool sentinelMath = false;
    // Takes the sentinels two by two and marks what lies between them; an odd one at the end is
    // ignored. Sentinels at 2, 5, 9 and 10 give one mark over 3–4, and the neighbours 9 and 10
    // enclose nothing.
    for (size_t p = 0; p + 1 < oldMath.size(); p += 2) {
        if (oldMath[p + 1] == oldMath[p] + 1)
            continue;
        const size_t before = recs.size();
        addRec(K::mathInline, QString(), 0, oldMath[p] + 1, oldMath[p + 1] - 1);
        // addRec() may discard the range, so the count of marks shows whether a formula was really
        // added.
        sentinelMath = sentinelMath || recs.size() > before;
    }
    // The math_inline spans are used only if no sentinel pair gave a mark; otherwise the same
    // formula could be marked twice.
    if (!sentinelMath)
        for (const AttributionSpan *s : byFamily[mathInline])
            addRec(K::mathInline, QString(), 0, s->start, s->end);
    {
        // Each object character takes the first inline-formula span over it, in span order.
        std::vector<int> objects;
        for (int i = 0; i < n; ++i)
            if (raw.at(i).unicode() == kObjectChar)
                objects.push_back(i);
        std::vector<const MathInlineAttribution *> formula(objects.size(), nullptr);
        if (!objects.empty())
            for (const auto &s : a.spans()) {
                const auto *m = attrAs<MathInlineAttribution>(s.attribution);
                if (!m)
                    continue;
                // `objects` is in ascending order, so the binary search finds the first one at or
                // after the span's start, and the walk ends at the span's inclusive end. A formula
                // over 0–4 with objects at 1 and 6 takes only the first.
                for (auto o = std::lower_bound(objects.begin(), objects.end(), s.start); o != objects.end() && *o <= s.end; ++o)
                    if (!formula[size_t(o - objects.begin())])
                        formula[size_t(o - objects.begin())] = m;
            }
        // An object character under no formula span gets no mark from this loop and stays in the
        // visible text as it is.
        for (size_t k = 0; k < objects.size(); ++k)
            if (formula[k])
                addRec(K::mathInlineNew, asRecorded(formula[k]->latex()), 0, objects[k], objects[k]);
    }
    for (auto it = a.placeholders().begin(); it != a.placeholders().end(); ++it)
        if (auto latex = mathPlaceholderLatex(it.value()))
            addRec(K::mathInlineNew, asRecorded(*latex), 0, it.key(), it.key());
    // The checks need the raw text and raw offsets, so they run before addRec() maps anything. A
    // link whose syntax is already typed out gets no mark, since its characters are in the visible
    // line.
    const WrittenLinkForms written(raw);
    for (const AttributionSpan *s : byFamily[linkOrWiki]) {
        if (auto l = attrAs<folivane::LinkAttribution>(s->attribution)) {
            if (!written.webLinkAt(s->start, s->end, l->linkText()))
                addRec(K::link, asRecorded(l->linkText()), 0, s->start, s->end);
        } else if (auto w = attrAs<WikiLinkAttribution>(s->attribution)) {
            if (!written.wikiAt(s->start, s->end, w->target()))
                addRec(K::wiki, asRecorded(w->target()), 0, s->start, s->end);
        }
    }
    for (const AttributionSpan *s : byFamily[highlight])
        addRec(K::highlight, asRecorded(attrAs<HighlightAttribution>(s->attribution)->color()), 0, s->start, s->end);
    for (const AttributionSpan *s : byFamily[textColor])
        addRec(K::textColor, asRecorded(attrAs<TextColorAttribution>(s->attribution)->color()), 0, s->start, s->end);
    for (const AttributionSpan *s : byFamily[fontSize])
        addRec(K::fontSize, QString(), attrAs<FontScaleAttribution>(s->attribution)->scale(), s->start, s->end);
    if (recs.empty())
        return visible;
    // Stable, so marks over the same range keep the group order in which they were added, for
    // example bold before italic. At the same start the shorter mark comes first.
    std::stable_sort(recs.begin(), recs.end(), [](const md::InlineMark &x, const md::InlineMark &y) {
        if (x.start != y.start)
            return x.start < y.start;
        return x.end < y.end;
    });
    return md::inlineMarksToMarkdown(visible, recs);
}

} // namespace zd
