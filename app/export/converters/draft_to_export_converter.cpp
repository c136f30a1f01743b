/*
 * Turns a stored note, kept as JSON with an ordered root list and a map of blocks, into an
 * ExportDocument. convert drives the work: it plans the sections, sends each root block through
 * convertBlock, places section heads and relations around the results and collects the resources
 * the blocks name. Many stored values of the wrong type raise FormatError through the small
 * readers at the top, whereas a resource that addResource cannot load is noted in m_missing and
 * the export goes on. List counters pass from block to block, so blocks must be converted in
 * document order.
 */
#include "export/converters/draft_to_export_converter.h"

#include "core/editor/block_selection.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/ink/ink_blob_codec.h"
#include "core/ink/ink_canvas_attrs.h"
#include "core/ink/ink_stroke.h"
#include "core/media/attachment_refs.h"
#include "utils/errors.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <QVariant>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace zd {

namespace {

// A static object, because mapAt returns a reference that has to outlive its call.
const Json &emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// The member under `key`; null for an absent or null member (and for a non-object).
const Json *member(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Marked noreturn so that readers such as intAt may end with this call instead of a return value.
// The exception leaves the block's conversion and ends the export unless a caller catches it.
[[noreturn]] void wrongKind(const char *key, const char *expected) {
    throw FormatError(QStringLiteral("Stored value \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

// Absent and null both give none, so callers choose the default with value_or; another type
// throws.
std::optional<QString> textAt(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(key, "a text");
    return fromStd(v->get<std::string>());
}

std::optional<qint64> intAt(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (!std::isfinite(d))
            wrongKind(key, "an integer");
        // Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. The clamp comes before
        // the cast because converting a double outside the range of qint64 is undefined.
        return qint64(std::clamp(std::trunc(d), -9.0e18, 9.0e18));
    }
    wrongKind(key, "an integer");
}

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int clampToInt(qint64 v) {
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

const Json *listAt(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (v && !v->is_array())
        wrongKind(key, "a list");
    return v;
}

// The result refers into `obj` or to the shared empty object, so `obj` must outlive it. Callers
// can look up keys without testing for an absent map first.
const Json &mapAt(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v)
        return emptyObject();
    if (!v->is_object())
        wrongKind(key, "a map");
    return *v;
}

// More lenient than the other readers: a value that is not a boolean, such as 1 or "true", reads
// as false and does not throw.
bool flagAt(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Unlike member, this copies a null as it stands and does no type check, so the value reaches the
// export attributes exactly as stored.
void copyIfPresent(const Json &from, const char *fromKey, Json &to, const char *toKey) {
    if (!from.is_object())
        return;
    auto it = from.find(fromKey);
    if (it != from.end())
        to[toKey] = *it;
}

// Looks in the nested "data" object first and then on the span itself, so {"data": {"url": "x"}}
// and {"url": "x"} both give {"url": "x"}. The key is present in the result even when neither
// place has a value; it is null then. `map` must be an object, which convertSpan checks
// beforehand.
Json spanData(const Json &map, const char *key) {
    Json value; // null when neither place has it
    const Json *data = member(map, "data");
    if (data && data->is_object()) {
        auto it = data->find(key);
        if (it != data->end() && !it->is_null())
            value = *it;
    }
    if (value.is_null()) {
        auto it = map.find(key);
        if (it != map.end())
            value = *it;
    }
    Json out = Json::object();
    out[key] = std::move(value);
    return out;
}

ExportBlock makeBlock(const QString &id, ExportBlockType type, ExportTextRun run = {}, Json attrs = Json::object()) {
    ExportBlock b;
    b.id = id;
    b.type = type;
    b.run = std::move(run);
    b.attrs = OwnedJson(std::move(attrs));
    return b;
}

// A run without spans, for content whose text must be taken literally.
ExportTextRun plainRun(const Json &content, const char *key) { return ExportTextRun{textAt(content, key).value_or(QString()), {}}; }

// Numbers ordered items per indent, with the last number used at each level in `counters`. Ordered
// items at indents 0, 1, 1, 0, 1 get the numbers 1, 1, 2, 2, 1, because going back to indent 0
// forgets the deeper level.
ExportBlock convertListItem(const QString &id, const Json &content, const Json &attrs, DraftToExportConverter::ListCounters &counters) {
    const QString listType = textAt(attrs, "list_type").value_or(QStringLiteral("unordered"));
    const int indent = clampToInt(intAt(attrs, "indent").value_or(0));
    Json a = Json::object();
    a["listType"] = toStd(listType);
    a["indent"] = indent;
    ExportBlock b = makeBlock(id, ExportBlockType::listItem, DraftToExportConverter::parseTextRun(content), std::move(a));
    b.level = indent;
    if (listType == QLatin1String("ordered")) {
        const int number = counters.value(indent, 0) + 1;
        counters.insert(indent, number);
        b.listNumber = number;
        // upperBound spares this level's own count and drops the deeper ones, so a nested list
        // under the next item starts at 1 again.
        counters.erase(counters.upperBound(indent), counters.end());
    } else {
        // An unordered item also ends the numbering at its own indent, hence lowerBound: an
        // ordered item that follows at this indent starts at 1.
        counters.erase(counters.lowerBound(indent), counters.end());
    }
    return b;
}

// Builds the cells in three steps: it reads the alignment tables, converts each stored cell with
// its text, spans, alignment and resource, and then replaces formulas by their results. The
// formulas come last because they may refer to cells further on in the table.
ExportBlock convertTable(const QString &id, const Json &content, const Json &attrs) {
    const qint64 rows = intAt(content, "rows").value_or(2);
    const qint64 cols = intAt(content, "cols").value_or(2);
    const Json *cells = listAt(content, "cells");

    // Two stored forms are accepted: a list by position, or an object whose keys are column
    // numbers as text.
    QHash<int, QString> columnAligns;
    if (const Json *ca = member(attrs, "columnAligns")) {
        if (ca->is_array()) {
            int i = 0;
            for (const Json &e : *ca) {
                if (e.is_string() && !e.get<std::string>().empty())
                    columnAligns.insert(i, fromStd(e.get<std::string>()));
                // Counts skipped entries as well, so ["left", "", "right"] sets columns 0 and 2
                // and leaves column 1 without an alignment.
                ++i;
            }
        } else if (ca->is_object()) {
            for (auto it = ca->begin(); it != ca->end(); ++it) {
                // Keys that are not whole numbers are passed over without an error.
                bool ok = false;
                const int key = QString::fromStdString(it.key()).toInt(&ok);
                if (ok && it->is_string())
                    columnAligns.insert(key, fromStd(it->get<std::string>()));
            }
        }
    }
    // Keyed by "row,column" as counted in the stored list, so "1,2" is the third cell of the
    // second row.
    QHash<QString, QString> cellAligns;
    if (const Json *ca = member(attrs, "cellAligns"); ca && ca->is_object())
        for (auto it = ca->begin(); it != ca->end(); ++it)
            if (it->is_string() && !it->get<std::string>().empty())
                cellAligns.insert(fromStd(it.key()), fromStd(it->get<std::string>()));

    // Rows keep the index they had in the stored list, skipped elements included.
    std::vector<std::pair<int, Json>> converted;
    if (cells) {
        int i = 0;
        for (const Json &row : *cells) {
            if (row.is_array()) {
                Json out = Json::array();
                int j = 0;
                for (const Json &cell : row) {
                    Json c = Json::object();
                    std::optional<QString> align;
                    if (cell.is_object()) {
                        c["text"] = toStd(textAt(cell, "text").value_or(QString()));
                        Json spans = Json::array();
                        if (const Json *s = listAt(cell, "spans"))
                            for (const ExportSpan &span : DraftToExportConverter::convertSpans(*s))
                                spans.push_back(span.toJson());
                        c["spans"] = std::move(spans);
                        align = textAt(cell, "align");
                    } else {
                        // An element that is not an object still becomes an empty cell. Dropping
                        // it would shift the cells to its right into the wrong columns.
                        c["text"] = "";
                        c["spans"] = Json::array();
                    }
                    // The cell's own alignment comes first, then the entry in cellAligns, then the
                    // one of its column. A key missing from cellAligns gives an empty text, which
                    // the next test treats as no alignment.
                    if (!align)
                        align = cellAligns.value(QString::number(i) + QLatin1Char(',') + QString::number(j));
                    if (!align || align->isEmpty())
                        align = columnAligns.contains(j) ? std::optional<QString>(columnAligns.value(j)) : std::nullopt;
                    if (align)
                        c["align"] = toStd(*align);
                    if (cell.is_object())
                        if (std::optional<QString> url = textAt(cell, "resource_id")) {
                            const QString rid = DraftToExportConverter::extractResourceId(*url);
                            if (!rid.isEmpty())
                                c["resource_id"] = toStd(rid);
                        }
                    out.push_back(std::move(c));
                    ++j;
                }
                converted.emplace_back(i, std::move(out));
            }
            ++i;
        }
    }

    // Formulas, row by row, left to right; later formulas read the results of earlier ones.
    if (!converted.empty()) {
        // The widest row sets the column count, as stored rows may differ in length.
        int colCount = 0;
        for (const auto &row : converted)
            colCount = std::max(colCount, int(row.second.size()));
        const int rowCount = int(converted.size());
        if (colCount > 0) {
            // Reads from `converted` by reference, so a formula sees the results written by the
            // ones before it. Positions outside the table, or past the end of a short row, read as
            // empty text.
            const TableFormulaEvaluator::CellReader cellTextAt = [&converted](int r, int c) -> QString {
                if (r < 0 || r >= int(converted.size()))
                    return {};
                const Json &row = converted[size_t(r)].second;
                if (c < 0 || c >= int(row.size()))
                    return {};
                return fromStd(row[size_t(c)]["text"].get<std::string>());
            };
            for (int r = 0; r < rowCount; ++r) {
                Json &row = converted[size_t(r)].second;
                for (int c = 0; c < int(row.size()); ++c) {
                    Json &cell = row[size_t(c)];
                    const QString text = fromStd(cell["text"].get<std::string>());
                    if (!text.startsWith(QLatin1Char('=')))
                        continue;
                    // A formula whose whole text is marked as code is meant to be shown, not
                    // computed, and stays as it is.
                    std::vector<std::pair<int, int>> codeRanges;
                    for (const Json &s : cell["spans"])
                        if (s.value("type", std::string()) == "code")
                            codeRanges.emplace_back(s.value("start", 0), s.value("end", 0));
                    if (!codeRanges.empty() && codeRangesCoverWholeText(text, codeRanges))
                        continue;
                    if (std::optional<QString> result =
                            TableFormulaEvaluator::evaluate(text, cellTextAt, colCount, c, r, rowCount)) {
                        cell["text"] = toStd(*result);
                        // The spans held positions in the formula's text and would point at the
                        // wrong characters of the result. A formula without a result keeps both
                        // its text and its spans.
                        cell["spans"] = Json::array();
                    }
                }
            }
        }
    }

    Json cellsOut = Json::array();
    for (auto &row : converted)
        cellsOut.push_back(std::move(row.second));
    Json a = Json::object();
    // These are the stored counts, or 2 where none is stored; they are not recounted from the
    // cells.
    a["rows"] = rows;
    a["cols"] = cols;
    a["cells"] = std::move(cellsOut);
    copyIfPresent(attrs, "columnWidths", a, "columnWidths");
    copyIfPresent(attrs, "rowHeights", a, "rowHeights");
    copyIfPresent(attrs, "mergedCells", a, "mergedCells");
    return makeBlock(id, ExportBlockType::table, {}, std::move(a));
}

// Link spans sorted by start with the largest end reached so far, to ask in logarithmic time
// whether some link covers a range.
class LinkCover {
public:
    // Position k of m_maxEnd holds the largest end among links 0 to k, so links (0, 10) and (4, 6)
    // give 10 and 10.
    explicit LinkCover(const QList<ExportSpan> &spans) {
        for (const ExportSpan &s : spans)
            if (s.type == ExportSpanType::link)
                m_links.emplace_back(s.start, s.end);
        std::sort(m_links.begin(), m_links.end());
        int best = std::numeric_limits<int>::min();
        for (auto &[start, end] : m_links) {
            best = std::max(best, end);
            m_maxEnd.push_back(best);
        }
    }
    // Takes the links that start at or before `first` and asks whether the farthest of their ends
    // reaches `last`. With links (0, 10) and (4, 6), the range 5 to 9 is covered by the first one,
    // although the nearest start belongs to the second.
    bool covers(int first, int last) const {
        // Pairing `first` with the largest int puts links that start exactly at `first` before the
        // found position, so they count too.
        auto it = std::upper_bound(m_links.begin(), m_links.end(), std::make_pair(first, std::numeric_limits<int>::max()));
        if (it == m_links.begin())
            return false;
        return m_maxEnd[size_t(std::distance(m_links.begin(), it) - 1)] >= last;
    }

private:
    std::vector<std::pair<int, int>> m_links;
    std::vector<int> m_maxEnd;
};

} // namespace

// The resolver is kept by reference and must outlive the converter. The rasterizer may be empty;
// ink canvases then stay undrawn.
DraftToExportConverter::DraftToExportConverter(ResourceResolver &resolver, InkRasterizer inkRasterizer)
    : m_resolver(resolver), m_inkRasterizer(std::move(inkRasterizer)) {}

// Built on first use and then kept, so one converter uses the same labels throughout even if the
// interface language changes in between.
const SectionExportLabels &DraftToExportConverter::labels() {
    if (!m_labels)
        m_labels = SectionExportLabels::fromCurrent();
    return *m_labels;
}

QString DraftToExportConverter::extractResourceId(const QString &url) {
    static const QLatin1String att("att://"), attachment("attachment://"), asset("qx://asset/");
    if (url.startsWith(att))
        return QUrl::fromPercentEncoding(url.mid(att.size()).toUtf8());
    if (url.startsWith(attachment))
        return QUrl::fromPercentEncoding(url.mid(attachment.size()).toUtf8());
    if (url.startsWith(asset))
        return url.mid(asset.size());
    return url;
}

// Stricter than extractResourceId: an address of another scheme gives none instead of itself, so
// ordinary web links are not taken for attachments.
std::optional<QString> DraftToExportConverter::linkedAttachmentId(const QString &url) {
    static const QLatin1String att("att://"), attachment("attachment://"), asset("qx://asset/");
    if (url.startsWith(asset)) {
        const QString id = url.mid(asset.size());
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    QString rest;
    if (url.startsWith(att))
        rest = url.mid(att.size());
    else if (url.startsWith(attachment))
        rest = url.mid(attachment.size());
    else
        return std::nullopt;
    // An opening link may carry the shown name after "?".
    if (const qsizetype query = rest.indexOf(QLatin1Char('?')); query >= 0)
        rest.truncate(query);
    const QString id = QUrl::fromPercentEncoding(rest.toUtf8());
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Reads one stored span; "kind" wins over "type" when both are there. An unknown kind or an end
// before the start gives none and the span is dropped, while start and end on the same position
// are valid. Position values that are not numbers throw.
std::optional<ExportSpan> DraftToExportConverter::convertSpan(const Json &map) {
    if (!map.is_object())
        return std::nullopt;
    std::optional<QString> kind = textAt(map, "kind");
    if (!kind)
        kind = textAt(map, "type");
    if (!kind)
        return std::nullopt;
    const int start = clampToInt(intAt(map, "start").value_or(0));
    const int end = clampToInt(intAt(map, "end").value_or(0));
    if (end < start)
        return std::nullopt;
    // Several stored names may lead to one type, such as "strike" and "strikethrough". Types that
    // need a value carry it in `data` under a fixed key, filled by spanData.
    ExportSpan s;
    s.start = start;
    s.end = end;
    const QString &k = *kind;
    if (k == QLatin1String("bold"))
        s.type = ExportSpanType::bold;
    else if (k == QLatin1String("italic"))
        s.type = ExportSpanType::italic;
    else if (k == QLatin1String("underline"))
        s.type = ExportSpanType::underline;
    else if (k == QLatin1String("code"))
        s.type = ExportSpanType::code;
    else if (k == QLatin1String("superscript"))
        s.type = ExportSpanType::superscript;
    else if (k == QLatin1String("subscript"))
        s.type = ExportSpanType::subscript;
    else if (k == QLatin1String("strike") || k == QLatin1String("strikethrough"))
        s.type = ExportSpanType::strikethrough;
    else if (k == QLatin1String("link")) {
        s.type = ExportSpanType::link;
        s.data = OwnedJson(spanData(map, "url"));
    } else if (k == QLatin1String("wiki") || k == QLatin1String("wikilink")) {
        s.type = ExportSpanType::wikilink;
        s.data = OwnedJson(spanData(map, "target"));
    } else if (k == QLatin1String("math_inline") || k == QLatin1String("math_inline_new")) {
        s.type = ExportSpanType::mathInline;
        s.data = OwnedJson(spanData(map, "latex"));
    } else if (k == QLatin1String("highlight")) {
        s.type = ExportSpanType::highlight;
        s.data = OwnedJson(spanData(map, "color"));
    } else if (k == QLatin1String("text_color")) {
        s.type = ExportSpanType::textColor;
        s.data = OwnedJson(spanData(map, "color"));
    } else if (k == QLatin1String("font_size")) {
        s.type = ExportSpanType::fontSize;
        s.data = OwnedJson(spanData(map, "scale"));
    } else {
        return std::nullopt;
    }
    return s;
}

// Elements that are not objects or that convertSpan rejects are left out, so the result may be
// shorter than the list. The order of the rest is kept.
QList<ExportSpan> DraftToExportConverter::convertSpans(const Json &list) {
    QList<ExportSpan> out;
    if (!list.is_array())
        return out;
    out.reserve(qsizetype(list.size()));
    for (const Json &e : list)
        if (e.is_object())
            if (std::optional<ExportSpan> s = convertSpan(e))
                out.append(std::move(*s));
    return out;
}

ExportTextRun DraftToExportConverter::parseTextRun(const Json &content) {
    ExportTextRun run;
    run.text = textAt(content, "text").value_or(QString());
    if (const Json *spans = listAt(content, "spans"))
        run.spans = convertSpans(*spans);
    // Looking for "](" is a cheap test that spares most texts the pattern search. Without spans
    // there is no link to cover the markup, so nothing would be stripped.
    if (!run.spans.isEmpty() && run.text.contains(QLatin1String("](")))
        if (auto stripped = stripRawLinkSyntax(run.text, run.spans)) {
            run.text = std::move(stripped->first);
            run.spans = std::move(stripped->second);
        }
    return run;
}

// Finds the new place of a position after characters were removed; `map` holds -1 for a removed
// one. Starts search forward and ends search backward, so a span shrinks onto the text that is
// left. With the map [-1, 0, 1, -1], a start of 0 becomes 0 and an end of 3 becomes 1. The result
// is -1 when nothing is left in that direction.
int DraftToExportConverter::remapSpanPos(int position, const std::vector<int> &map, bool forward) {
    const int n = int(map.size());
    if (n == 0)
        return -1;
    // Positions outside the text are brought to its nearest end before scanning.
    int p = std::clamp(position, 0, n - 1);
    if (position >= 0 && position < n && map[size_t(p)] >= 0)
        return map[size_t(p)];
    if (forward) {
        for (int i = (position < 0 ? 0 : p + 1); i < n; ++i)
            if (map[size_t(i)] >= 0)
                return map[size_t(i)];
    } else {
        for (int i = (position >= n ? n - 1 : p - 1); i >= 0; --i)
            if (map[size_t(i)] >= 0)
                return map[size_t(i)];
    }
    return -1;
}

// Removes the brackets and the address of "[label](address)" where a link span already covers the
// label, and moves the spans to match. For "see [ab](u) x" with a link on 5 to 6, the text becomes
// "see ab x" and the link moves to 4 to 5. None means that nothing had to change.
std::optional<std::pair<QString, QList<ExportSpan>>> DraftToExportConverter::stripRawLinkSyntax(const QString &text,
                                                                                                 const QList<ExportSpan> &spans) {
    // Both parts match as little as possible, so two links in one line are found separately; an
    // empty label or address does not match.
    static const QRegularExpression rawLink(QStringLiteral("\\[(.+?)\\]\\((.+?)\\)"));
    const LinkCover cover(spans);
    std::vector<std::pair<int, int>> removed; // [from, to) ranges, ascending
    for (auto it = rawLink.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int s = int(m.capturedStart(0));
        const int length = int(m.capturedLength(0));
        const int labelLength = int(m.capturedLength(1));
        // The label runs from s + 1 to s + labelLength, counting its last character. Markup
        // without a link span over it is text the user sees as typed, and stays.
        if (!cover.covers(s + 1, s + labelLength))
            continue;
        // Two ranges go for each match: the opening bracket, and everything from the closing
        // bracket to the end of the address. In "[ab](u)" at 4 these are [4, 5) and [7, 11).
        removed.emplace_back(s, s + 1);
        removed.emplace_back(s + labelLength + 1, s + length);
    }
    if (removed.empty())
        return std::nullopt;

    std::vector<int> map(size_t(text.size()), 0);
    QString out;
    out.reserve(text.size());
    size_t r = 0;
    for (int i = 0; i < int(text.size()); ++i) {
        // The ranges are in ascending order and do not overlap, so `r` just moves forward and the
        // loop passes over the text once.
        while (r < removed.size() && removed[r].second <= i)
            ++r;
        if (r < removed.size() && removed[r].first <= i) {
            map[size_t(i)] = -1;
            continue;
        }
        map[size_t(i)] = int(out.size());
        out.append(text.at(i));
    }
    QList<ExportSpan> remapped;
    remapped.reserve(spans.size());
    for (const ExportSpan &span : spans) {
        const int start = remapSpanPos(span.start, map, true);
        const int end = remapSpanPos(span.end, map, false);
        // Drops spans that lay wholly inside removed text. In "see [ab](u) x", a span on 8 to 9
        // gets the start 6 and the end 5, and so disappears.
        if (start < 0 || end < 0 || end < start)
            continue;
        ExportSpan s = span;
        s.start = start;
        s.end = end;
        remapped.append(std::move(s));
    }
    return std::make_pair(std::move(out), std::move(remapped));
}

// Maps one stored block to its export form and writes the attributes under the export's own names.
// None is returned for a block without a type and for a spatial section; an unknown type falls
// through to a paragraph, so its text is not lost. `counters` changes with list items.
std::optional<ExportBlock> DraftToExportConverter::convertBlock(const QString &id, const Json &block, ListCounters &counters) {
    const std::optional<QString> type = textAt(block, "type");
    if (!type)
        return std::nullopt;
    const Json &content = mapAt(block, "content");
    const Json &attrs = mapAt(block, "attrs");
    const QString &t = *type;

    if (t == QLatin1String("paragraph"))
        return makeBlock(id, ExportBlockType::paragraph, parseTextRun(content));
    if (t == QLatin1String("image_caption"))
        return makeBlock(id, ExportBlockType::paragraph, parseTextRun(content), Json{{"imageCaption", true}});
    if (t == QLatin1String("heading")) {
        const int level = int(std::clamp<qint64>(intAt(attrs, "level").value_or(1), 1, 6));
        ExportBlock b = makeBlock(id, ExportBlockType::heading, parseTextRun(content), Json{{"level", level}});
        b.level = 0;
        return b;
    }
    if (t == QLatin1String("code_block")) {
        Json a = Json::object();
        if (std::optional<QString> lang = textAt(attrs, "language"); lang && !lang->isEmpty())
            a["language"] = toStd(*lang);
        // Uses plainRun, so brackets in code that look like links are left alone.
        return makeBlock(id, ExportBlockType::codeBlock, plainRun(content, "text"), std::move(a));
    }
    if (t == QLatin1String("math_block")) {
        const QString latex = textAt(content, "text").value_or(QString());
        Json a = Json::object();
        a["latex"] = toStd(latex);
        QVariant alignValue;
        if (const Json *al = member(attrs, "align"); al && al->is_string())
            alignValue = fromStd(al->get<std::string>());
        const QString align = mathBlockAlign(alignValue);
        // Centre is taken as the default and not written; a math block without "align" is centred.
        if (align != QLatin1String("center"))
            a["align"] = toStd(align);
        return makeBlock(id, ExportBlockType::mathBlock, ExportTextRun{latex, {}}, std::move(a));
    }
    if (t == QLatin1String("blockquote"))
        return makeBlock(id, ExportBlockType::blockquote, parseTextRun(content));
    if (t == QLatin1String("list_item"))
        return convertListItem(id, content, attrs, counters);
    if (t == QLatin1String("todo_item")) {
        const int indent = clampToInt(intAt(attrs, "indent").value_or(0));
        Json a = Json::object();
        a["checked"] = flagAt(attrs, "checked");
        a["indent"] = indent;
        ExportBlock b = makeBlock(id, ExportBlockType::todoItem, parseTextRun(content), std::move(a));
        b.level = indent;
        return b;
    }
    if (t == QLatin1String("table"))
        return convertTable(id, content, attrs);
    if (t == QLatin1String("image")) {
        const std::optional<QString> url = textAt(content, "url");
        std::optional<QString> rid = textAt(content, "resource_id");
        if (!rid && url)
            rid = extractResourceId(*url);
        Json a = Json::object();
        if (rid)
            a["resourceId"] = toStd(*rid);
        a["url"] = toStd(url.value_or(QString()));
        const QString alt = textAt(content, "alt").value_or(QString());
        a["alt"] = toStd(alt);
        copyIfPresent(attrs, "width", a, "width");
        copyIfPresent(attrs, "align", a, "align");
        return makeBlock(id, ExportBlockType::image, ExportTextRun{alt, {}}, std::move(a));
    }
    if (t == QLatin1String("asset")) {
        Json a = Json::object();
        const std::optional<QString> stored = textAt(attrs, "resource_id");
        a["resourceId"] = toStd(stored ? attachmentNameFromUrl(*stored) : QString());
        a["mime"] = toStd(textAt(attrs, "mime").value_or(QString()));
        copyIfPresent(attrs, "size_bytes", a, "sizeBytes");
        for (const char *key : {"width", "height", "align", "alt"})
            copyIfPresent(attrs, key, a, key);
        return makeBlock(id, ExportBlockType::asset, parseTextRun(content), std::move(a));
    }
    if (t == QLatin1String("hr"))
        return makeBlock(id, ExportBlockType::hr);
    if (t == QLatin1String("collapsible")) {
        Json a = Json::object();
        a["expanded"] = flagAt(attrs, "expanded");
        // The title goes into the attributes with its own spans, as a block has one run and that
        // holds the body. The stripping of raw link markup in parseTextRun therefore applies to
        // the body and not to the title.
        if (member(content, "title")) {
            const Json &title = mapAt(content, "title");
            Json spans = Json::array();
            if (const Json *s = listAt(title, "spans"))
                for (const ExportSpan &span : convertSpans(*s))
                    spans.push_back(span.toJson());
            a["title"] = Json{{"text", toStd(textAt(title, "text").value_or(QString()))}, {"spans", std::move(spans)}};
        }
        ExportTextRun run = member(content, "body") ? parseTextRun(mapAt(content, "body")) : ExportTextRun{};
        return makeBlock(id, ExportBlockType::collapsible, std::move(run), std::move(a));
    }
    if (t == QLatin1String("embed")) {
        const QString target = textAt(attrs, "target").value_or(QString());
        // The run repeats the target in wiki form, so "Plan" reads "![[Plan]]" where just the text
        // is used.
        return makeBlock(id, ExportBlockType::embed, ExportTextRun{QStringLiteral("![[") + target + QStringLiteral("]]"), {}},
                         Json{{"target", toStd(target)}});
    }
    if (t == QLatin1String("ref_block")) {
        Json a = Json::object();
        copyIfPresent(attrs, "ref_id", a, "refId");
        copyIfPresent(attrs, "ref_mode", a, "refMode");
        copyIfPresent(attrs, "target_note_id", a, "targetNoteId");
        copyIfPresent(attrs, "target_block_id", a, "targetBlockId");
        copyIfPresent(attrs, "ref_preview", a, "refPreview");
        copyIfPresent(attrs, "target_title", a, "targetTitle");
        return makeBlock(id, ExportBlockType::refBlock, parseTextRun(content), std::move(a));
    }
    if (t == QLatin1String("raw")) {
        const QString raw = textAt(content, "raw").value_or(QString());
        Json a = Json::object();
        a["raw"] = toStd(raw);
        a["rawKind"] = toStd(textAt(content, "raw_kind").value_or(QStringLiteral("markdown")));
        return makeBlock(id, ExportBlockType::raw, ExportTextRun{raw, {}}, std::move(a));
    }
    if (t == QLatin1String("diagram")) {
        const QString code = textAt(content, "text").value_or(QString());
        Json a = Json::object();
        a["code"] = toStd(code);
        a["language"] = toStd(textAt(attrs, "language").value_or(QStringLiteral("mermaid")));
        return makeBlock(id, ExportBlockType::diagram, ExportTextRun{code, {}}, std::move(a));
    }
    if (t == QLatin1String("canvas")) {
        Json a = Json::object();
        // Data that is not an object is left out without an error, and the block then has no
        // "canvasData" at all.
        if (const Json *data = member(content, "canvas_data"); data && data->is_object())
            a["canvasData"] = *data;
        return makeBlock(id, ExportBlockType::canvas, {}, std::move(a));
    }
    if (t == QLatin1String("ink_canvas")) {
        Json a = Json::object();
        // The whole attribute map is kept because rasterizeInkCanvas rebuilds the ink settings
        // from it later.
        a["inkAttrs"] = attrs;
        a["width"] = intAt(attrs, "width").value_or(2000);
        a["height"] = intAt(attrs, "height").value_or(1500);
        if (const Json *blob = member(attrs, "stroke_blob_id"); blob && blob->is_string())
            a["strokeBlobId"] = *blob;
        return makeBlock(id, ExportBlockType::inkCanvas, {}, std::move(a));
    }
    if (t == QLatin1String("deck")) {
        Json a = Json::object();
        if (const Json *data = member(content, "deck_data"); data && data->is_object())
            a["deckData"] = *data;
        return makeBlock(id, ExportBlockType::deck, {}, std::move(a));
    }
    // A section has no block of its own in the export; convert adds its head and relations from
    // the section plan.
    if (t == QLatin1String("spatial_section"))
        return std::nullopt;
    return makeBlock(id, ExportBlockType::paragraph, parseTextRun(content));
}

// Gives the section code a block's text without throwing: a missing block or a wrong type reads as
// empty. "text" comes before "alt", so a picture without text gives its alternative text.
QString DraftToExportConverter::plainTextOf(const Json &blocks, const QString &blockId) {
    const Json *block = member(blocks, toStd(blockId).c_str());
    if (!block || !block->is_object())
        return {};
    const Json *content = member(*block, "content");
    if (!content || !content->is_object())
        return {};
    for (const char *key : {"text", "alt"})
        if (const Json *v = member(*content, key); v && v->is_string())
            return fromStd(v->get<std::string>());
    return {};
}

// An image block, or an asset whose stored type starts with "image/". Like plainTextOf it answers
// false for malformed data instead of throwing.
bool DraftToExportConverter::isImageBlock(const Json &blocks, const QString &blockId) {
    const Json *block = member(blocks, toStd(blockId).c_str());
    if (!block || !block->is_object())
        return false;
    const Json *type = member(*block, "type");
    if (!type || !type->is_string())
        return false;
    if (type->get<std::string>() == "image")
        return true;
    if (type->get<std::string>() != "asset")
        return false;
    const Json *attrs = member(*block, "attrs");
    const Json *mime = attrs ? member(*attrs, "mime") : nullptr;
    return mime && mime->is_string() && QString::fromStdString(mime->get<std::string>()).startsWith(QLatin1String("image/"));
}

// Loads one resource unless it is already there. A failure does not stop the export: it goes into
// m_missing with the reason. The references must stay valid until the task has ended, which holds
// for callers that await it at once.
QCoro::Task<void> DraftToExportConverter::addResource(const QString &noteId, const QString &resourceId,
                                                      OrderedMap<ResolvedResource> &resources) {
    if (resourceId.isEmpty() || resources.contains(resourceId))
        co_return;
    std::optional<ResolvedResource> found;
    QString failure;
    try {
        found = co_await m_resolver.resolve(noteId, resourceId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (found) {
        resources.insert(resourceId, std::move(*found));
        co_return;
    }
    // An exception is logged with its text; a resolver that answers none leads to the plain reason
    // "not found" without a log line.
    if (!failure.isEmpty())
        qWarning() << "[Export] Resource" << resourceId << "of note" << noteId << "could not be loaded:" << failure;
    m_missing.append(MissingResource{noteId, resourceId, failure.isEmpty() ? QStringLiteral("not found") : failure});
}

// Draws an ink canvas as a PNG, stores the picture in `resources` and returns the block pointing
// to it. When there are no ink attributes, no rasterizer or no picture, the block comes back
// unchanged. `resources` must not be null and `block` must live until the task ends.
QCoro::Task<ExportBlock> DraftToExportConverter::rasterizeInkCanvas(QString noteId, OrderedMap<ResolvedResource> *resources,
                                                                    const ExportBlock &block) {
    auto inkIt = block.attrs->find("inkAttrs");
    if (inkIt == block.attrs->end() || !inkIt->is_object())
        co_return block;
    const InkCanvasAttrs attrs = InkCanvasAttrs::fromJson(*inkIt);
    QList<InkStroke> strokes;
    if (attrs.strokeBlobId && !attrs.strokeBlobId->isEmpty()) {
        std::optional<ResolvedResource> blob = co_await m_resolver.resolve(noteId, *attrs.strokeBlobId);
        if (blob) {
            try {
                // If the strokes cannot be decoded the list stays empty, and the rasterizer is
                // still called with the canvas attributes.
                strokes = decodeStrokeBlob(blob->bytes);
            } catch (const std::exception &e) {
                qWarning() << "[Export] Ink strokes of block" << block.id << "unreadable:" << e.what();
            }
        }
    }
    if (!m_inkRasterizer)
        co_return block;
    std::optional<QByteArray> png;
    try {
        png = m_inkRasterizer(attrs, strokes);
    } catch (const std::exception &e) {
        qWarning() << "[Export] Ink canvas" << block.id << "could not be drawn:" << e.what();
        co_return block;
    }
    if (!png || png->isEmpty())
        co_return block;
    // The id is made from the block's id, so block "b7" gives "__ink__/b7.png" and each canvas
    // block has its own picture.
    const QString id = QStringLiteral("__ink__/") + block.id + QStringLiteral(".png");
    // Cuts a side to whole pixels and guards the cast: 812.7 gives 812, while a negative or
    // non-finite size gives 0.
    const auto side = [](double v) { return std::isfinite(v) ? int(std::clamp(std::trunc(v), 0.0, 1.0e9)) : 0; };
    resources->insert(id, ResolvedResource(std::move(*png), side(attrs.height), id, QStringLiteral("image/png"), side(attrs.width)));
    ExportBlock out;
    out.id = block.id;
    out.type = ExportBlockType::inkCanvas;
    out.run = block.run;
    out.level = 0;
    out.attrs = block.attrs;
    (*out.attrs)["resourceId"] = toStd(id);
    (*out.attrs)["mime"] = "image/png";
    co_return out;
}

// `stored` must outlive the whole task: `blocks` and `meta` refer into it across the waits. The
// note id is taken by value and the metadata is copied before the first wait.
QCoro::Task<ExportDocument> DraftToExportConverter::convert(const Json &stored, bool includePageInk, const ExportMetadata &metadata,
                                                            QString noteId, bool resolveResources) {
    ExportDocument document;
    document.noteId = noteId;
    document.metadata = metadata;

    // A note without "doc" still gives its decorations, margins and page geometry, and returns
    // before the blocks; a "doc" of another type throws.
    const Json *doc = member(stored, "doc");
    if (doc && !doc->is_object())
        wrongKind("doc", "a map");
    const Json &meta = mapAt(stored, "meta");

    if (const Json *decorations = listAt(meta, "decorations"))
        for (const Json &d : *decorations)
            if (d.is_object())
                document.decorations.append(OwnedJson(d));
    document.editorMarginLeftPx = jsonDouble(meta, "_export_editor_margin_left_px");
    document.editorMarginTopPx = jsonDouble(meta, "_export_editor_margin_top_px");
    document.editorPageHeightPx = jsonDouble(meta, "_export_editor_page_h_px");
    document.editorPageWidthPx = jsonDouble(meta, "_export_editor_page_w_px");
    document.lockedGeometry = LockedPageGeometry::fromMeta(member(stored, "meta"));
    if (!doc)
        co_return document;

    QStringList rootIds;
    if (const Json *root = listAt(*doc, "root"))
        for (const Json &e : *root)
            if (e.is_string())
                rootIds.append(fromStd(e.get<std::string>()));
    const Json &blocks = mapAt(*doc, "blocks");

    // Worked out from the full root list before the loop, as a section's relations are written at
    // its last member and that must be known in advance.
    const OrderedMap<SectionExportPlan> plans = planSectionExports(rootIds, blocks);
    // Holds pointers into `plans`, which therefore must stay unchanged until the loop is done.
    // Sections without edges are left out because they have no relations to write.
    QHash<QString, const SectionExportPlan *> plansByLastMember;
    for (const auto &[sectionId, plan] : plans)
        if (!plan.edges.isEmpty() && plan.lastMemberId)
            plansByLastMember.insert(*plan.lastMemberId, &plan);
    const auto plainText = [&blocks](const QString &blockId) { return plainTextOf(blocks, blockId); };
    const auto isImage = [&blocks](const QString &blockId) { return isImageBlock(blocks, blockId); };

    // One set of counters for the whole document, so ordered items go on counting across the
    // blocks of the root list.
    ListCounters counters;
    for (const QString &id : std::as_const(rootIds)) {
        if (id == QLatin1String("_raw_md"))
            continue;
        // A root id without a matching block is skipped, so a stale entry does not stop the
        // export.
        const Json *blockMap = member(blocks, toStd(id).c_str());
        if (!blockMap || !blockMap->is_object())
            continue;
        // Written before the block itself is converted. For a spatial section convertBlock gives
        // none, so these head blocks are what appears at its place.
        if (const SectionExportPlan *plan = plans.find(id))
            document.blocks.append(sectionHeadBlocks(*plan, labels()));
        std::optional<ExportBlock> block = convertBlock(id, *blockMap, counters);
        if (block && block->isInkCanvas() && resolveResources) {
            // Moved into a local because rasterizeInkCanvas keeps a reference to it while
            // suspended, and `block` is assigned afresh afterwards.
            const ExportBlock plain = std::move(*block);
            ExportBlock drawn = co_await rasterizeInkCanvas(noteId, &document.resources, plain);
            block = std::move(drawn);
        }
        if (!block)
            continue;
        // The block moves into the document; the resources it names are read from it first.
        QStringList resourceIds;
        if (resolveResources) {
            if (std::optional<QString> rid = block->resourceId())
                resourceIds.append(*rid);
            if (block->type == ExportBlockType::table)
                if (auto rows = block->tableCells())
                    for (const auto &row : std::as_const(*rows))
                        for (const ExportTableCell &cell : row)
                            if (cell.resourceId)
                                resourceIds.append(*cell.resourceId);
            if (m_linkedAttachments) {
                // Adds the attachments that link spans point to, each once per block. Web links
                // are passed over because linkedAttachmentId gives none for them.
                const auto addLinked = [&resourceIds](const ExportTextRun &run) {
                    for (const ExportSpan &span : run.spans)
                        if (span.type == ExportSpanType::link)
                            if (const std::optional<QString> url = span.url())
                                if (std::optional<QString> linked = linkedAttachmentId(*url); linked && !resourceIds.contains(*linked))
                                    resourceIds.append(*linked);
                };
                addLinked(block->run);
                if (block->type == ExportBlockType::table)
                    if (auto rows = block->tableCells())
                        for (const auto &row : std::as_const(*rows))
                            for (const ExportTableCell &cell : row)
                                addLinked(cell.run);
            }
        }
        document.blocks.append(std::move(*block));
        // Relations follow the section's last member, so they stand at the end of the section and
        // not after its head.
        if (const SectionExportPlan *plan = plansByLastMember.value(id))
            document.blocks.append(sectionRelationBlocks(*plan, labels(), plainText, isImage));
        for (const QString &rid : std::as_const(resourceIds))
            co_await addResource(noteId, rid, document.resources);
    }

    // Page ink is read even when resolveResources is false, since its bytes go into the document
    // itself and not into the resources. The anchors are taken over just when there is ink for
    // them.
    if (includePageInk) {
        const std::optional<QString> inkId = textAt(meta, "page_ink_blob_id");
        if (inkId && !inkId->isEmpty()) {
            std::optional<ResolvedResource> ink = co_await m_resolver.resolve(noteId, *inkId);
            if (ink && !ink->bytes.isEmpty()) {
                document.pageInkBlob = ink->bytes;
                if (const Json *anchors = member(meta, "page_ink_anchors"); anchors && anchors->is_array())
                    for (const Json &a : *anchors)
                        if (a.is_object())
                            document.pageInkAnchors.append(OwnedJson(a));
            }
        }
    }
    // The cover belongs to the metadata and not to a block, so the loop above does not collect it.
    // If a block uses the same picture, addResource finds it loaded and does nothing.
    if (resolveResources && document.metadata.coverImageId && !document.metadata.coverImageId->isEmpty())
        co_await addResource(noteId, *document.metadata.coverImageId, document.resources);
    co_return document;
}

} // namespace zd
