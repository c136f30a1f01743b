#include "core/diff_utils/diff_utils.h"

#include "core/canvas/canvas_data.h"
#include "l10n/localization_scope.h"
#include "models/slides/deck_record.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zd {

namespace {

// --- reading the document -------------------------------------------------------------------

// The member `key` of `obj`; null when `obj` is not an object or has no such member.
const Json *member(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const Json *objectMember(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

QString stringOf(const Json &v) { return fromStd(v.get_ref<const std::string &>()); }

// A text field where a value of another type counts as absent.
std::optional<QString> looseString(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return stringOf(*v);
}

[[noreturn]] void wrongType(const QString &blockId, const char *key, const char *expected) {
    throw FormatError(QStringLiteral("block \"%1\": \"%2\" must be %3")
                          .arg(blockId, QLatin1String(key), QLatin1String(expected)));
}

// A text field that must be a text when it is there: none when absent or null, FormatError
// for a value of another type.
std::optional<QString> strictString(const Json &obj, const char *key, const QString &blockId) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        wrongType(blockId, key, "a text");
    return stringOf(*v);
}

std::optional<qint64> strictInteger(const Json &obj, const char *key, const QString &blockId) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_number_integer())
        wrongType(blockId, key, "an integer");
    if (v->is_number_unsigned())
        return qint64(std::min<std::uint64_t>(v->get<std::uint64_t>(), std::uint64_t(std::numeric_limits<qint64>::max())));
    return v->get<qint64>();
}

std::optional<bool> strictBool(const Json &obj, const char *key, const QString &blockId) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(blockId, key, "true or false");
    return v->get<bool>();
}

void appendLine(QString &out, const QString &piece) {
    out += piece;
    out += QLatin1Char('\n');
}

// Adds `text` trimmed, unless that leaves nothing.
void addAuthored(QStringList &lines, const QString &text) {
    const QString t = text.trimmed();
    if (!t.isEmpty())
        lines.append(t);
}

// --- pieces of the text -----------------------------------------------------------------------

// The "text" of a text pack ({"text": ...}) trimmed; "" for anything else.
QString packText(const Json *value) {
    if (!value)
        return {};
    const Json *text = member(*value, "text");
    return text && text->is_string() ? stringOf(*text).trimmed() : QString();
}

// The cells of the block's table, row by row; rows that are not lists are left out.
QList<QStringList> tableRows(const Json &content) {
    QList<QStringList> rows;
    const Json *cells = member(content, "cells");
    if (!cells || !cells->is_array())
        return rows;
    for (const Json &row : *cells) {
        if (!row.is_array())
            continue;
        QStringList texts;
        texts.reserve(qsizetype(row.size()));
        for (const Json &cell : row)
            texts.append(packText(&cell));
        rows.append(texts);
    }
    return rows;
}

QString mark(const QString &label, const QString &detail = {}) {
    if (detail.isEmpty())
        return QLatin1Char('[') + label + QLatin1Char(']');
    return QLatin1Char('[') + label + QStringLiteral(": ") + detail + QLatin1Char(']');
}

// "[Table]" and one "| a | b |" line per row, empty cells kept; no line break at the end.
QString tableToText(const Json &content) {
    const QList<QStringList> rows = tableRows(content);
    QString out = mark(S::current().diff_label_table());
    for (const QStringList &row : rows)
        out += QStringLiteral("\n| ") + row.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    return out;
}

QStringList canvasLines(const Json &content) {
    QStringList lines;
    const Json *stored = objectMember(content, "canvas_data");
    if (!stored)
        return lines;
    // An unreadable canvas reads as an empty board (tryFromJson logs why).
    const CanvasData canvas = CanvasData::tryFromJson(*stored);
    for (const CanvasNode &node : canvas.nodes) {
        addAuthored(lines, node.text.value_or(QString()));
        addAuthored(lines, node.label.value_or(QString()));
        addAuthored(lines, node.targetTitle.value_or(QString()));
    }
    for (const CanvasEdge &edge : canvas.edges)
        addAuthored(lines, edge.label.value_or(QString()));
    return lines;
}

