/*
 * Builds the set of callbacks through which handwriting is turned into text, binding them to one
 * layer and the editor beneath it. The reading callbacks fetch strokes, anchors, body blocks and
 * window positions at the time of the call, so they follow later changes of the layer's
 * configuration. Two others write back: one puts recognised paragraphs into the editor, the other
 * removes strokes through the layer.
 */
#include "views/ink_canvas/page_ink_layer_convert.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "folivane/model/document_node.h"
#include "views/ink_canvas/page_ink_layer.h"

namespace zd {

PageInkConvertHooks pageInkConvertHooks(PageInkLayer &layer) {
    // The callbacks can outlive the layer, so they hold this guarded pointer and yield empty
    // results once the layer is gone.
    QPointer<PageInkLayer> guard(&layer);
    PageInkConvertHooks h;
    h.context = &layer;
    h.shown = [guard] { return guard && guard->isVisible(); };
    h.noteId = [guard] { return guard ? guard->config().noteId : QString(); };
    h.strokes = [guard] { return guard ? guard->strokes() : QList<InkStroke>(); };
    h.anchors = [guard] { return guard ? guard->anchors() : PageInkAnchors(); };
    h.displayStrokes = [guard] { return guard ? guard->resolveDisplayStrokes() : QList<InkStroke>(); };
    h.bodyNodes = [guard] {
        QList<PageInkBodyNode> out;
        const WysController *editor = guard ? guard->config().editor : nullptr;
        const auto nodes = editor ? editor->geometry().getDocumentNodes() : std::nullopt;
        if (!nodes)
            return out;
        for (const auto &node : *nodes) {
            // The virtual header and footer are not body blocks, so no text can be placed relative
            // to them.
            if (!node || node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
                continue;
            // A block that is not a text node keeps an empty optional, which tells it apart from a
            // text block whose text is empty.
            PageInkBodyNode body{node->id(), std::nullopt};
            if (const auto text = folivane::nodeAs<folivane::TextNode>(node))
                body.text = text->text().text();
            out.append(body);
        }
        return out;
    };
    h.contentToWindow = [guard](const QRectF &content) -> std::optional<QRectF> {
        if (!guard || !guard->window() || guard->width() <= 0)
            return std::nullopt;
        const PageInkLayerConfig &c = guard->config();
        const double scroll = c.editor ? c.editor->geometry().scrollOffset() : 0;
        // Only y is scrolled. With an origin of (72, 72) and a scroll of 300, content point (10,
        // 500) lands at (82, 272) in the layer; the size carries over unscaled.
        const QRectF inLayer = content.translated(c.contentOrigin.x(), c.contentOrigin.y() - scroll);
        const QPointF topLeft = guard->mapTo(guard->window(), inLayer.topLeft());
        return QRectF(topLeft, inLayer.size());
    };
    h.paperColorHex = [guard] { return guard ? guard->config().paperColorHex : QString(); };
    h.insertParagraphsAfterBlocks = [guard](const std::vector<InkParagraphAfterBlock> &pairs) {
        if (WysController *editor = guard ? guard->config().editor : nullptr)
            editor->inserts().paragraphsAfterBlocks(pairs);
        else
            qWarning().noquote() << QStringLiteral("[PageInk] recognised text has no editor to go into");
    };
    h.deleteStrokes = [guard](const QSet<qint64> &ids) {
        if (guard)
            guard->deleteStrokes(QList<qint64>(ids.begin(), ids.end()));
    };
    return h;
}

} // namespace zd
