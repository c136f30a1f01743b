#pragma once
// The built-in node renderers of the canvas: text cards, note references, groups, images and
// files, and web embeds. Each paints its node into the box the canvas gives it (view pixels)
// with the node's shaped card; text, image and web-embed cards read what they keep between
// paints from the context's view store.
#include "views/canvas/canvas_node_renderer.h"

#include <QColor>
#include <QFont>

namespace zd {

class TextNodeRenderer final : public CanvasNodeRenderer {
public:
    void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
               double zoom) const override;
    QSizeF defaultSize() const override { return {140, 44}; }
    CanvasTextNodeEditor *createEditor(const CanvasNode &node, const CanvasContext &context, QWidget *parent) const override;
    QRectF editorRect(const CanvasNode &node, const QRectF &box) const override;
};

class NoteRefNodeRenderer final : public CanvasNodeRenderer {
public:
    void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
               double zoom) const override;
    QSizeF defaultSize() const override { return {220, 140}; }
    QSizeF minSize() const override { return {100, 40}; }
    // The title shown: the looked-up title, the stored title, the target id, or "Untitled".
    static QString titleFor(const CanvasNode &node, const CanvasContext &context);
    static QString untitled();
    static QString openHint();
    // What the body of an open note reference shows in a given height.
    enum class Body { nothing, compactTitle, header, headerAndPreview, headerAndHint };
    static Body bodyFor(double height, bool expanded, bool hasPreview);
};

class GroupNodeRenderer final : public CanvasNodeRenderer {
public:
    void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
               double zoom) const override;
    QSizeF defaultSize() const override { return {400, 300}; }
    QSizeF minSize() const override { return {120, 80}; }
};

class ImageNodeRenderer final : public CanvasNodeRenderer {
public:
    void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
               double zoom) const override;
    QSizeF defaultSize() const override { return {240, 180}; }
    QSizeF minSize() const override { return {80, 40}; }
    static bool isImage(const CanvasNode &node);
    // The label of a file: its label, else its resource id, else "file".
    static QString labelFor(const CanvasNode &node);
};

class WebEmbedNodeRenderer final : public CanvasNodeRenderer {
public:
    void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
               double zoom) const override;
    QSizeF defaultSize() const override { return {300, 180}; }
    QSizeF minSize() const override { return {180, 90}; }
    static QString titleFor(const CanvasNode &node);
    // The URL's host, or the URL text when it has none or does not parse.
    static QString displayHost(const CanvasNode &node);
    static QString loadingPreview();
    // How the open card uses W × H (f: base font size).
    struct Layout {
        bool compact = false;
        double strip = 0; // thumbnail strip height
        bool siteRow = false;
        int titleLines = 1;
        bool description = false;
    };
    static Layout layoutFor(double width, double height, double f, bool hasThumb, bool loading, bool hasDescription);
};

// Registers the five built-in renderers unless a "text" renderer is already in place.
void registerBuiltInCanvasRenderers();

// The card background of a node: its colour, else the paper's card background.
QColor canvasNodeFill(const CanvasNode &node, const QColor &paper);

} // namespace zd