QStringList deckLines(const Json &content) {
    QStringList lines;
    const Json *stored = objectMember(content, "deck_data");
    if (!stored)
        return lines;
    DeckSpec deck;
    try {
        deck = DeckSpec::fromJson(*stored);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[diff] deck left out of the text, it could not be read:" << errorMessage(e);
        return lines;
    }
    addAuthored(lines, deck.title);
    addAuthored(lines, deck.subtitle.value_or(QString()));
    for (const DeckSlide &slide : deck.slides) {
        addAuthored(lines, slide.title);
        addAuthored(lines, slide.subtitle.value_or(QString()));
        for (const DeckBullet &bullet : slide.bullets)
            addAuthored(lines, bullet.text);
        addAuthored(lines, slide.body.value_or(QString()));
        if (slide.emphasis) {
            addAuthored(lines, slide.emphasis->value);
            addAuthored(lines, slide.emphasis->label.value_or(QString()));
        }
        if (slide.media)
            addAuthored(lines, slide.media->caption.value_or(QString()));
        addAuthored(lines, slide.speakerNotes);
        if (!slide.table)
            continue;
        const Json *rows = member(slide.table->get(), "rows");
        if (!rows || !rows->is_array())
            continue;
        for (const Json &row : *rows) {
            if (!row.is_array())
                continue;
            QStringList cells;
            for (const Json &cell : row)
                if (cell.is_string() && !cell.get_ref<const std::string &>().empty())
                    cells.append(stringOf(cell));
            addAuthored(lines, cells.join(QLatin1Char(' ')));
        }
    }
    return lines;
}

// The words the author put into a block that has no text line of its own, trimmed and
// non-empty, in the order they stand in the block.
QStringList authoredLines(const QString &type, const Json &content) {
    QStringList lines;
    if (type == QLatin1String("collapsible")) {
        addAuthored(lines, packText(member(content, "title")));
        addAuthored(lines, packText(member(content, "body")));
    } else if (type == QLatin1String("table")) {
        for (const QStringList &row : tableRows(content)) {
            QStringList filled;
            for (const QString &cell : row)
                if (!cell.isEmpty())
                    filled.append(cell);
            addAuthored(lines, filled.join(QLatin1Char(' ')));
        }
    } else if (type == QLatin1String("canvas")) {
        lines = canvasLines(content);
    } else if (type == QLatin1String("deck")) {
        lines = deckLines(content);
    }
    return lines;
}

// What stands before a block's text: heading marks, bullet, check box, quote mark, and in
// display mode the label of blocks whose text is a caption of something else.
QString textPrefix(const QString &type, const Json *attrs, bool forDisplay, const QString &blockId) {
    const AppLocalizations &s = S::current();
    if (type == QLatin1String("heading")) {
        const qint64 level = (attrs ? strictInteger(*attrs, "level", blockId) : std::nullopt).value_or(1);
        return (level > 0 ? QString(QLatin1Char('#')).repeated(level) : QString()) + QLatin1Char(' ');
    }
    if (type == QLatin1String("list_item"))
        return QStringLiteral("• ");
    if (type == QLatin1String("todo_item")) {
        const bool checked = (attrs ? strictBool(*attrs, "checked", blockId) : std::nullopt).value_or(false);
        return checked ? QStringLiteral("☑ ") : QStringLiteral("☐ ");
    }
    if (type == QLatin1String("blockquote"))
        return QStringLiteral("> ");
    if (!forDisplay)
        return {};
    if (type == QLatin1String("asset"))
        return mark(s.diff_label_asset()) + QLatin1Char(' ');
    if (type == QLatin1String("diagram"))
        return mark(s.diff_label_diagram()) + QLatin1Char(' ');
    if (type == QLatin1String("ref_block"))
        return mark(s.diff_label_ref_block()) + QLatin1Char(' ');
    if (type == QLatin1String("image_caption"))
        return mark(s.diff_label_image_caption()) + QLatin1Char(' ');
    return {};
}

