/*
 * Extracts what the index needs from two kinds of embedded content: the nodes and edges of a
 * canvas, and the text of a slide deck as one searchable string. They treat malformed input
 * differently: a canvas falls back to an empty one, while a deck raises `FormatError` to its
 * caller.
 */
#include "core/derived/index_content_readers.h"

#include "core/derived/strict_json.h"

namespace zd {

// All or nothing: one malformed field discards the nodes and edges already read, so no half-read
// canvas reaches the index. Items that are not objects are merely skipped.
IndexCanvas IndexCanvas::tryFromJson(const Json &canvasData) {
    IndexCanvas canvas;
    try {
        if (!canvasData.is_object())
            return {};
        if (const Json *nodes = strict::optArray(canvasData, "nodes"))
            for (const Json &n : *nodes) {
                if (!n.is_object())
                    continue;
                IndexCanvasNode node;
                node.id = strict::text(n, "id");
                node.type = strict::text(n, "type", QStringLiteral("text"));
                node.text = strict::optText(n, "text");
                node.label = strict::optText(n, "label");
                node.targetNoteId = strict::optText(n, "target_note_id");
                node.targetTitle = strict::optText(n, "target_title");
                canvas.nodes << std::move(node);
            }
        if (const Json *edges = strict::optArray(canvasData, "edges"))
            for (const Json &e : *edges) {
                if (!e.is_object())
                    continue;
                IndexCanvasEdge edge;
                edge.id = strict::text(e, "id");
                // The second key is used only when the first is absent: an empty "from" stays
                // empty even if "from_node" names a node.
                edge.from = strict::member(e, "from") ? strict::text(e, "from") : strict::text(e, "from_node");
                edge.to = strict::member(e, "to") ? strict::text(e, "to") : strict::text(e, "to_node");
                edge.label = strict::optText(e, "label");
                canvas.edges << std::move(edge);
            }
    } catch (const FormatError &) {
        // A canvas that cannot be read indexes as an empty one, as its owner reads it.
        return {};
    }
    return canvas;
}

namespace {

// Absent and empty pieces add no blank line; the line break keeps words of neighbouring fields
// from running together.
void addLine(QString &out, const std::optional<QString> &piece) {
    if (piece && !piece->isEmpty()) {
        out += *piece;
        out += QLatin1Char('\n');
    }
}

} // namespace

// Text follows slide order, one piece per line. Title "A" and a slide titled "B" with bullets " x
// " and {"text": "y"} give A, B, x and y on four lines.
QString deckIndexText(const Json &deck) {
    if (!deck.is_object())
        throw FormatError(QStringLiteral("the deck is not an object"));
    QString out;
    addLine(out, strict::text(deck, "title"));
    addLine(out, strict::optText(deck, "subtitle"));
    const Json *slides = strict::optArray(deck, "slides");
    if (!slides)
        return out;
    for (const Json &slide : *slides) {
        if (!slide.is_object())
            continue;
        addLine(out, strict::text(slide, "title"));
        addLine(out, strict::optText(slide, "subtitle"));
        if (const Json *bullets = strict::optArray(slide, "bullets"))
            for (const Json &b : *bullets) {
                QString text;
                if (b.is_string())
                    text = fromStd(b.get_ref<const std::string &>());
                else if (b.is_object())
                    text = strict::text(b, "text");
                else
                    strict::wrongType("bullets", "a list of texts or objects");
                // Trimmed first, so a bullet of blanks adds nothing.
                addLine(out, text.trimmed());
            }
        addLine(out, strict::optText(slide, "body"));
        if (const Json *emphasis = strict::optObject(slide, "emphasis")) {
            addLine(out, strict::text(*emphasis, "value"));
            addLine(out, strict::optText(*emphasis, "label"));
        }
        if (const Json *media = strict::optObject(slide, "media"))
            addLine(out, strict::optText(*media, "caption"));
        addLine(out, strict::text(slide, "speaker_notes"));
        if (const Json *table = strict::optObject(slide, "table")) {
            // Read leniently, unlike the lists above: rows of another type, or a row that is not a
            // list, are passed over.
            const Json *rows = strict::member(*table, "rows");
            if (rows && rows->is_array())
                for (const Json &row : *rows) {
                    if (!row.is_array())
                        continue;
                    // Cells that are not text are left out, and each kept cell is followed by a
                    // space so that words stay apart: ["a", 1, "b"] gives "a b " and a line break.
                    for (const Json &cell : row)
                        if (cell.is_string() && !cell.get_ref<const std::string &>().empty()) {
                            out += fromStd(cell.get_ref<const std::string &>());
                            out += QLatin1Char(' ');
                        }
                    out += QLatin1Char('\n');
                }
        }
    }
    return out;
}

} // namespace zd
