#include "core/editor/inline_attributions.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace zd {

namespace {
size_t mix(const char *tag, size_t h) {
    return qHash(QLatin1String(tag)) ^ (h + 0x9e3779b97f4a7c15ULL + (qHash(QLatin1String(tag)) << 6));
}
} // namespace

AttributionPtr named(const QString &id) {
    // Kept for the life of the program (never released, so still reachable at exit): texts
    // hold the named attributions without a count, and a span costs no atomic count change.
    static auto *const cache = new QHash<QString, std::pair<AttributionPtr, AttributionPtr>>;
    auto it = cache->find(id);
    if (it == cache->end()) {
        AttributionPtr owner = folivane::namedAttribution(id);
        AttributionPtr lifelong = folivane::lifelongAttribution(owner);
        it = cache->insert(id, {std::move(owner), std::move(lifelong)});
    }
    return it.value().second;
}

bool isNamed(const AttributionPtr &a, const QString &id) {
    if (!a)
        return false;
    const auto *n = folivane::attributionAs<folivane::NamedAttribution>(*a);
    return n && n->name() == id;
}

bool WikiLinkAttribution::equals(const Attribution &other) const {
    auto o = folivane::attributionAs<WikiLinkAttribution>(other);
    return o && o->m_target == m_target;
}
size_t WikiLinkAttribution::hash() const { return mix("WikiLink", qHash(m_target)); }

WikiSyntaxAttribution::WikiSyntaxAttribution() {
    static int probe = 0;
    auto fresh = std::make_unique<int>(++probe);
    m_key = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('_') +
            QString::number(reinterpret_cast<quintptr>(fresh.get()) ^ quintptr(probe));
}
AttributionPtr WikiSyntaxAttribution::shared() {
    // Lives as long as the program: the two spans of syntax around each wiki link change no
    // count.
    static const AttributionPtr instance = folivane::lifelongAttribution(folivane::makeAttribution<WikiSyntaxAttribution>());
    return instance;
}
bool WikiSyntaxAttribution::equals(const Attribution &other) const {
    auto o = folivane::attributionAs<WikiSyntaxAttribution>(other);
    return o && o->m_key == m_key;
}
size_t WikiSyntaxAttribution::hash() const { return mix("WikiSyntax", qHash(m_key)); }

bool TextColorAttribution::equals(const Attribution &other) const {
    auto o = folivane::attributionAs<TextColorAttribution>(other);
    return o && o->m_color == m_color;
}
size_t TextColorAttribution::hash() const { return mix("text_color", qHash(m_color)); }
QString TextColorAttribution::toString() const {
    return QStringLiteral("QxTextColorAttribution(") + m_color + QLatin1Char(')');
}

bool HighlightAttribution::equals(const Attribution &other) const {
    auto o = folivane::attributionAs<HighlightAttribution>(other);
    return o && o->m_color == m_color;
}
size_t HighlightAttribution::hash() const { return mix("highlight", qHash(m_color)); }
QString HighlightAttribution::toString() const {
    return QStringLiteral("QxHighlightAttribution(") + m_color + QLatin1Char(')');
}

bool FontScaleAttribution::equals(const Attribution &other) const {
    auto o = folivane::attributionAs<FontScaleAttribution>(other);
    return o && o->m_scale == m_scale; // NaN equals nothing
}
size_t FontScaleAttribution::hash() const { return mix("font_size", qHash(m_scale)); }
QString FontScaleAttribution::toString() const {
    return QStringLiteral("QxFontSizeAttribution(") + QString::number(m_scale, 'g', 17) + QLatin1Char(')');
}

bool MathInlineAttribution::equals(const Attribution &other) const {
    auto o = folivane::attributionAs<MathInlineAttribution>(other);
    return o && o->m_latex == m_latex;
}
size_t MathInlineAttribution::hash() const { return mix("qx_math_inline", qHash(m_latex)); }
QString MathInlineAttribution::toString() const {
    return QStringLiteral("QxMathInlineAttribution(") + m_latex + QLatin1Char(')');
}

std::optional<QString> mathPlaceholderLatex(const QVariant &v) {
    if (v.metaType() == QMetaType::fromType<InlineMathPlaceholder>())
        return v.value<InlineMathPlaceholder>().latex;
    return std::nullopt;
}

QVariant mathPlaceholder(const QString &latex) { return QVariant::fromValue(InlineMathPlaceholder{latex}); }

QString placeholderToString(const QVariant &v) {
    if (auto l = mathPlaceholderLatex(v))
        return InlineMathPlaceholder{*l}.toString();
    return v.toString();
}

