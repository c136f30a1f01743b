#pragma once
// The rich editor's context menu: a secondary click in the body (or one an embedded block
// hands over) opens a frosted panel at the pointer with the clipboard actions, the openers
// of the Format, Paragraph, Insert, AI and List Number submenus and the note's own actions.
// The menu and its submenu are two layers of the window's overlay above the editor; below
// the menu a barrier covers the whole overlay, so that a press outside only closes the menu.
// Disposing the editor removes both layers.
#include "views/context_menu/context_menu_geometry.h"
#include "views/context_menu/editor_menu_host.h"
#include "views/editor/editor_context_menu_port.h"
#include "core/clipboard/editor_colors.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace folivane {
class ListItemNode;
}

namespace zd {

class RichDocEditor;
class WysController;
struct FrostedMenuEntry;

// What is fixed when one menu opens: the rows, submenus and closers all read it.
struct ContextMenuState {
    bool hasSelection = false;
    std::shared_ptr<const folivane::ListItemNode> orderedListNode;
    bool canPaste = false;
    QColor surface;
    QColor ink;
    QColor enabledColour;
    QColor disabledColour;
    QColor hoverColour;
    bool showAi = false;
    bool canDelete = false;
    bool showReminder = false;
    ContextMenuOptionalRows rows;
    ContextMenuLimits limits;
    ContextMenuPlacement placement;
    std::vector<FrostedMenuEntry> subItemEntries;
};

// One row of the menus: an icon, a label and, for submenu openers, a chevron; a sub-item
// shows a check mark when selected. A tap on an enabled row runs its action.
struct ContextMenuRowSpec {
    enum class Kind { action, submenu, subItem };
    Kind kind = Kind::action;
    QString label;
    char32_t icon = 0;
    bool enabled = true;
    bool selected = false;
    std::optional<QColor> color;
    std::function<void()> onTap;
};

class EditorContextMenu : public QObject, public EditorContextMenuPort {
    Q_OBJECT
public:
    // Installs itself on the editor; `host` may be null (no note-level actions, no AI).
    EditorContextMenu(RichDocEditor &editor, EditorMenuHost *host);
    ~EditorContextMenu() override;
    EditorContextMenu(const EditorContextMenu &) = delete;
    EditorContextMenu &operator=(const EditorContextMenu &) = delete;

    void setHost(EditorMenuHost *host) { m_host = host; }
    // The recent and last-used colours the Format submenu reads and records: the editor's,
    // which its selection toolbar shares.
    EditorColorState &colorState() { return *m_colors; }

    // ---- EditorContextMenuPort
    void showEditorContextMenuForBlock(QPointF global) override;
    void editorDisposed() override;

    // Opens the menu at a global point at once (the caller has closed what overlaps).
    void showWysContextMenuAt(QPointF global);
    // A right click on an image or another whole block selects that block first.
    void maybeSelectAtomicNodeForContextMenu(QPointF global);
    void hideWysContextMenu();
    void closeSubmenu();
    void closeAllMenus();

    void showFormatSubmenu();
    void showParagraphSubmenu();
    void showInsertSubmenu();
    void showAiSubmenu();
    void showListNumberSubmenu(std::shared_ptr<const folivane::ListItemNode> item);
    // Asks for a numbered list's start value; an integer of 1 or more becomes its start.
    void showSetListStartNumberDialog(std::shared_ptr<const folivane::ListItemNode> item);

    // The open layers and their panels (null while closed).
    QWidget *menuEntry() const { return m_menuLayer.data(); }
    QWidget *submenuEntry() const { return m_submenuLayer.data(); }
    QWidget *menuPanel() const { return m_menuPanel.data(); }
    QWidget *submenuPanel() const { return m_submenuPanel.data(); }
    const ContextMenuState *openState() const { return m_open.get(); }
    bool selectionToolbarSuppressed() const;

    // Reads an integer as the start value field does: white space around it, an optional sign,
    // decimal digits or "0x" and hexadecimal digits; none for anything else.
    static std::optional<qint64> parseStartNumber(const QString &text);
    // The value the field gives to "OK" and Enter: an integer of 1 or more, else none.
    static std::optional<qint64> acceptedStartNumber(const QString &text);

protected:
    // The editor hidden (its note switched away, its tab left): the menu goes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mounted() const;
    WysController *controller() const;
    QWidget *overlay() const;
    bool probeClipboard() const;
    QFont rowFont() const;
    QFont titleFont() const;
    QWidget *buildRow(QWidget *parent, const ContextMenuRowSpec &spec);
    // A sub-item row, also measured for the submenu's width.
    QWidget *buildSubItem(QWidget *parent, ContextMenuRowSpec spec);
    QWidget *buildMainRows(QWidget *parent);
    // Puts a submenu beside the opener: `build` fills the column given.
    void showSubmenu(double itemTop, double requestedWidth, double estimatedHeight, const QString &title,
                     const std::function<void(QWidget *parent, QVBoxLayout *column)> &build);
    void scheduleCloseAll();
    QWidget *colorPanel(QWidget *parent, bool highlight, const std::optional<QString> &activeHex);
    QWidget *fontSizeRow(QWidget *parent, std::optional<double> activeSize);

    QPointer<RichDocEditor> m_editor;
    EditorMenuHost *m_host = nullptr;
    EditorColorState *m_colors = nullptr;
    std::unique_ptr<ContextMenuState> m_open;
    QPointer<QWidget> m_menuLayer;
    QPointer<QWidget> m_submenuLayer;
    QPointer<QWidget> m_menuPanel;
    QPointer<QWidget> m_submenuPanel;
    bool m_disposed = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
