#pragma once
// The editor side of embedded blocks (ink canvases, infinite canvases and diagrams): the
// callbacks their components write changes back through — each with its undo snapshot, dirty
// marking, rebuild and draft emission — the insertion of a new ink canvas, and the ink colour
// for a paper colour. The blocks are paragraphs tagged by metadata; their drawing belongs to
// the block components.
#include "core/editor/rich_doc_editor_state.h"
#include "core/ink/ink_canvas_attrs.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zd {

// What the editor view lends the embedded blocks; each is optional.
struct EmbeddedBlockHost {
    // Whether ink can be stored (an encrypted store is open, or this is a child window).
    std::function<bool()> inkIoAvailable;
    // The editor's paper settings a new ink canvas takes.
    std::function<QString()> paperStyle;
    std::function<QString()> lineStyle;
    std::function<QString()> lineColor;
    // The editor's recorded content width; none before layout.
    std::function<std::optional<double>()> contentWidth;
    // The window's size; none when not known.
    std::function<std::optional<QSizeF>()> windowSize;
};

// Callers make one for a call and drop it; work deferred to the next frame holds a copy.
class EmbeddedBlockEditing {
public:
    explicit EmbeddedBlockEditing(RichDocEditorState &state, EmbeddedBlockHost host = {})
        : m_state(state), m_host(std::move(host)) {}

    // ---- ink canvas
    void onInkCanvasAttrsChanged(const QString &blockId, const InkCanvasAttrs &attrs);
    // A canvas that re-laid itself out: stored without an undo step; a snapshot holding the
    // draft from before moves to the new draft.
    void onInkCanvasAutoLayoutAttrs(const QString &blockId, const InkCanvasAttrs &attrs);
    void onInkCanvasDeleteBlock(const QString &blockId);
    void onInkCanvasInsertText(const QString &blockId, const QStringList &texts);
    void insertInkCanvasBlock();

    // ---- infinite canvas: the canvas document as a JSON map, stored as given
    // A new empty canvas block after the caret's block, the caret on a paragraph after it.
    void insertCanvasBlock();
    void onCanvasDataChanged(const QString &blockId, const Json &canvasData);
    // The "text" of each node of the first canvas block, empty ones left out; the AI chat
    // names them "e_0", "e_1", ... in this order.
    QStringList getCanvasLabelsFromOutside() const;
    // AI nodes ("nodes" with "id"/"label", "edges" with "from"/"to"/"label", optional
    // "noteRefs") merged into the canvas holding the selection's extent, else the first one,
    // else a new one; the canvas lays itself out again. False when there were no nodes.
    bool addAiCanvasDataFromOutside(const Json &aiData);

    // ---- diagram
    void onDiagramCodeChanged(const QString &blockId, const QString &code);
    void onDiagramWidthChanged(const QString &blockId, std::optional<double> width);
    // A value that is not valid removes the key.
    void onDiagramMetadataChanged(const QString &blockId, const QString &key, const QVariant &value);
    void onDiagramThemeChanged(const QString &blockId, const QString &theme,
                               const std::optional<QString> &accentColor = std::nullopt,
                               const std::optional<QVariantMap> &layout = std::nullopt);
    void onDiagramDuplicate(const QString &blockId);

    // ---- pure parts
    // The attributes of a new ink canvas for the editor's paper settings and size.
    static InkCanvasAttrs newInkCanvasAttrs(const QString &paperStyle, const QString &lineStyle,
                                            const QString &lineColor, std::optional<double> contentWidth,
                                            std::optional<QSizeF> windowSize);
    // Black on light paper, white on dark; for no paper the font colour (black when blank).
    static QColor getInkColorFor(const QString &paperColorHex, const QString &fontColorHex);
    // "diagramOptions" after a theme change.
    static Json diagramOptionsForTheme(const QVariant &current, const QString &theme,
                                              const std::optional<QString> &accentColor,
                                              const std::optional<QVariantMap> &layout);

private:
    // Inserts a block paragraph with the metadata after the caret's block (the last block when
    // there is no caret) and an empty paragraph after it for the caret; the block's id.
    std::optional<QString> insertBlockAfterCaret(const QVariantMap &metadata, const QString &reason);
    // The block when it is a paragraph in the document.
    std::shared_ptr<const folivane::ParagraphNode> paragraphOf(const QString &blockId) const;
    void replaceMetadata(const std::shared_ptr<const folivane::ParagraphNode> &p, const QVariantMap &metadata);
    void replaceNode(const std::shared_ptr<const folivane::ParagraphNode> &p, const AttributedText &text,
                     const QVariantMap &metadata);
    void snapshot(const QString &reason);
    void dirty();
    void emitAfterFrame(const QString &reason);
    void storeInkAttrs(const QString &blockId, const InkCanvasAttrs &attrs, bool undoStep);

    RichDocEditorState &m_state;
    EmbeddedBlockHost m_host;
};

} // namespace zd