namespace {
struct Marker {
    AttributionPtr attribution;
    int offset;
    bool isStart;
};

std::vector<Marker> markersOf(const AttributedText &text) {
    std::vector<Marker> markers;
    markers.reserve(text.spans().size() * 2);
    for (const auto &s : text.spans()) {
        markers.push_back({s.attribution, s.start, true});
        markers.push_back({s.attribution, s.end, false});
    }
    std::stable_sort(markers.begin(), markers.end(), [](const Marker &a, const Marker &b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        return a.isStart && !b.isStart;
    });
    return markers;
}

// The class of equal attributions of each span, as the index of the first span of that class
// (spans of one shared attribution, and spans whose attributions are equal, share a class).
// An open-addressing table of one allocation keyed by the identity hash: a paragraph of a
// hundred thousand links gives each its own class without a map node or bucket per link.
std::vector<int> equalityClasses(const std::vector<AttributionSpan> &spans) {
    const size_t n = spans.size();
    std::vector<int> classOf(n, -1);
    size_t capacity = 16;
    while (capacity < 2 * n)
        capacity *= 2;
    std::vector<int> table(capacity, -1);
    const size_t mask = capacity - 1;
    const folivane::Attribution *last = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const folivane::Attribution *a = spans[i].attribution.get();
        if (a == last) {
            classOf[i] = classOf[i - 1];
            continue;
        }
        last = a;
        const size_t h = a->identityHash();
        for (size_t at = (h ^ (h >> 29)) & mask;; at = (at + 1) & mask) {
            const int first = table[at];
            if (first < 0) {
                table[at] = int(i);
                classOf[i] = int(i);
                break;
            }
            if (spans[size_t(first)].attribution->sameAs(*a)) {
                classOf[i] = first;
                break;
            }
        }
    }
    return classOf;
}

} // namespace

// The spans' start and end markers in offset order (starts before ends at one offset, else in
// the order of the spans) are walked once: a start opens its class unless it is open, an end
// closes it and gives the span from the open offset. The spans are ordered by clamped start,
// then by the marker number of their class's first start, then by the order they closed in.
std::vector<AttributionSpan> attributionSpansInRange(const AttributedText &text, int start, int end,
                                                       const AttributionFilter &filter) {
    if (end < start || text.spans().empty())
        return {};
    const std::vector<AttributionSpan> &spans = text.spans();
    const size_t count = spans.size();
    // A marker as one key: offset, then end after start, then span index.
    std::vector<std::uint64_t> markers;
    markers.reserve(2 * count);
    const auto key = [](int offset, bool isEnd, size_t span) {
        return (std::uint64_t(std::uint32_t(offset) ^ 0x80000000u) << 32) | (std::uint64_t(isEnd) << 31) | std::uint64_t(span);
    };
    for (size_t i = 0; i < count; ++i) {
        markers.push_back(key(spans[i].start, false, i));
        markers.push_back(key(spans[i].end, true, i));
    }
    std::sort(markers.begin(), markers.end());
    const std::vector<int> classOf = equalityClasses(spans);
    // By class: the number of its first start marker, and its open offset while it is open.
    std::vector<int> firstSeen(count, -1);
    std::vector<int> openAt(count, 0);
    std::vector<char> isOpen(count, 0);
    struct Hit {
        int clampedStart, first, running, openOffset;
        std::uint32_t span;
    };
    std::vector<Hit> hits;
    int number = 0;
    for (const std::uint64_t m : markers) {
        const int markerNumber = number++;
        const auto span = std::uint32_t(m & 0x7fffffffu);
        const bool isEnd = (m >> 31) & 1u;
        const auto c = size_t(classOf[span]);
        if (!isEnd) {
            if (firstSeen[c] < 0)
                firstSeen[c] = markerNumber;
            if (!isOpen[c]) {
                isOpen[c] = 1;
                openAt[c] = spans[span].start;
            }
            continue;
        }
        if (!isOpen[c])
            continue;
        isOpen[c] = 0;
        const int openOffset = openAt[c];
        const int offset = spans[span].end;
        if (offset < start || openOffset > end)
            continue;
        if (filter && !filter(spans[span].attribution))
            continue;
        hits.push_back({std::max(openOffset, start), firstSeen[c], int(hits.size()), openOffset, span});
    }
    if (hits.size() >= 2)
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            if (a.clampedStart != b.clampedStart)
                return a.clampedStart < b.clampedStart;
            if (a.first != b.first)
                return a.first < b.first;
            return a.running < b.running;
        });
    std::vector<AttributionSpan> out;
    out.reserve(hits.size());
    for (const Hit &h : hits)
        out.push_back(AttributionSpan{spans[h.span].attribution, h.openOffset, spans[h.span].end});
    return out;
}

void SpanBatch::Kind::note(const folivane::Attribution &a) {
    if (severalValues || single == &a)
        return;
    if (!single)
        single = &a;
    else if (!single->sameAs(a))
        severalValues = true;
}

