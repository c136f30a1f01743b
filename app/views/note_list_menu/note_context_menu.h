#pragma once
// The library's note menus: the single-note menu, the multi-selection menu and their
// grouped "More..." submenus. Every entry carries an action id; one dispatcher turns the
// chosen id into a call of the matching member of NoteMenuCallbacks, which the home page
// builds once. A member left empty is an action this build cannot run: its entry is not
// shown, and choosing its id does nothing.
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"

#include <QCoro/QCoroTask>
#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zd {

class NoteEntry;
using NoteList = QList<std::shared_ptr<NoteEntry>>;

struct NoteMenuCallbacks {
    using NoteAction = std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)>;
    using ListAction = std::function<QCoro::Task<void>(NoteList)>;
    using PlainAction = std::function<QCoro::Task<void>()>;

    NoteAction onOpenInNewWindow;
    // Takes the notes of every child window back into the main window.
    PlainAction onMergeAllWindows;
    NoteAction onTogglePin;
    NoteAction onToggleHidden;
    NoteAction onRename;
    NoteAction onManageNoteTags;
    NoteAction onDelete;
    NoteAction onSetCreatedAt;
    NoteAction onExport;
    NoteAction onSetNotePassword;
    NoteAction onClearNotePassword;
    ListAction onBatchPin;
    ListAction onBatchHide;
    ListAction onBatchTags;
    ListAction onBatchDelete;
    ListAction onBatchExport;
    PlainAction onNewNote;
    PlainAction onSelectAll;
    PlainAction onRefresh;
    NoteAction onDuplicate;
    NoteAction onCopyLink;
    NoteAction onReveal;
    NoteAction onMoveToVault;
    NoteAction onCopyToVault;
    NoteAction onProperties;
    NoteAction onHistory;
    NoteAction onSetReminder;
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> onEditTags;
    NoteAction onToggleStatusBarPin;
    // Called, not awaited.
    std::function<void(std::shared_ptr<NoteEntry>)> onSelect;
    ListAction onBatchMove;
    ListAction onBatchCopy;
    NoteAction onSendToDevice;
    ListAction onBatchSendToDevice;
    PlainAction onOpenTagCenter;
    PlainAction onImportDocuments;
    PlainAction onImportChatExport;
    PlainAction onImportNotesExport;

    // Whether the action id has a callback to run (ids of no menu entry: false).
    bool handles(const QString &actionId) const;
};

// One entry of a "More..." submenu before it becomes a menu entry.
struct MoreMenuItem {
    QString id;
    QString label;
    char32_t icon = 0;
    QString group;
    bool enabled = true;
    std::optional<QString> shortcutHint;
};

// The colours a menu is drawn in.
struct NoteMenuColors {
    ColorScheme scheme;
    QColor surface;
    QColor onSurface;
};

namespace NoteMenuItems {
// The shortcut chip of a global command in the macOS form (the symbols of Control,
// Option, Shift and Command in that order, then the key): none when no command of that id
// is bound, or it has no shortcut.
std::optional<QString> shortcutHintFor(const QString &commandId);
// Binds (an empty sequence: unbinds) the shortcut of a global command the menus name.
void setCommandShortcut(const QString &commandId, const QKeySequence &shortcut);
QString macShortcutText(const QKeySequence &shortcut);
// `hasReminder`: the note has a reminder (the entry reads "Edit reminder" in orange).
std::vector<FrostedMenuEntry> buildSingleSelect(const NoteEntry &note, const NoteMenuColors &colors,
                                                bool showOpenInNewWindow, bool hasReminder = false);
QList<MoreMenuItem> buildSingleSelectMore(const NoteEntry &note, bool pinnedToStatusBar, bool showStatusBarPin);
std::vector<FrostedMenuEntry> buildMultiSelect(const NoteList &notes, int count, const NoteMenuColors &colors);
QList<MoreMenuItem> buildMultiSelectMore(int count);
// The submenu's entries: a separator (not before the first) and a header wherever the group
// changes, then the item.
std::vector<FrostedMenuEntry> moreMenuEntries(const QList<MoreMenuItem> &items);
// The label of a counted entry: "Export... (3)"; the Chinese send label takes full-width
// parentheses without a space.
QString counted(const QString &label, int count, bool fullWidth = false);
} // namespace NoteMenuItems

namespace NoteContextMenu {
// Leaves out the entries whose action no callback runs ("more", "cancel_selection" and the
// headers stay), and the separators that would then stand first, last or twice in a row
// where the full menu has one.
std::vector<FrostedMenuEntry> available(std::vector<FrostedMenuEntry> entries, const NoteMenuCallbacks &callbacks);
QList<MoreMenuItem> available(const QList<MoreMenuItem> &items, const NoteMenuCallbacks &callbacks);

// `stillShown` answers whether the page that opened the menu is still on screen (the
// submenu does not open otherwise). Both complete once the chosen action has finished.
QCoro::Task<void> showSingleSelect(const NoteMenuCallbacks &callbacks, QWidget *context, const NoteMenuColors &colors,
                                   bool showOpenInNewWindow, bool pinnedToStatusBar, std::shared_ptr<NoteEntry> note,
                                   QPoint position, bool showStatusBarPin, bool hasReminder,
                                   std::function<bool()> stillShown);
QCoro::Task<void> showMultiSelect(const NoteMenuCallbacks &callbacks, QWidget *context, const NoteMenuColors &colors, QPoint position,
                                  NoteList notes, std::function<bool()> stillShown);
QCoro::Task<std::optional<QString>> showMoreMenu(QWidget *context, const NoteMenuColors &colors, QList<MoreMenuItem> items,
                                                 QPoint position);
// Runs the callback of the id: ids of one note need a note, ids of a list a list; an id
// without a callback, or unknown, does nothing.
QCoro::Task<void> handleAction(QString id, std::shared_ptr<NoteEntry> note, const std::optional<NoteList> &notes,
                               const NoteMenuCallbacks &callbacks);
} // namespace NoteContextMenu

} // namespace zd