// The entry a block shows in display mode besides its text line, by type.
void appendDisplayEntry(QString &out, const QString &type, const Json &content, const Json *attrs) {
    const AppLocalizations &s = S::current();
    if (type == QLatin1String("image")) {
        QString detail = looseString(content, "alt").value_or(QString()).trimmed();
        if (detail.isEmpty())
            detail = looseString(content, "resource_id").value_or(QString()).trimmed();
        appendLine(out, mark(s.diff_label_image(), detail));
    } else if (type == QLatin1String("table")) {
        appendLine(out, tableToText(content));
    } else if (type == QLatin1String("collapsible")) {
        appendLine(out, mark(s.diff_label_collapsible(), packText(member(content, "title"))));
        const QString body = packText(member(content, "body"));
        if (!body.isEmpty())
            appendLine(out, body);
    } else if (type == QLatin1String("canvas")) {
        appendLine(out, mark(s.diff_label_canvas()));
        for (const QString &line : authoredLines(type, content))
            appendLine(out, line);
    } else if (type == QLatin1String("ink_canvas")) {
        appendLine(out, mark(s.diff_label_ink_canvas()));
    } else if (type == QLatin1String("deck")) {
        appendLine(out, mark(s.diff_label_deck()));
        for (const QString &line : authoredLines(type, content))
            appendLine(out, line);
    } else if (type == QLatin1String("embed")) {
        const QString target = attrs ? looseString(*attrs, "target").value_or(QString()).trimmed() : QString();
        appendLine(out, mark(s.diff_label_embed(), target));
    } else if (type == QLatin1String("hr")) {
        appendLine(out, QStringLiteral("---"));
    } else if (type == QLatin1String("spatial_section")) {
        appendLine(out, mark(s.diff_label_spatial_section()));
    }
}

void appendBlock(QString &out, const QString &blockId, const Json &block, bool forDisplay) {
    if (!block.is_object())
        return;
    const QString type = strictString(block, "type", blockId).value_or(QString());
    if (type == QLatin1String("raw"))
        return;
    const Json *content = objectMember(block, "content");
    if (!content)
        return;
    const Json *attrs = objectMember(block, "attrs");

    if (const auto text = strictString(*content, "text", blockId); text && !text->isEmpty())
        appendLine(out, textPrefix(type, attrs, forDisplay, blockId) + *text);

    if (type == QLatin1String("code_block")) {
        const QString code = looseString(*content, "code").value_or(QString());
        if (!code.isEmpty()) {
            appendLine(out, QStringLiteral("```") + looseString(*content, "language").value_or(QString()));
            appendLine(out, code);
            appendLine(out, QStringLiteral("```"));
        }
    }
    if (type == QLatin1String("math_block")) {
        const QString latex = looseString(*content, "latex").value_or(QString());
        if (!latex.isEmpty()) {
            appendLine(out, QStringLiteral("$$"));
            appendLine(out, latex);
            appendLine(out, QStringLiteral("$$"));
        }
    }

    if (forDisplay) {
        appendDisplayEntry(out, type, *content, attrs);
    } else {
        for (const QString &line : authoredLines(type, *content))
            appendLine(out, line);
    }
}

// Writes every block in document order: the ids of "root" when it is a list, else the stored
// order of "blocks". Throws FormatError for a value of the wrong type.
void appendBlocks(QString &out, const Json &doc, const Json &blocks, bool forDisplay) {
    const Json *root = member(doc, "root");
    if (!root || !root->is_array()) {
        for (const auto &[id, block] : blocks.items())
            appendBlock(out, fromStd(id), block, forDisplay);
        return;
    }
    std::size_t position = 0;
    for (const Json &entry : *root) {
        if (!entry.is_string())
            throw FormatError(QStringLiteral("\"root\" entry %1 is not a block id").arg(position));
        ++position;
        const auto it = blocks.find(entry.get_ref<const std::string &>());
        if (it != blocks.end())
            appendBlock(out, stringOf(entry), *it, forDisplay);
    }
}

// --- line diff --------------------------------------------------------------------------------

// The middle snake of Myers' linear-space comparison of a[0, n) and b[0, m) (both not empty):
// a stretch of equal lines on some shortest edit path, from (x, y) to (u, v), and the
// length of that path.
struct MiddleSnake {
    int x = 0, y = 0, u = 0, v = 0, d = 0;
};