SpanBatch::Kind &SpanBatch::kind(const AttributionPtr &attribution) {
    if (attribution == m_lastAttribution)
        return *m_lastKind;
    if (!m_indexed) {
        // The text's spans, sorted by start, sorted into their kinds in one pass; runs of one
        // shared attribution are common and look their kind up once.
        m_indexed = true;
        const folivane::Attribution *last = nullptr;
        Kind *lastKind = nullptr;
        for (const auto &s : m_text.spans()) {
            if (s.attribution.get() != last) {
                last = s.attribution.get();
                lastKind = &m_kinds[last->id()];
            }
            lastKind->inText.push_back(&s);
            lastKind->longest = std::max(lastKind->longest, s.end - s.start);
            lastKind->note(*s.attribution);
        }
    }
    m_lastAttribution = attribution;
    m_lastKind = &m_kinds[attribution->id()];
    return *m_lastKind;
}

bool SpanBatch::conflictsIn(const Kind &k, const folivane::Attribution &attribution, int start, int end) const {
    if (!k.severalValues && (!k.single || k.single->sameAs(attribution)))
        return false;
    auto clash = [&](const AttributionSpan &s) { return s.end >= start && !s.attribution->canMergeWith(attribution); };
    // Spans starting at or after `start - longest` and at or before `end` may overlap.
    const int from = start - k.longest;
    auto t = std::lower_bound(k.inText.begin(), k.inText.end(), from, [](const AttributionSpan *s, int v) { return s->start < v; });
    for (; t != k.inText.end() && (*t)->start <= end; ++t)
        if (clash(**t))
            return true;
    if (!k.addedByStart.empty()) {
        for (auto a = k.addedByStart.lower_bound(from); a != k.addedByStart.end() && a->first <= end; ++a)
            if (clash(m_added[a->second]))
                return true;
        return false;
    }
    auto a = std::lower_bound(k.addedInOrder.begin(), k.addedInOrder.end(), from,
                              [&](size_t i, int v) { return m_added[i].start < v; });
    for (; a != k.addedInOrder.end() && m_added[*a].start <= end; ++a)
        if (clash(m_added[*a]))
            return true;
    return false;
}

void SpanBatch::leaveDisjoint() {
    if (!m_disjoint)
        return;
    m_disjoint = false;
    // Starts rise strictly and no span overlaps another: each kind takes its spans in order.
    for (size_t i = 0; i < m_added.size(); ++i) {
        const AttributionSpan &s = m_added[i];
        Kind &k = kind(s.attribution);
        k.addedInOrder.push_back(i);
        k.longest = std::max(k.longest, s.end - s.start);
        k.note(*s.attribution);
    }
}

bool SpanBatch::conflicts(const AttributionPtr &attribution, int start, int end) {
    if (m_disjoint && start > m_addedEnd)
        return false;
    leaveDisjoint();
    return conflictsIn(kind(attribution), *attribution, start, end);
}

bool SpanBatch::addNoOverwrite(const AttributionPtr &attribution, int start, int end) {
    return add(attribution, start, end);
}

bool SpanBatch::addNoOverwrite(AttributionPtr &&attribution, int start, int end) {
    return add(std::move(attribution), start, end);
}

template <class Ptr>
bool SpanBatch::add(Ptr &&attribution, int start, int end) {
    if (!attribution || end < start)
        return false;
    if (m_disjoint) {
        if (start > m_addedEnd) {
            m_added.push_back({std::forward<Ptr>(attribution), start, end});
            m_addedEnd = end;
            return true;
        }
        leaveDisjoint();
    }
    Kind &k = kind(attribution);
    if (conflictsIn(k, *attribution, start, end))
        return false;
    const size_t index = m_added.size();
    m_added.push_back({std::forward<Ptr>(attribution), start, end});
    if (!k.addedByStart.empty()) {
        k.addedByStart.emplace(start, index);
    } else if (k.addedInOrder.empty() || m_added[k.addedInOrder.back()].start <= start) {
        k.addedInOrder.push_back(index);
    } else {
        // Out of order: from now on the kind's added spans are kept in a map.
        for (size_t i : k.addedInOrder)
            k.addedByStart.emplace(m_added[i].start, i);
        k.addedInOrder.clear();
        k.addedByStart.emplace(start, index);
    }
    k.longest = std::max(k.longest, end - start);
    k.note(*m_added.back().attribution);
    return true;
}

void SpanBatch::commitTo(AttributedText &text) {
    m_kinds.clear(); // points into the text's spans
    m_indexed = false;
    m_lastAttribution.reset();
    m_lastKind = nullptr;
    m_addedEnd = std::numeric_limits<int>::min();
    if (!m_added.empty()) {
        // Every span was checked against the others of its kind: nothing is cut.
        text.addNonConflictingAttributions(std::move(m_added));
        m_added.clear();
    }
    m_disjoint = text.spans().empty();
}

