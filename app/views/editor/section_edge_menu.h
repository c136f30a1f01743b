#pragma once
// The connectors of a free board under the pointer, and the menu a tap on one opens: its
// label, reference mark, colour, arrow direction, line style, line width and dashes, and
// deleting it. A tap is a press and release that hardly moved on a drawn connector line (or
// its label), away from every card.
#include "core/canvas/canvas_data.h"
#include "ui/common/frosted_menu.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QEvent;
class QPainter;

namespace folivane {
class FolivaneView;
}

namespace zd {

class RichDocEditor;

// How near (display pixels) a press must come to a connector's line to take it.
inline constexpr double kSectionEdgeHitTolerance = 6;

struct SectionEdgeHit {
    QString section, edge;
    // The connector's label as drawn, in document coordinates; none without a label.
    std::optional<QRectF> labelRect;
};

// The connector drawn at the document offset, as the board paints it; none over a card.
std::optional<SectionEdgeHit> sectionEdgeAt(const folivane::FolivaneView &view, QPointF documentOffset);

// Paints the connector of the section over the viewport as the board paints a selected one;
// false when the board does not show it.
bool paintSelectedSectionEdge(const folivane::FolivaneView &view, QPainter &painter, const QString &sectionId,
                              const QString &edgeId);

// Takes the press and release of a tap on a connector and reports the tap.
class SectionEdgeTaps {
public:
    // The connector, the global point of the press and its label in global coordinates.
    using OnTap = std::function<void(const QString &sectionId, const QString &edgeId, QPoint global, std::optional<QRect> labelRect)>;
    explicit SectionEdgeTaps(OnTap onTap) : m_onTap(std::move(onTap)) {}
    // True when the event was taken.
    bool handle(QEvent *event, folivane::FolivaneView &view);

private:
    OnTap m_onTap;
    struct Press {
        SectionEdgeHit hit;
        QPointF global;
    };
    std::optional<Press> m_press;
};

// The menu's entries for the connector; `linked` is its reference mark.
std::vector<FrostedMenuEntry> sectionEdgeMenuEntries(const CanvasEdge &edge, bool linked);
// Opens the connector's menu at the global point and applies the choice (a label asked for in
// the editor's inline prompt, at the label when it has one).
QCoro::Task<void> showSectionEdgeMenu(QPointer<RichDocEditor> editor, QString sectionId, QString edgeId, QPoint globalPoint,
                                      std::optional<QRect> labelRect);

} // namespace zd