MiddleSnake middleSnake(const int *a, int n, const int *b, int m, std::vector<int> &vf, std::vector<int> &vb) {
    const int max = (n + m + 1) / 2;
    const int delta = n - m;
    const bool odd = (delta & 1) != 0;
    const int offset = max + 1;
    vf.assign(std::size_t(2 * offset + 1), 0);
    vb.assign(std::size_t(2 * offset + 1), 0);
    for (int d = 0; d <= max; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && vf[std::size_t(offset + k - 1)] < vf[std::size_t(offset + k + 1)]))
                        ? vf[std::size_t(offset + k + 1)]
                        : vf[std::size_t(offset + k - 1)] + 1;
            int y = x - k;
            const int x0 = x, y0 = y;
            while (x < n && y < m && a[x] == b[y])
                ++x, ++y;
            vf[std::size_t(offset + k)] = x;
            const int kb = delta - k;
            if (odd && kb >= -(d - 1) && kb <= d - 1 && x + vb[std::size_t(offset + kb)] >= n)
                return {x0, y0, x, y, 2 * d - 1};
        }
        for (int kb = -d; kb <= d; kb += 2) {
            int x = (kb == -d || (kb != d && vb[std::size_t(offset + kb - 1)] < vb[std::size_t(offset + kb + 1)]))
                        ? vb[std::size_t(offset + kb + 1)]
                        : vb[std::size_t(offset + kb - 1)] + 1;
            int y = x - kb;
            const int x0 = x, y0 = y;
            while (x < n && y < m && a[n - 1 - x] == b[m - 1 - y])
                ++x, ++y;
            vb[std::size_t(offset + kb)] = x;
            const int k = delta - kb;
            if (!odd && k >= -d && k <= d && x + vf[std::size_t(offset + k)] >= n)
                return {n - x, m - y, n - x0, m - y0, 2 * d};
        }
    }
    // Unreachable: a shortest path has at most n + m steps.
    return {0, 0, 0, 0, n + m};
}

// Appends a longest common subsequence of a[0, n) and b[0, m) to `out`, by Myers' divide and
// conquer: time grows with the lengths times the number of differences, memory with the
// lengths alone.
void commonLines(const int *a, int n, const int *b, int m, std::vector<int> &out, std::vector<int> &vf, std::vector<int> &vb) {
    int prefix = 0;
    while (prefix < n && prefix < m && a[prefix] == b[prefix])
        ++prefix;
    out.insert(out.end(), a, a + prefix);
    a += prefix, b += prefix, n -= prefix, m -= prefix;
    int suffix = 0;
    while (suffix < n && suffix < m && a[n - 1 - suffix] == b[m - 1 - suffix])
        ++suffix;
    n -= suffix, m -= suffix;
    if (n > 0 && m > 0) {
        const MiddleSnake snake = middleSnake(a, n, b, m, vf, vb);
        if (snake.d <= 1) {
            // One line more on one side: the shorter side is common as a whole.
            if (n < m)
                out.insert(out.end(), a, a + n);
            else
                out.insert(out.end(), b, b + m);
        } else {
            commonLines(a, snake.x, b, snake.y, out, vf, vb);
            out.insert(out.end(), a + snake.x, a + snake.u);
            commonLines(a + snake.u, n - snake.u, b + snake.v, m - snake.v, out, vf, vb);
        }
    }
    out.insert(out.end(), a + n, a + n + suffix);
}

// A longest common subsequence of two line lists (lines given as ids, equal ids for equal
// lines). Lines that the other list does not hold at all can be in no common subsequence:
// they are left out first, so that two unrelated texts cost no more than reading them.
std::vector<int> lcs(const std::vector<int> &a, const std::vector<int> &b) {
    int top = 0;
    for (const int id : a)
        top = std::max(top, id + 1);
    for (const int id : b)
        top = std::max(top, id + 1);
    std::vector<std::uint8_t> in(std::size_t(top), 0);
    for (const int id : a)
        in[std::size_t(id)] |= 1;
    for (const int id : b)
        in[std::size_t(id)] |= 2;
    std::vector<int> fa, fb;
    fa.reserve(a.size());
    fb.reserve(b.size());
    for (const int id : a)
        if (in[std::size_t(id)] == 3)
            fa.push_back(id);
    for (const int id : b)
        if (in[std::size_t(id)] == 3)
            fb.push_back(id);
    std::vector<int> common;
    std::vector<int> vf, vb;
    commonLines(fa.data(), int(fa.size()), fb.data(), int(fb.size()), common, vf, vb);
    return common;
}

} // namespace

