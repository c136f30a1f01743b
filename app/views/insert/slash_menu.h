#pragma once
// The slash menu of the rich editor: "/" typed as the first character of a paragraph opens the
// insert list under (or over) the caret, filtered by the word typed after it. The arrow keys
// move the highlight with wrap-around, Enter or Tab inserts the highlighted item, a click
// inserts the clicked one, Escape or Space closes the menu. A choice removes the typed
// "/query" from the paragraph, closes the menu and runs the item's action after the next
// frame, with the caret at the start of what is left of the paragraph.
#include "core/insert/insert_menu.h"

#include "folivane/input/keyboard_action.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace folivane {
class FolivaneView;
class MutableDocumentComposer;
} // namespace folivane

namespace zd {

class FrostedPanel;
class InsertMenuOverlayList;
class RichDocEditorState;

// Where the menu goes, in the coordinates of the overlay it is shown in.
struct SlashMenuPlacement {
    double left = 0;
    double top = 0;
    bool below = true;
};
// `caret` is the caret's rectangle in overlay coordinates; `windowHeight` and `overlayWidth`
// those of the overlay; `itemCount` the number of filtered items.
SlashMenuPlacement slashMenuPlacement(const QRectF &caret, double windowHeight, double overlayWidth, int itemCount);

class SlashMenu {
public:
    static constexpr double kWidth = 248;
    static constexpr double kMaxHeight = 340;

    SlashMenu(RichDocEditorState &state, QWidget *editor, std::function<folivane::FolivaneView *()> view);
    ~SlashMenu();
    SlashMenu(const SlashMenu &) = delete;
    SlashMenu &operator=(const SlashMenu &) = delete;

    // The actions the pane configured the editor with.
    std::function<const InsertMenuActions *()> actions;
    std::function<QString()> paperColorHex;

    // Listens to the current composer's selection (call again after a new document or view).
    void attach();
    void detach();

    // ---- the slash state
    bool isOpen() const { return m_slashOverlayEntry != nullptr; }
    const std::optional<QString> &slashQuery() const { return m_slashQuery; }
    const std::optional<QString> &slashNodeId() const { return m_slashNodeId; }
    int slashSelectedIndex() const { return m_slashSelectedIndex; }
    // The shown list (null while closed).
    InsertMenuOverlayList *overlayList() const { return m_list; }
    QWidget *overlayEntry() const;

    void checkForSlashCommandTrigger();
    void showSlashMenuOverlay();
    void removeSlashOverlayEntry();
    void hideWysInsertMenu();
    void applySlashSelection(const QString &id);
    folivane::ExecutionInstruction slashKeyboardAction(const folivane::FolivaneContext &context,
                                                       const folivane::KeyEvent &event);

private:
    std::optional<QRectF> caretRectInOverlay(QWidget *overlay) const;
    // While the menu shows, a press anywhere but on it closes it (the press goes on).
    void watchPressesOutside(bool on);
    std::unique_ptr<QObject> m_outsidePresses;

    RichDocEditorState &m_state;
    QPointer<QWidget> m_editor;
    std::function<folivane::FolivaneView *()> m_view;
    QPointer<QWidget> m_slashOverlayEntry;
    InsertMenuOverlayList *m_list = nullptr;
    std::optional<QString> m_slashQuery;
    std::optional<QString> m_slashNodeId;
    int m_slashSelectedIndex = 0;
    folivane::MutableDocumentComposer *m_listenedComposer = nullptr;
    int m_selectionListener = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
