#pragma once
// Moving a free card by its grip, the band left of the card's top, and changing its width by the
// handle along its right edge: the card follows the pointer at a live box and, when the pointer
// lets go, lands on the grid inside its region with room for its grip (a new width stops short
// of the grips of cards to its right), and the host stores the new box. A press and release that hardly moved,
// a lost release and Escape move nothing. A card whose centre was dragged out of its region moves
// nothing on the board: its hand-off, when given, carries it into the flow instead.
#include "core/editor/free_layout_edges.h"
#include "core/editor/section_model.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QEvent;

namespace folivane {
class FolivaneView;
}

namespace zd {

class EditorHoverCursorController;

// The grip band of a card, left of its top edge, in display units.
inline constexpr double kFreeGripBandWidth = 24;
// A press and release closer than this (global pixels) is a click, not a move.
inline constexpr double kFreeCardClickRadius = 4;
// How near (display pixels) a press must come to a port, the middle of a side of a hovered card
// or of the card holding the caret, to draw a connector from it.
inline constexpr double kFreePortHitRadius = 12;
// The width handle along a card's right edge, in display units.
inline constexpr double kFreeResizeStripWidth = 6;
// How far below its region (storage units) a card's centre may go and still count as inside.
inline constexpr double kFreeCardBelowSlack = 80;

// Where a card whose centre was dragged off its board goes: the block drag takes it into the flow.
class FreeCardHandOff {
public:
    virtual ~FreeCardHandOff() = default;
    // The card is off its board at a global position, held `grabOffset` (storage units) from
    // its corner; none: it came back on the board, or its move ended without a drop.
    virtual void onCardDragOutside(const QString &sectionId, const QString &cardId, std::optional<QPointF> globalPosition,
                                    QPointF grabOffset) = 0;
    // Let go off its board.
    virtual void onCardDropOutside() = 0;
};

class FreeCardMover {
public:
    // Stores the card's new box (its x and y, and the width it is laid out with).
    using StoreBox = std::function<void(const QString &sectionId, const QString &cardId, const FreeCardBox &box)>;
    // Stores the card's new width.
    using StoreWidth = std::function<void(const QString &sectionId, const QString &cardId, double w)>;
    // Stores a connector drawn from one card to another.
    using Connect = std::function<void(const QString &sectionId, const QString &fromCardId, const QString &toCardId)>;
    // `cursor`, when given, shows the open hand over grips, the resize arrows over width handles
    // and holds the closed hand (or the arrows) while a card is moved (or resized).
    FreeCardMover(StoreBox store, StoreWidth storeWidth, Connect connect, EditorHoverCursorController *cursor = nullptr)
        : m_store(std::move(store)), m_storeWidth(std::move(storeWidth)), m_connect(std::move(connect)), m_cursor(cursor),
          m_cursorLife(cursorLife(cursor)) {}
    ~FreeCardMover();
    FreeCardMover(const FreeCardMover &) = delete;
    FreeCardMover &operator=(const FreeCardMover &) = delete;

    // A click on a card's grip (a press and release that hardly moved), with the global point
    // of the press.
    using GripClick = std::function<void(const QString &sectionId, const QString &cardId, QPoint globalPress)>;
    void setOnGripClick(GripClick onClick) { m_onGripClick = std::move(onClick); }
    // Takes the pointer events of a move; true when the event was taken.
    bool handle(QEvent *event, folivane::FolivaneView &view);
    // Ends a running move with nothing moved.
    void cancel(folivane::FolivaneView &view);
    bool moving() const { return m_gesture.has_value(); }
    // Without a hand-off a card let go off its board moves nothing.
    void setHandOff(FreeCardHandOff *handOff) { m_handOff = handOff; }
    // The card whose grip band holds the document offset, with its section; none when none does.
    static std::optional<std::pair<QString, QString>> gripAt(const folivane::FolivaneView &view, QPointF documentOffset);
    struct Port {
        QString section, card;
        ConnectionSide side = ConnectionSide::top;
    };
    // The port within reach of the document offset (of the hovered card or the caret's card).
    static std::optional<Port> portAt(const folivane::FolivaneView &view, QPointF documentOffset);
    // The card a connector drawn from `fromCard` and let go at the offset ends on, with its side.
    static std::optional<std::pair<QString, ConnectorSnap>> connectTargetAt(const folivane::FolivaneView &view, const QString &section,
                                                                           const QString &fromCard, QPointF documentOffset);
    // The card whose width handle holds the document offset, with its section.
    static std::optional<std::pair<QString, QString>> resizeHandleAt(const folivane::FolivaneView &view, QPointF documentOffset);

private:
    struct Gesture {
        QString section, card;
        FreeCardBox startBox{0, 0, 320};
        QPointF downStorage, downGlobal;
        QRectF regionStorage;
        bool outside = false;
        bool travelled = false;
        bool resizing = false;
        // Drawing a connector from the card's port on this side.
        std::optional<ConnectionSide> connectFrom;
        // The stored width before a resize (none: the card has no box of its own).
        std::optional<double> storedWidth;
        std::optional<QPointF> storedPlace;
        // The card is off its board and the hand-off follows it.
        bool handedOff = false;
    };
    std::optional<Gesture> m_gesture;
    StoreBox m_store;
    StoreWidth m_storeWidth;
    Connect m_connect;
    FreeCardHandOff *m_handOff = nullptr;
    GripClick m_onGripClick;
    EditorHoverCursorController *m_cursor = nullptr;
    // Expires with the controller (which may go before this mover).
    std::weak_ptr<const bool> m_cursorLife;
    static std::weak_ptr<const bool> cursorLife(EditorHoverCursorController *cursor);
    EditorHoverCursorController *liveCursor() const;
    // The hover cursor this mover set, if any.
    std::optional<Qt::CursorShape> m_hoverShape;
    void showHover(std::optional<Qt::CursorShape> shape);
};

} // namespace zd
