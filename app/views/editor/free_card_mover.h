#pragma once
// Moving a free card by its grip, the band left of the card's top: the card follows the
// pointer at a live box and, when the pointer lets go, lands on the grid inside its region with
// room for its grip, and the host stores the new box. A press and release that hardly moved,
// a card whose centre was dragged out of its region, a lost release and Escape move nothing.
#include "core/editor/section_model.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QEvent;

namespace folivane {
class FolivaneView;
}

namespace zd {

// The grip band of a card, left of its top edge, in display units.
inline constexpr double kFreeGripBandWidth = 24;
// A press and release closer than this (global pixels) is a click, not a move.
inline constexpr double kFreeCardClickRadius = 4;
// How far below its region (storage units) a card's centre may go and still count as inside.
inline constexpr double kFreeCardBelowSlack = 80;

class FreeCardMover {
public:
    // Stores the card's new box (its x and y, and the width it is laid out with).
    using StoreBox = std::function<void(const QString &sectionId, const QString &cardId, const FreeCardBox &box)>;
    explicit FreeCardMover(StoreBox store) : m_store(std::move(store)) {}

    // Takes the pointer events of a move; true when the event was taken.
    bool handle(QEvent *event, folivane::FolivaneView &view);
    // Ends a running move with nothing moved.
    void cancel(folivane::FolivaneView &view);
    bool moving() const { return m_gesture.has_value(); }
    // The card whose grip band holds the document offset, with its section; none when none does.
    static std::optional<std::pair<QString, QString>> gripAt(const folivane::FolivaneView &view, QPointF documentOffset);

private:
    struct Gesture {
        QString section, card;
        FreeCardBox startBox{0, 0, 320};
        QPointF downStorage, downGlobal;
        QRectF regionStorage;
        bool outside = false;
        bool travelled = false;
    };
    std::optional<Gesture> m_gesture;
    StoreBox m_store;
};

} // namespace zd