QString extractTextFromDraft(const Json &document, bool forDisplay, const QStringList &inkText) {
    const Json *doc = objectMember(document, "doc");
    if (!doc)
        return forDisplay ? S::current().diff_invalid_missing_doc() : QString();
    const Json *blocks = objectMember(*doc, "blocks");
    if (!blocks)
        return forDisplay ? S::current().diff_invalid_missing_blocks() : QString();

    QString out;
    try {
        appendBlocks(out, *doc, *blocks, forDisplay);
    } catch (const std::exception &e) {
        const QString why = errorMessage(e);
        if (forDisplay)
            return S::current().diff_error(why);
        qWarning().noquote() << "[diff] note text left empty, the document could not be read:" << why;
        return {};
    }
    if (!forDisplay) {
        for (const QString &line : inkText) {
            const QString t = line.trimmed();
            if (!t.isEmpty())
                appendLine(out, t);
        }
    }
    if (!out.isEmpty())
        return out;
    return forDisplay ? S::current().diff_empty_document() : QString();
}

QList<DiffLineData> computeLcsDiff(const QString &older, const QString &newer) {
    // The lines are read as views into the two texts: only the lines of the result become
    // strings of their own, and an unchanged line only once.
    const auto linesOf = [](const QString &text) {
        QList<QStringView> out;
        out.reserve(text.count(QLatin1Char('\n')) + 1);
        qsizetype start = 0;
        for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0; end = text.indexOf(QLatin1Char('\n'), start)) {
            out.append(QStringView(text).mid(start, end - start));
            start = end + 1;
        }
        out.append(QStringView(text).mid(start));
        return out;
    };
    const QList<QStringView> a = linesOf(older);
    const QList<QStringView> b = linesOf(newer);
    // The table compares lines as ids: equal lines share one.
    QHash<QStringView, int> ids;
    ids.reserve(a.size() + b.size());
    const auto idsOf = [&ids](const QList<QStringView> &lines) {
        std::vector<int> out;
        out.reserve(std::size_t(lines.size()));
        for (const QStringView line : lines) {
            auto it = ids.constFind(line);
            if (it == ids.constEnd())
                it = ids.insert(line, int(ids.size()));
            out.push_back(*it);
        }
        return out;
    };
    const std::vector<int> ia = idsOf(a);
    const std::vector<int> ib = idsOf(b);
    const std::vector<int> common = lcs(ia, ib);

    QList<DiffLineData> lines;
    lines.reserve(a.size() + b.size() - qsizetype(common.size()));
    const std::size_t n = ia.size();
    const std::size_t m = ib.size();
    const std::size_t c = common.size();
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t k = 0;
    while (i < n || j < m) {
        if (k < c && i < n && j < m && ia[i] == common[k] && ib[j] == common[k]) {
            lines.append({a[qsizetype(i)].toString(), DiffType::unchanged});
            ++i;
            ++j;
            ++k;
        } else if (j < m && (k >= c || ib[j] != common[k])) {
            lines.append({b[qsizetype(j)].toString(), DiffType::added});
            ++j;
        } else if (i < n && (k >= c || ia[i] != common[k])) {
            lines.append({a[qsizetype(i)].toString(), DiffType::removed});
            ++i;
        } else {
            // The common lines are a subsequence of both lists, so one of the rules above
            // always applies while lines are left.
            throw std::logic_error("computeLcsDiff: common lines out of step with the texts");
        }
    }
    return lines;
}

std::pair<int, int> computeDiffStats(const QList<DiffLineData> &lines) {
    int added = 0;
    int removed = 0;
    for (const DiffLineData &line : lines) {
        if (line.type == DiffType::added)
            ++added;
        else if (line.type == DiffType::removed)
            ++removed;
    }
    return {added, removed};
}

} // namespace zd
