/*
 * Turns a note's blocks into the plain text and headings of its search entry, and scans such
 * entries for a query. Extraction is recursive: appendBlockText chooses the members to read by
 * block type and passes children back through extractPlainText. Some members are read strictly and
 * raise FormatError, others are skipped when malformed; an error leaves before updateNoteInIndex
 * changes the map, so the earlier entry stays. Search compares lower-case forms but cuts snippets
 * from the original text, which needs positions mapped back because lower-casing can change
 * lengths.
 */
#include "core/derived/search_index_builder.h"
#include "utils/text_find.h"

#include "core/derived/index_content_readers.h"
#include "core/derived/strict_json.h"

#include <QDebug>
#include <QHash>
#include <QStringMatcher>
#include <algorithm>

namespace zd {

Json SearchResult::toJson() const {
    Json j = Json::object();
    j["note_id"] = toStd(noteId);
    j["title"] = toStd(title);
    if (snippet)
        j["snippet"] = toStd(*snippet);
    j["score"] = score;
    j["title_match"] = titleMatch;
    j["content_match"] = contentMatch;
    return j;
}

namespace {

// What the text extraction reads of one block object.
struct BlockView {
    // The pointers lead into the block given to the constructor, which must outlive the view.
    std::optional<QString> type;
    const Json *content = nullptr;
    std::optional<QString> text;
    const Json *attrs = nullptr;
    const Json *children = nullptr;

