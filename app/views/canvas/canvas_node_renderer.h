#pragma once
// How node types are drawn: the record handed to every renderer for one paint, the renderer
// contract, the program-wide registry of renderers by node type, and the fallback renderer
// for types without one. The canvas paints every visible node into its own widget through
// these; a card being edited gets its editor from the renderer on top.
#include "core/canvas/canvas_data.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace zd {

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
};

// A light grey box saying that this build cannot show the node's type.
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
