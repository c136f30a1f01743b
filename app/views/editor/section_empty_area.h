#pragma once
// The empty parts of a free board: a tap there focuses the section as a whole (no caret in it),
// a double tap makes a new empty card at that spot with the caret in it, and a secondary click
// opens the empty-area menu (a new card, a block inserted or pasted into a new card, and the
// section commands).
#include "views/editor/section_menu_action.h"

#include "folivane/input/content_tap_delegate.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace folivane {
class FolivaneView;
}

namespace zd {

class RichDocEditorState;
struct InsertMenuActions;
struct InsertMenuItem;

// An empty spot of a free board: the section and the spot in the board's storage units.
struct FreeSectionSpot {
    QString sectionId;
    QPointF point;
};

// The items of the insert menu a new card can take, in the insert menu's order.
const std::vector<InsertMenuItem> &sectionInsertItems();

class SectionEmptyArea {
public:
    struct Hooks {
        std::function<folivane::FolivaneView *()> view;
        std::function<bool()> sectionsEnabled;
        // The editor's keyboard focus: whether it has it, and asking for it.
        std::function<bool()> hasFocus;
        std::function<void()> ensureFocus;
        // The section focused as a whole (none: none is).
        std::function<void(const std::optional<QString> &sectionId)> focusSection;
        QWidget *menuContext = nullptr;
        std::function<QColor()> paper;
        std::function<const InsertMenuActions *()> insertActions;
        // The clipboard's plain text, and the editor's paste of the context menu.
        std::function<QString()> clipboardText;
        std::function<void()> paste;
        // Runs a section command chosen in the menu at a global position.
        std::function<void(const QString &sectionId, SectionMenuAction action, QPointF global)> runCommand;
        // A new card is about to take a pasted or inserted block.
        std::function<void(const QString &sectionId, const QString &cardId)> armSlot;
        std::function<bool()> mounted;
    };
    SectionEmptyArea(RichDocEditorState &state, Hooks hooks) : m_state(state), m_hooks(std::move(hooks)) {}
    SectionEmptyArea(const SectionEmptyArea &) = delete;
    SectionEmptyArea &operator=(const SectionEmptyArea &) = delete;

    // The empty spot of a free board under a document offset; none over a card, a grip or a
    // port, outside every board and while sections are off.
    std::optional<FreeSectionSpot> freeSectionEmptyAt(QPointF documentOffset) const;
    // The section header the layout has at the offset.
    std::optional<QString> sectionHeaderAt(QPointF documentOffset) const;
    bool handleTap(QPointF documentOffset);
    bool handleDoubleTap(QPointF documentOffset);
    // A new empty card at the board point (storage units) with the caret in it, as one undo
    // step; none unless the header is a free section with members.
    std::optional<QString> createSectionCardAt(const QString &headerId, QPointF point);
    // The empty-area menu of a free section at a global position.
    void showMenu(const QString &headerId, QPointF point, QPoint global);

private:
    void clearSelection();
    RichDocEditorState &m_state;
    Hooks m_hooks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Sees the editor's taps before its other tap delegates: those on an empty spot of a free
// board (or on a section header) stop there.
class SectionEmptyDoubleTap final : public folivane::ContentTapDelegate {
    Q_OBJECT
public:
    using Handler = std::function<bool(const folivane::DocumentTapDetails &)>;
    SectionEmptyDoubleTap(Handler onTapHandler, Handler onDoubleTapHandler)
        : m_tap(std::move(onTapHandler)), m_doubleTap(std::move(onDoubleTapHandler)) {}
    folivane::TapHandlingInstruction onTap(const folivane::DocumentTapDetails &details) override;
    folivane::TapHandlingInstruction onDoubleTap(const folivane::DocumentTapDetails &details) override;

private:
    Handler m_tap, m_doubleTap;
};

} // namespace zd