    explicit BlockView(const Json &b) {
        type = strict::optText(b, "type");
        content = strict::optObject(b, "content");
        // A "text" member on the block decides alone, even when it is null; the content's text is
        // read only when the block has no such member.
        if (strict::member(b, "text"))
            text = strict::optText(b, "text");
        else if (content)
            text = strict::optText(*content, "text");
        attrs = strict::optObject(b, "attrs");
        children = strict::optArray(b, "children");
    }
};

// The line feed keeps neighbouring pieces from running together into a word that neither contains.
void addPiece(QString &out, const std::optional<QString> &piece) {
    if (piece && !piece->isEmpty()) {
        out += *piece;
        out += QLatin1Char('\n');
    }
}

// A member that is text, or none; other types are skipped.
std::optional<QString> lenientText(const Json *obj, const char *key) {
    // Accepts a null `obj`, so callers can pass an optional object straight through.
    const Json *v = obj ? strict::member(*obj, key) : nullptr;
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

void addTableText(QString &out, const Json &obj) {
    const Json *rows = strict::member(obj, "rows");
    if (!rows || !rows->is_array())
        return;
    for (const Json &row : *rows) {
        if (!row.is_object())
            continue;
        const Json *cells = strict::member(row, "cells");
        if (!cells || !cells->is_array())
            continue;
        for (const Json &cell : *cells) {
            if (!cell.is_object())
                continue;
            // Strict, unlike the grid reader: a cell whose "text" is present but not a string,
            // null included, raises FormatError.
            const QString t = strict::text(cell, "text");
            if (!t.isEmpty()) {
                out += t;
                out += QLatin1Char(' ');
            }
        }
    }
}

void addTableGrid(QString &out, const Json &obj) {
    const Json *cells = strict::member(obj, "cells");
    if (!cells || !cells->is_array())
        return;
    for (const Json &row : *cells) {
        if (!row.is_array())
            continue;
        for (const Json &cell : row) {
            const std::optional<QString> t = lenientText(&cell, "text");
            if (cell.is_object() && t && !t->isEmpty()) {
                out += *t;
                out += QLatin1Char(' ');
            }
        }
        // Each row that is an array ends its line, even when none of its cells had text.
        out += QLatin1Char('\n');
    }
}

QList<const Json *> childList(const Json *children) {
    QList<const Json *> out;
    if (children)
        for (const Json &c : *children)
            out << &c;
    return out;
}

void appendBlocksText(QString &out, const QList<const Json *> &blocks);

void appendBlockText(QString &out, const Json &block) {
    if (!block.is_object())
        return;
    // Runs before the type is looked at, so a wrongly typed member raises even in a block that
    // adds no text.
    const BlockView b(block);
    const QString type = b.type.value_or(QString());
    // These types add nothing, and their children are not visited either.
    if (type == u"hr" || type == u"image" || type == u"asset")
        return;
    if (type == u"canvas") {
        // A canvas_data of the wrong type raises, whereas an object that cannot be read as a
        // canvas gives an empty one.
        const Json *data = b.content ? strict::optObject(*b.content, "canvas_data") : nullptr;
        if (!data)
            return;
        const IndexCanvas canvas = IndexCanvas::tryFromJson(*data);
        for (const IndexCanvasNode &n : canvas.nodes) {
            addPiece(out, n.text);
            addPiece(out, n.label);
            addPiece(out, n.targetTitle);
        }
        for (const IndexCanvasEdge &e : canvas.edges)
            addPiece(out, e.label);
        return;
    }
    if (type == u"spatial_section") {
        // Only the edge labels count as the section's own text; the return below leaves any
        // children out.
        const Json *edges = b.attrs ? strict::member(*b.attrs, "edges") : nullptr;
        if (edges && edges->is_array())
            for (const Json &e : *edges)
                if (e.is_object())
                    addPiece(out, lenientText(&e, "label"));
        return;
    }
    if (type == u"collapsible") {
        for (const char *part : {"title", "body"}) {
            const Json *p = b.content ? strict::member(*b.content, part) : nullptr;
            if (p && p->is_object())
                addPiece(out, lenientText(p, "text"));
        }
        return;
    }
    if (type == u"deck") {
        const Json *deck = b.content ? strict::member(*b.content, "deck_data") : nullptr;
        if (deck && deck->is_object()) {
            // Caught here so that an unreadable deck costs only its own text and the rest of the
            // note is still indexed. The append happens after the call returns, so no partial text
            // is left behind.
            try {
                out += deckIndexText(*deck);
            } catch (const FormatError &e) {
                qDebug().noquote() << "[DerivedService] deck text skipped: " + e.message();
            }
        }
        return;
    }
    if (type == u"raw") {
        addPiece(out, lenientText(b.content, "raw"));
        return;
    }
    addPiece(out, b.text);
    // The code in attrs stands in only when there is no text at all; an empty text still counts as
    // present.
    if ((type == u"code" || type == u"code_block") && !b.text && b.attrs)
        addPiece(out, strict::optText(*b.attrs, "code"));
    if (type == u"math_block") {
        // The formula is added besides the block's text, from content first and from attrs only
        // when content has none.
        std::optional<QString> latex = b.content ? strict::optText(*b.content, "latex") : std::nullopt;
        if (!latex && b.attrs)
            latex = strict::optText(*b.attrs, "latex");
        addPiece(out, latex);
    }
    if (type == u"table") {
        // Rows may sit in attrs or in content, and a grid in content; whatever is present is added
        // in this order.
        if (b.attrs)
            addTableText(out, *b.attrs);
        if (b.content) {
            addTableText(out, *b.content);
            addTableGrid(out, *b.content);
        }
    }
    if (b.children) {
        // extractPlainText trims the children's text, so the line feed is added back to part it
        // from the next block.
        out += SearchIndexBuilder::extractPlainText(childList(b.children));
        out += QLatin1Char('\n');
    }
}

void appendBlocksText(QString &out, const QList<const Json *> &blocks) {
    for (const Json *b : blocks)
        appendBlockText(out, *b);
}

void appendHeadings(QStringList &out, const QList<const Json *> &blocks) {
    for (const Json *block : blocks) {
        if (!block->is_object())
            continue;
        const BlockView b(*block);
        const QString type = b.type.value_or(QString());
        // Matches "header" with any suffix, such as a level number, and plain "heading".
        if ((type.startsWith(QLatin1String("header")) || type == u"heading") && b.text && !b.text->isEmpty())
            out << *b.text;
        // Children are visited for every block type, including those whose children the text
        // extraction leaves out. Going down before the next sibling keeps document order.
        if (b.children)
            appendHeadings(out, childList(b.children));
    }
}

// How many UTF-16 units the lower-case form of the code point at `i` takes.
int lowerLengthAt(const QString &text, qsizetype i, int unitLength) {
    const char16_t c = text.at(i).unicode();
    // An ASCII character lower-cases to one unit, which spares the common case the hash lookup.
    if (c < 0x80)
        return 1;
    // One cache per thread needs no lock; it keeps the length for each code point met so far.
    thread_local QHash<char32_t, int> cache;
    const char32_t cp = unitLength == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(c);
    const auto it = cache.constFind(cp);
    if (it != cache.cend())
        return *it;
    const int n = int(QString::fromUcs4(&cp, 1).toLower().size());
    cache.insert(cp, n);
    return n;
}

int unitLengthAt(const QString &text, qsizetype i) {
    // A surrogate without its partner counts as a character of one unit, so malformed text is
    // still walked to its end.
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

// The positions in `text` of lower-case positions `lowerStart` and `lowerEnd`: the start of
// the character whose lower-case form holds `lowerStart`, and the end of the one that holds
// the unit before `lowerEnd`.
std::pair<qsizetype, qsizetype> mapToText(const QString &text, qsizetype lowerStart, qsizetype lowerEnd) {
    // `l` is the lower-case length of the text before `i`. If the first character of a three-unit
    // text lowers to two units, lower positions 2 to 3 map to 1 to 2: the first step ends at l =
    // 2, and the second sets start and returns.
    qsizetype i = 0, l = 0, start = -1;
    while (i < text.size()) {
        const int units = unitLengthAt(text, i);
        const int lowerUnits = lowerLengthAt(text, i, units);
        if (start < 0 && l + lowerUnits > lowerStart)
            start = i;
        if (l + lowerUnits >= lowerEnd && start >= 0)
            return {start, i + units};
        i += units;
        l += lowerUnits;
    }
    // Reached when `lowerEnd` lies beyond the lower-case form; the range then runs to the end of
    // the text.
    return {start < 0 ? text.size() : start, text.size()};
}

} // namespace

QString SearchIndexBuilder::extractPlainText(const QList<const Json *> &blocks) {
    QString out;
    appendBlocksText(out, blocks);
    return out.trimmed();
}

QStringList SearchIndexBuilder::extractHeadings(const QList<const Json *> &blocks) {
    QStringList out;
    appendHeadings(out, blocks);
    return out;
}

SearchIndexEntry SearchIndexBuilder::buildForNote(const NoteSearchData &note) {
    SearchIndexEntry e;
    e.noteId = note.noteId;
    e.updatedAt = note.updatedAt;
    e.title = note.title;
    e.plainText = extractPlainText(note.blocks);
    // Extra text follows the block text after a line feed, or stands alone when the blocks gave
    // none, so the entry never starts with an empty line.
    if (note.extraText) {
        const QString extra = note.extraText->trimmed();
        if (!extra.isEmpty())
            e.plainText = e.plainText.isEmpty() ? extra : e.plainText + QLatin1Char('\n') + extra;
    }
    QStringList headings = extractHeadings(note.blocks);
    // The entry's headings are left at their default when there are none.
    if (!headings.isEmpty())
        e.headings = std::move(headings);
    return e;
}

void SearchIndexBuilder::updateNoteInIndex(SearchMap &map, const NoteSearchData &note) {
    map.insertOrAssign(note.noteId, buildForNote(note));
}

QList<SearchResult> SearchIndexBuilder::search(const SearchMap &map, const QString &query, int limit) {
    QList<SearchResult> out;
    if (query.isEmpty() || limit <= 0)
        return out;
    // Both sides are in lower case, which is why the matcher below can compare case-sensitively.
    const QString q = query.toLower();
    struct Hit {
        // Points into the map, which must not change until the results are built.
        const SearchIndexEntry *entry;
        int score;
        bool title;
        bool content;
    };
    std::vector<Hit> hits;
    // A short query is found eight positions at a time; a long one with one skip table for
    // the whole scan.
    const bool shortQuery = q.size() <= textfind::kShortNeedle;
    const QStringMatcher matcher(q, Qt::CaseSensitive);
    const auto found = [&](const QString &text) {
        return shortQuery ? textfind::find(text, q) >= 0 : matcher.indexIn(text) >= 0;
    };
    for (const auto &[noteId, entry] : map) {
        const bool title = found(entry.titleLower());
        const bool content = found(entry.plainTextLower());
        if (!title && !content)
            continue;
        // A title match outweighs a content match, and an exact title comes first: content only
        // gives 1, title only 10, both 11, and an exact title 30 or 31.
        const int score = (title ? 10 : 0) + (content ? 1 : 0) + (entry.titleLower() == q ? 20 : 0);
        hits.push_back({&entry, score, title, content});
    }
    // Stable, so that equal scores keep the order of the map.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.score > b.score; });
    // Cut before the loop, so snippets are made only for the hits that are returned.
    const size_t kept = std::min(hits.size(), size_t(limit));
    out.reserve(qsizetype(kept));
    for (size_t k = 0; k < kept; ++k) {
        const Hit &h = hits[k];
        SearchResult r;
        r.noteId = h.entry->noteId;
        r.title = h.entry->title;
        r.score = h.score;
        r.titleMatch = h.title;
        r.contentMatch = h.content;
        if (h.content)
            r.snippet = extractSnippet(h.entry->plainText, q, h.entry->plainTextLower());
        out << std::move(r);
    }
    return out;
}

QString SearchIndexBuilder::extractSnippet(const QString &text, const QString &queryLower, const QString &textLower) {
    // `textLower` must be the lower-case form of this very `text`, or the mapped positions mean
    // nothing. No occurrence gives an empty snippet.
    const qsizetype found = textLower.indexOf(queryLower);
    if (found < 0)
        return {};
    const auto [hitStart, hitEnd] = mapToText(text, found, found + queryLower.size());
    // The context is counted in units of the original text: a hit at 200 to 205 in a text of 1000
    // gives 150 to 255.
    qsizetype start = std::clamp<qsizetype>(hitStart - kSnippetContext, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(hitEnd + kSnippetContext, 0, text.size());
    // Widens the window by one unit where an edge would split a surrogate pair.
    if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
        --start;
    if (end > 0 && end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        ++end;
    QString s = text.mid(start, end - start);
    // Dots mark a side only where text was really left out, judged by the edges after widening.
    if (start > 0)
        s.prepend(QStringLiteral("..."));
    if (end < text.size())
        s.append(QStringLiteral("..."));
    // Comes last, so line breaks in the cut, also those next to the dots, become single spaces.
    return s.simplified();
}

} // namespace zd
