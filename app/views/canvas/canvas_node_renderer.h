#pragma once
// How node types are drawn: the record handed to every renderer for one paint, the renderer
// contract, the program-wide registry of renderers by node type, and the fallback renderer
// for types without one. The canvas paints every visible node into its own widget through
// these; a card being edited gets its editor from the renderer on top.
#include "core/canvas/canvas_data.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace zd {

class CanvasNodeViewStore;
class CanvasTextNodeEditor;

struct CanvasContext {
    QSet<QString> selectedIds;
    std::optional<QString> editingNodeId;
    std::optional<QString> hoveredNodeId;
    std::optional<QString> dropTargetId;
    std::optional<QString> fontFamily;
    double baseFontSize = 13;
    QColor paperColor = Qt::white;
    std::function<void(const QString &nodeId, const QString &text)> onTextChanged;
    QSet<QString> expandedIds;
    std::function<std::optional<QString>(const QString &noteId)> notePreviewLookup;
    std::function<std::optional<QString>(const QString &noteId)> noteTitleLookup;
    std::function<QCoro::Task<std::optional<QByteArray>>(QString resourceId)> loadResource;
    // What the node views keep between paints of this canvas (pictures, fitted texts); may be
    // null, then pictures are not loaded.
    CanvasNodeViewStore *views = nullptr;

    bool isSelected(const QString &id) const { return selectedIds.contains(id); }
    bool isEditing(const QString &id) const { return editingNodeId && *editingNodeId == id; }
    bool isHovered(const QString &id) const { return hoveredNodeId && *hoveredNodeId == id; }
    bool isDropTarget(const QString &id) const { return dropTargetId && *dropTargetId == id; }
};

class CanvasNodeRenderer {
public:
    virtual ~CanvasNodeRenderer() = default;
    // Draws the node into `box` (view pixels: its drawn bounds times the zoom).
    virtual void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
                       double zoom) const = 0;
    virtual QSizeF defaultSize() const { return {200, 120}; }
    virtual QSizeF minSize() const { return {60, 40}; }
    // The text editor shown over the node while it is edited, or null for types that are not
    // edited in place; `editorRect` is where it goes within the drawn box.
    virtual CanvasTextNodeEditor *createEditor(const CanvasNode &, const CanvasContext &, QWidget *) const {
        return nullptr;
    }
    virtual QRectF editorRect(const CanvasNode &, const QRectF &box) const { return box; }
};

// A light grey box saying that this build cannot show the node's type; the node keeps its
// stored fields.
class UnknownNodeRenderer final : public CanvasNodeRenderer {
public:
    void paint(QPainter &painter, const CanvasNode &node, const QRectF &box, const CanvasContext &context,
               double zoom) const override;
    static QString text();
};

class CanvasNodeRendererRegistry {
public:
    static CanvasNodeRendererRegistry &instance();

    void registerRenderer(const QString &type, std::shared_ptr<const CanvasNodeRenderer> renderer);
    // A renderer for "text" is in place.
    bool hasRenderer() const { return m_renderers.contains(QStringLiteral("text")); }
    // The renderer of the type, or the fallback.
    const CanvasNodeRenderer &get(const QString &type) const;
    const CanvasNodeRenderer &fallback() const { return m_fallback; }
    // Forgets every registration (tests).
    void clearForTesting() { m_renderers.clear(); }

private:
    QHash<QString, std::shared_ptr<const CanvasNodeRenderer>> m_renderers;
    UnknownNodeRenderer m_fallback;
};

} // namespace zd