bool hasAttributionMarker(const AttributedText &text, const AttributionPtr &attribution) {
    for (const auto &s : text.spans())
        if (s.attribution->equals(*attribution))
            return true;
    return false;
}

bool hasAttributionInRange(const AttributedText &text, const AttributionPtr &attribution, int end) {
    if (end < 0)
        return false;
    // With well-formed spans the first marker of the attribution is its earliest start, and
    // the first end closes it: the answer is whether any of its spans starts by `end`. That
    // needs no sort of the paragraph's markers, which a key in a long paragraph pays for.
    const auto &spans = text.spans();
    if (std::all_of(spans.begin(), spans.end(), [](const AttributionSpan &s) { return 0 <= s.start && s.start <= s.end; }))
        return std::any_of(spans.begin(), spans.end(), [&](const AttributionSpan &s) {
            return s.start <= end && s.attribution->equals(*attribution);
        });
    std::optional<int> remembered;
    for (const Marker &m : markersOf(text)) {
        if (!m.attribution->equals(*attribution))
            continue;
        if (m.isStart) {
            if (!remembered)
                remembered = m.offset;
        } else {
            if (remembered && m.offset >= 0 && *remembered <= end)
                return true;
            remembered.reset();
        }
    }
    return false;
}

bool trimmedRangeIsAllCode(const QString &text, const std::function<bool(int)> &isCode) {
    auto blank = [&](int i) { return QString(text.at(i)).trimmed().isEmpty(); };
    int a = 0, b = int(text.size()) - 1;
    while (a <= b && blank(a))
        ++a;
    while (b >= a && blank(b))
        --b;
    if (a > b)
        return false;
    for (int i = a; i <= b; ++i)
        if (!isCode(i))
            return false;
    return true;
}

bool textIsWhollyInlineCode(const AttributedText &text) {
    const auto code = named(QStringLiteral("inline_code"));
    return trimmedRangeIsAllCode(text.text(), [&](int i) { return text.hasAttributionAt(i, code); });
}

bool codeRangesCoverWholeText(const QString &text, const std::vector<std::pair<int, int>> &ranges) {
    QSet<int> offsets;
    for (const auto &[s, e] : ranges)
        for (int i = s; i <= e; ++i)
            offsets.insert(i);
    if (offsets.isEmpty())
        return false;
    return trimmedRangeIsAllCode(text, [&](int i) { return offsets.contains(i); });
}

const std::vector<std::pair<QString, QString>> &textColorPalette() {
    static const std::vector<std::pair<QString, QString>> p = {
        {"red", "#F44336"},   {"crimson", "#D32F2F"}, {"orange", "#FF9800"}, {"amber", "#FFC107"},
        {"yellow", "#FDD835"}, {"green", "#4CAF50"},  {"teal", "#009688"},   {"brown", "#795548"},
        {"blue", "#2196F3"},  {"indigo", "#3F51B5"},  {"purple", "#9C27B0"}, {"violet", "#7B1FA2"},
        {"pink", "#E91E63"},  {"cyan", "#00BCD4"},    {"gray", "#757575"},   {"black", "#000000"}};
    return p;
}

const std::vector<std::pair<QString, QString>> &highlightColorPalette() {
    static const std::vector<std::pair<QString, QString>> p = {
        {"yellow", "#FFEB3B"}, {"gold", "#FFD54F"},     {"orange", "#FFE0B2"}, {"peach", "#FFCCBC"},
        {"red", "#FFCDD2"},    {"pink", "#F8BBD0"},     {"rose", "#F48FB1"},   {"magenta", "#CE93D8"},
        {"purple", "#E1BEE7"}, {"lavender", "#D1C4E9"}, {"blue", "#BBDEFB"},   {"cyan", "#B2EBF2"},
        {"teal", "#B2DFDB"},   {"green", "#C8E6C9"},    {"lime", "#DCEDC8"},   {"gray", "#E0E0E0"}};
    return p;
}

namespace {
std::optional<QString> nameIn(const std::vector<std::pair<QString, QString>> &palette, const QString &color) {
    const QString up = color.toUpper();
    for (const auto &[name, value] : palette)
        if (value.toUpper() == up)
            return name;
    return std::nullopt;
}
} // namespace

std::optional<QString> getTextColorName(const QString &color) { return nameIn(textColorPalette(), color); }
std::optional<QString> getHighlightColorName(const QString &color) { return nameIn(highlightColorPalette(), color); }

std::optional<QColor> parseColorHex(const QString &color) {
    QString hex = color;
    const qsizetype hash = hex.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        hex.remove(hash, 1);
    hex.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong v = hex.toULongLong(&ok, 16);
    if (!ok || hex.size() > 18)
        return std::nullopt;
    const quint32 argb = quint32(v & 0xFFFFFFFFULL);
    return QColor::fromRgba(argb);
}

} // namespace zd
