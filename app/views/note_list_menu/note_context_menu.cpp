/*
 * Builds the note context menus, shows them and turns the chosen id into a callback. String ids
 * tie the parts together: the builders put them into entries, handles() tells whether a callback
 * is set for one, available() drops entries without one, and handleAction() runs the match.
 * showSingleSelect() and showMultiSelect() await a first menu and, on the id "more", a second one
 * with grouped items through showMoreMenu(). An action run by handleAction() therefore needs its
 * id in a builder, in the handles() table and in a branch there.
 */
#include "views/note_list_menu/note_context_menu.h"

#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/status_color.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

// The id serves twice: as the value the menu hands back when the entry is chosen, and as the tail
// of the semantics identifier, so "pin" becomes "noteMenu_pin". Two callers replace that
// identifier afterwards with a fixed one.
FrostedMenuEntry entry(const QString &id, const QString &label, char32_t icon) {
    FrostedMenuEntry e = FrostedMenuEntry::item(label, id);
    e.icon = icon;
    e.semanticsIdentifier = QStringLiteral("noteMenu_") + id;
    return e;
}

// Written as #AARRGGBB, so the leading FF is full opacity.
const QString kOrange = QStringLiteral("#FFFF9800");

} // namespace

// The table is built once and holds no callbacks itself: each row is a test applied to the object
// handles() is called on. An id without a row gives false, the same as an unset callback. The pin
// and unpin ids share onBatchPin, and the hide and unhide ids share onBatchHide, so each pair is
// available or missing together.
bool NoteMenuCallbacks::handles(const QString &id) const {
    static const QHash<QString, std::function<bool(const NoteMenuCallbacks &)>> table = {
        {QStringLiteral("open_in_new_window"), [](const NoteMenuCallbacks &c) { return bool(c.onOpenInNewWindow); }},
        {QStringLiteral("merge_all_windows"), [](const NoteMenuCallbacks &c) { return bool(c.onMergeAllWindows); }},
        {QStringLiteral("select"), [](const NoteMenuCallbacks &c) { return bool(c.onSelect); }},
        {QStringLiteral("pin"), [](const NoteMenuCallbacks &c) { return bool(c.onTogglePin); }},
        {QStringLiteral("toggle_hidden"), [](const NoteMenuCallbacks &c) { return bool(c.onToggleHidden); }},
        {QStringLiteral("rename"), [](const NoteMenuCallbacks &c) { return bool(c.onRename); }},
        {QStringLiteral("edit_tags"), [](const NoteMenuCallbacks &c) { return bool(c.onEditTags); }},
        {QStringLiteral("delete"), [](const NoteMenuCallbacks &c) { return bool(c.onDelete); }},
        {QStringLiteral("export"), [](const NoteMenuCallbacks &c) { return bool(c.onExport); }},
        {QStringLiteral("set_np"), [](const NoteMenuCallbacks &c) { return bool(c.onSetNotePassword); }},
        {QStringLiteral("clear_np"), [](const NoteMenuCallbacks &c) { return bool(c.onClearNotePassword); }},
        {QStringLiteral("reveal"), [](const NoteMenuCallbacks &c) { return bool(c.onReveal); }},
        {QStringLiteral("move_to_vault"), [](const NoteMenuCallbacks &c) { return bool(c.onMoveToVault); }},
        {QStringLiteral("copy_to_vault"), [](const NoteMenuCallbacks &c) { return bool(c.onCopyToVault); }},
        {QStringLiteral("copy_link"), [](const NoteMenuCallbacks &c) { return bool(c.onCopyLink); }},
        {QStringLiteral("send_to_device"), [](const NoteMenuCallbacks &c) { return bool(c.onSendToDevice); }},
        {QStringLiteral("duplicate"), [](const NoteMenuCallbacks &c) { return bool(c.onDuplicate); }},
        {QStringLiteral("set_created_at"), [](const NoteMenuCallbacks &c) { return bool(c.onSetCreatedAt); }},
        {QStringLiteral("set_reminder"), [](const NoteMenuCallbacks &c) { return bool(c.onSetReminder); }},
        {QStringLiteral("pin_status_bar"), [](const NoteMenuCallbacks &c) { return bool(c.onToggleStatusBarPin); }},
        {QStringLiteral("properties"), [](const NoteMenuCallbacks &c) { return bool(c.onProperties); }},
        {QStringLiteral("history"), [](const NoteMenuCallbacks &c) { return bool(c.onHistory); }},
        {QStringLiteral("batch_pin_all"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchPin); }},
        {QStringLiteral("batch_unpin_all"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchPin); }},
        {QStringLiteral("batch_hide_all"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchHide); }},
        {QStringLiteral("batch_unhide_all"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchHide); }},
        {QStringLiteral("batch_tags"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchTags); }},
        {QStringLiteral("batch_delete"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchDelete); }},
        {QStringLiteral("batch_export"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchExport); }},
        {QStringLiteral("batch_send_to_device"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchSendToDevice); }},
        {QStringLiteral("batch_move"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchMove); }},
        {QStringLiteral("batch_copy"), [](const NoteMenuCallbacks &c) { return bool(c.onBatchCopy); }},
        {QStringLiteral("import_documents"), [](const NoteMenuCallbacks &c) { return bool(c.onImportDocuments); }},
        {QStringLiteral("import_chat_export"), [](const NoteMenuCallbacks &c) { return bool(c.onImportChatExport); }},
        {QStringLiteral("import_notes_export"), [](const NoteMenuCallbacks &c) { return bool(c.onImportNotesExport); }},
    };
    const auto it = table.constFind(id);
    return it != table.constEnd() && (*it)(*this);
}

namespace NoteMenuItems {

namespace {
// A function-local static is created on first use, so registering a shortcut during start-up does
// not depend on the order in which static objects are initialised. setCommandShortcut() writes
// this map and shortcutHintFor() reads it.
QHash<QString, QKeySequence> &commandShortcuts() {
    static QHash<QString, QKeySequence> shortcuts;
    return shortcuts;
}
} // namespace

// An empty sequence removes the entry, so a command whose shortcut was cleared gives no hint, as
// if it had never been registered.
void setCommandShortcut(const QString &commandId, const QKeySequence &shortcut) {
    if (shortcut.isEmpty())
        commandShortcuts().remove(commandId);
    else
        commandShortcuts().insert(commandId, shortcut);
}

// Puts the modifier signs in the fixed order Control, Option, Shift, Command, whatever order the
// shortcut was written in, and then the key. Qt's Ctrl+Shift+C comes out as the Shift sign, the
// Command sign and C.
QString macShortcutText(const QKeySequence &shortcut) {
    if (shortcut.isEmpty())
        return {};
    // Only the first key combination is rendered; a sequence of several chords shows just its
    // start. The empty check above has to come first, because there is no element 0 to read
    // otherwise.
    const QKeyCombination combo = shortcut[0];
    const Qt::KeyboardModifiers m = combo.keyboardModifiers();
    QString out;
    // Qt's Control is the Command key of the macOS form, its Meta the Control key.
    if (m & Qt::MetaModifier)
        out += QStringLiteral("\u2303");
    if (m & Qt::AltModifier)
        out += QStringLiteral("\u2325");
    if (m & Qt::ShiftModifier)
        out += QStringLiteral("\u21E7");
    if (m & Qt::ControlModifier)
        out += QStringLiteral("\u2318");
    // The key is wrapped without its modifiers, since they are already in the text; converting the
    // whole combination would name them a second time. PortableText keeps the key name independent
    // of platform and language.
    return out + QKeySequence(combo.key()).toString(QKeySequence::PortableText);
}

std::optional<QString> shortcutHintFor(const QString &commandId) {
    const auto it = commandShortcuts().constFind(commandId);
    if (it == commandShortcuts().constEnd() || it->isEmpty())
        return std::nullopt;
    return macShortcutText(*it);
}

// With "Export" and 3 this gives "Export (3)". The full-width form uses the brackets U+FF08 and
// U+FF09 and puts no space before them.
QString counted(const QString &label, int count, bool fullWidth) {
    if (fullWidth)
        return label + QStringLiteral("\uFF08") + QString::number(count) + QStringLiteral("\uFF09");
    return label + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

// Lists the entries without asking which callbacks exist; showSingleSelect() passes the result
// through available(), which prunes it. The flags decide only what the note's state or the caller
// rules out.
std::vector<FrostedMenuEntry> buildSingleSelect(const NoteEntry &note, const NoteMenuColors &colors,
                                                bool showOpenInNewWindow, bool hasReminder) {
    std::vector<FrostedMenuEntry> out;
    // Both window entries and their separator depend on the one flag, so without it the menu
    // starts at "select".
    if (showOpenInNewWindow) {
        out.push_back(entry(QStringLiteral("open_in_new_window"),
                            S::current().note_menu_open_in_new_window(),
                            0xE89E));
        out.push_back(entry(QStringLiteral("merge_all_windows"),
                            S::current().note_menu_merge_all_windows_here(),
                            0xF1B7));
        out.push_back(FrostedMenuEntry::separator());
    }
    out.push_back(entry(QStringLiteral("select"), S::current().note_menu_select(), 0xE6B1));
    out.push_back(FrostedMenuEntry::separator());
    // The label names what a click will do, while the fill shows the present state: a pinned note
    // reads "unpin" with a filled icon.
    const bool pinned = note.meta().pinned;
    FrostedMenuEntry pin = entry(QStringLiteral("pin"),
                                 pinned ? S::current().note_menu_unpin()
                                        : S::current().note_menu_pin(),
                                 0xF10D);
    pin.iconFill = pinned ? 1 : 0;
    out.push_back(pin);
    FrostedMenuEntry rename = entry(QStringLiteral("rename"), S::current().note_menu_rename(), 0xE9A2);
    // The hint is looked up by command id, not by menu id. It stays empty when no shortcut is
    // registered for that command.
    rename.shortcut = shortcutHintFor(QStringLiteral("list.rename"));
    out.push_back(rename);
    FrostedMenuEntry tags = entry(QStringLiteral("edit_tags"), S::current().note_menu_edit_tags(), 0xE893);
    tags.semanticsIdentifier = QStringLiteral("noteMenuTags");
    out.push_back(tags);
    out.push_back(FrostedMenuEntry::separator());
    FrostedMenuEntry remind = entry(QStringLiteral("set_reminder"),
                                    hasReminder ? S::current().note_menu_edit_reminder()
                                                : S::current().note_menu_remind_me(),
                                    hasReminder ? 0xE858 : 0xE855);
    // An existing reminder changes the label and icon above and adds the colour here, but the id
    // stays the same, so both states reach onSetReminder.
    if (hasReminder) {
        remind.color = QColor(kOrange);
        remind.iconColor = QColor(kOrange);
    }
    out.push_back(remind);
    FrostedMenuEntry link = entry(QStringLiteral("copy_link"),
                                  S::current().note_menu_copy_internal_link(), 0xE250);
    link.shortcut = shortcutHintFor(QStringLiteral("list.copyLink"));
    out.push_back(link);
    out.push_back(entry(QStringLiteral("send_to_device"), S::current().note_menu_send_to_device(),
                        0xF2D2));
    out.push_back(FrostedMenuEntry::separator());
    // No callback belongs to "more", so handles() is false for it; keeps() lets it through by
    // name, and showSingleSelect() answers it by opening the second menu.
    out.push_back(entry(QStringLiteral("more"), S::current().note_menu_more(), 0xE5D3));
    // The two separators in a row survive available(), because "more" just before them is kept and
    // resets its dropped flag. If "delete" is left out, both are trailing and are removed.
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(FrostedMenuEntry::separator());
    FrostedMenuEntry trash = entry(QStringLiteral("delete"),
                                   S::current().note_menu_move_to_trash(), 0xE92E);
    // The colour is computed from the scheme and the surface the menu is drawn on, so it follows
    // the theme where a constant would not.
    const QColor danger = StatusColor::danger(colors.scheme, colors.surface, 3.0);
    trash.color = danger;
    trash.iconColor = danger;
    out.push_back(trash);
    return out;
}

// Items of one group must stay next to each other: moreMenuEntries() starts a new header whenever
// the group changes, so an organize item placed among the system ones would produce a second
// organize header.
QList<MoreMenuItem> buildSingleSelectMore(const NoteEntry &note, bool pinnedToStatusBar, bool showStatusBarPin) {
    const QString exportGroup = S::current().note_menu_export();
    const QString organize = S::current().note_menu_organize();
    const QString system = S::current().note_menu_system();
    QList<MoreMenuItem> items;
    // Ids go through fromLatin1(), so they must stay plain ASCII to match the keys used by
    // handles() and handleAction().
    const auto add = [&](const char *id, QString label, char32_t icon, const QString &group,
                         std::optional<QString> hint = std::nullopt) {
        items.append(MoreMenuItem{QString::fromLatin1(id), std::move(label), icon, group, true, std::move(hint)});
    };
    add("export", S::current().note_menu_export_counted(), 0xF090, exportGroup);
    add("import_documents", S::current().note_menu_import_documents(), 0xF09B,
        exportGroup);
    add("import_chat_export", S::current().note_menu_import_ai_chats(),
        0xF18B, exportGroup);
    add("import_notes_export",
        S::current().note_menu_import_from_notes_apps(),
        0xE168, exportGroup);
    const bool hidden = note.meta().hidden;
    add("toggle_hidden",
        hidden ? S::current().note_menu_unhide() : S::current().note_menu_hide(),
        hidden ? 0xE8F4 : 0xE8F5, organize);
    if (showStatusBarPin)
        add("pin_status_bar",
            pinnedToStatusBar ? S::current().note_menu_unpin_from_notification_bar()
                              : S::current().note_menu_pin_to_notification_bar(),
            pinnedToStatusBar ? 0xE7F6 : 0xE7F7, organize);
    // At most one of the two ids is offered: an encrypted note with hasNp set gets "clear_np", one
    // without it gets "set_np", and a note that is not encrypted gets neither.
    if (note.meta().enc) {
        if (note.meta().hasNp)
            add("clear_np", S::current().note_menu_unlock_note(), 0xE898, organize);
        else
            add("set_np", S::current().note_menu_lock_note(), 0xE899, organize);
    }
    add("move_to_vault", S::current().note_menu_move_to_another_vault(),
        0xE9A1, organize);
    add("copy_to_vault", S::current().note_menu_copy_to_another_vault(),
        0xE173, organize);
    add("duplicate", S::current().note_menu_duplicate_note(), 0xE14D, organize,
        shortcutHintFor(QStringLiteral("list.duplicate")));
    add("set_created_at", S::current().note_menu_set_created_time(),
        0xE935, organize);
    add("reveal", S::current().note_menu_reveal_in_explorer(), 0xE2C8,
        system);
    add("history", S::current().note_menu_note_history(), 0xE8B3, system);
    add("properties", S::current().note_menu_properties(), 0xE88E, system);
    return items;
}

// The flags are read from the notes while the labels print count, so the caller has to pass a
// count that fits the list, as showMultiSelect() does.
std::vector<FrostedMenuEntry> buildMultiSelect(const NoteList &notes, int count, const NoteMenuColors &colors) {
    // Each note clears one flag of each pair. One pinned and one unpinned note clear both pin
    // flags, so both "pin all" and "unpin all" are offered; two pinned notes leave allPinned set
    // and only "unpin all" appears. An empty list clears nothing, so none of the four entries is
    // added and the separator that then comes first is dropped by available().
    bool allPinned = true, allUnpinned = true, allHidden = true, allVisible = true;
    for (const std::shared_ptr<NoteEntry> &n : notes) {
        (n->meta().pinned ? allUnpinned : allPinned) = false;
        (n->meta().hidden ? allVisible : allHidden) = false;
    }
    std::vector<FrostedMenuEntry> out;
    if (!allPinned) {
        FrostedMenuEntry e = entry(QStringLiteral("batch_pin_all"), S::current().note_menu_pin_all(), 0xF10D);
        // Pin and unpin use the same icon here, and the fill tells them apart.
        e.iconFill = 1;
        out.push_back(e);
    }
    if (!allUnpinned)
        out.push_back(entry(QStringLiteral("batch_unpin_all"),
                            S::current().note_menu_unpin_all(), 0xF10D));
    if (!allHidden)
        out.push_back(entry(QStringLiteral("batch_hide_all"), S::current().note_menu_hide_all(), 0xE8F5));
    if (!allVisible)
        out.push_back(entry(QStringLiteral("batch_unhide_all"),
                            S::current().note_menu_unhide_all(), 0xE8F4));
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry(QStringLiteral("batch_tags"), S::current().note_menu_manage_tags(), 0xE893));
    out.push_back(entry(QStringLiteral("batch_export"),
                        counted(S::current().note_menu_export_counted(), count), 0xF090));
    out.push_back(entry(QStringLiteral("batch_send_to_device"),
                        S::current().note_menu_send_to_device_count(count),
                        0xF2D2));
    out.push_back(FrostedMenuEntry::separator());
    FrostedMenuEntry trash = entry(QStringLiteral("batch_delete"),
                                   counted(S::current().note_menu_move_to_trash(), count),
                                   0xE92E);
    const QColor danger = StatusColor::danger(colors.scheme, colors.surface, 3.0);
    trash.color = danger;
    trash.iconColor = danger;
    out.push_back(trash);
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry(QStringLiteral("more"), S::current().note_menu_more(), 0xE5D3));
    out.push_back(entry(QStringLiteral("cancel_selection"), S::current().note_menu_cancel_selection(),
                        0xE5CD));
    return out;
}

// Both items belong to one group, so the second menu has a single header and no separator.
QList<MoreMenuItem> buildMultiSelectMore(int count) {
    const QString organize = S::current().note_menu_organize();
    return {
        MoreMenuItem{QStringLiteral("batch_move"),
                     counted(S::current().note_menu_move_to_another_vault(),
                             count),
                     0xE9A1, organize, true, std::nullopt},
        MoreMenuItem{QStringLiteral("batch_copy"),
                     counted(S::current().note_menu_copy_to_another_vault(),
                             count),
                     0xE173, organize, true, std::nullopt},
    };
}

// Turns the flat list into headers and entries by watching for a change of group. Two export items
// followed by one organize item give header, entry, entry, separator, header, entry. An empty list
// gives no entries at all.
std::vector<FrostedMenuEntry> moreMenuEntries(const QList<MoreMenuItem> &items) {
    std::vector<FrostedMenuEntry> out;
    // Unset until the first item, so that item always opens a header, even if its group is an
    // empty string, and no separator is put before it.
    std::optional<QString> group;
    for (const MoreMenuItem &item : items) {
        if (!group || *group != item.group) {
            if (group)
                out.push_back(FrostedMenuEntry::separator());
            FrostedMenuEntry header;
            header.label = item.group;
            header.isHeader = true;
            // The header carries a label but no id, so there is nothing for handleAction() to run;
            // disabling it keeps it from acting as an entry.
            header.enabled = false;
            out.push_back(header);
            group = item.group;
        }
        FrostedMenuEntry e = entry(item.id, item.label, item.icon);
        e.shortcut = item.shortcutHint;
        if (item.id == QLatin1String("export"))
            e.semanticsIdentifier = QStringLiteral("noteMenuExport");
        out.push_back(e);
    }
    return out;
}

} // namespace NoteMenuItems

namespace NoteContextMenu {

namespace {

// Dividers, headers and entries without a value have no id to check and stay. "more" and
// "cancel_selection" have no row in the handles() table, so they are named here; without that they
// would be dropped from the menus.
bool keeps(const FrostedMenuEntry &e, const NoteMenuCallbacks &callbacks) {
    if (e.isDivider || e.isHeader || !e.value)
        return true;
    const QString id = e.value->toString();
    return id == QLatin1String("more") || id == QLatin1String("cancel_selection") || callbacks.handles(id);
}

FrostedMenuOptions optionsAt(QPoint position, double width) {
    FrostedMenuOptions options;
    options.globalPosition = position;
    options.offset = QPointF(0, 0);
    options.width = width;
    return options;
}

// Ids that handleAction() treats as acting on a single note. Apart from "select", each one must
// also have a row in the members table there, since value() returns a null member pointer for a
// missing key. "edit_tags" is absent because showSingleSelect() runs it itself.
const QStringList &singleNoteIds() {
    static const QStringList ids = {
        QStringLiteral("open_in_new_window"), QStringLiteral("select"),        QStringLiteral("pin"),
        QStringLiteral("toggle_hidden"),      QStringLiteral("rename"),        QStringLiteral("delete"),
        QStringLiteral("export"),             QStringLiteral("set_np"),        QStringLiteral("clear_np"),
        QStringLiteral("reveal"),             QStringLiteral("move_to_vault"), QStringLiteral("copy_to_vault"),
        QStringLiteral("copy_link"),          QStringLiteral("send_to_device"), QStringLiteral("duplicate"),
        QStringLiteral("set_created_at"),     QStringLiteral("set_reminder"),  QStringLiteral("pin_status_bar"),
        QStringLiteral("properties"),         QStringLiteral("history")};
    return ids;
}

} // namespace

// Drops entries without a callback and the separators this leaves over. For select, separator,
// rename, separator, delete with no rename callback, the first separator is kept, rename sets the
// flag, and the second separator is skipped because the last kept entry is already a divider. The
// order of the remaining entries does not change.
std::vector<FrostedMenuEntry> available(std::vector<FrostedMenuEntry> entries, const NoteMenuCallbacks &callbacks) {
    // Runs of separators keep their length only where no entry between them was left out.
    std::vector<FrostedMenuEntry> out;
    bool droppedSinceLast = false;
    for (FrostedMenuEntry &e : entries) {
        if (e.isDivider) {
            // A divider is never placed first, so when both window entries are left out their
            // separator goes too. The flag is cleared only by a kept entry, so it still holds
            // after a divider has been passed.
            if (out.empty() || (droppedSinceLast && out.back().isDivider))
                continue;
            out.push_back(std::move(e));
            continue;
        }
        if (!keeps(e, callbacks)) {
            droppedSinceLast = true;
            continue;
        }
        droppedSinceLast = false;
        out.push_back(std::move(e));
    }
    // A loop and not a single test, because a run of several dividers can end up last.
    while (!out.empty() && out.back().isDivider)
        out.pop_back();
    return out;
}

// Runs before moreMenuEntries() builds the headers, so a group that loses all its items leaves no
// header behind. There is no exception for special ids here as in keeps().
QList<MoreMenuItem> available(const QList<MoreMenuItem> &items, const NoteMenuCallbacks &callbacks) {
    QList<MoreMenuItem> out;
    for (const MoreMenuItem &item : items)
        if (callbacks.handles(item.id))
            out.append(item);
    return out;
}

// Gives the id of the chosen item, or nullopt when the menu closes without a choice. The items are
// expected to be filtered already; this only adds headers and shows them.
QCoro::Task<std::optional<QString>> showMoreMenu(QWidget *context, const NoteMenuColors &colors, QList<MoreMenuItem> items,
                                                 QPoint position) {
    std::vector<FrostedMenuEntry> entries = NoteMenuItems::moreMenuEntries(items);
    const FrostedMenuOptions options = optionsAt(position, 260);
    const std::optional<QVariant> chosen = co_await showFrostedMenu(context, std::move(entries), colors.onSurface, colors.surface, options);
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->toString();
}

// callbacks and colors are references that are read again after the menus close, so the caller
// must keep both alive until the task has finished. The note is held by its shared pointer for the
// same span.
QCoro::Task<void> showSingleSelect(const NoteMenuCallbacks &callbacks, QWidget *context, const NoteMenuColors &colors,
                                   bool showOpenInNewWindow, bool pinnedToStatusBar, std::shared_ptr<NoteEntry> note,
                                   QPoint position, bool showStatusBarPin, bool hasReminder,
                                   std::function<bool()> stillShown) {
    if (!note)
        co_return;
    // The widget can be destroyed while the menu is open; the guard then turns null, where the
    // plain pointer would dangle.
    QPointer<QWidget> guard(context);
    std::vector<FrostedMenuEntry> entries =
        available(NoteMenuItems::buildSingleSelect(*note, colors, showOpenInNewWindow, hasReminder), callbacks);
    const FrostedMenuOptions options = optionsAt(position, 250);
    const std::optional<QVariant> chosen = co_await showFrostedMenu(context, std::move(entries), colors.onSurface, colors.surface, options);
    if (!chosen)
        co_return;
    const QString value = chosen->toString();
    if (value == QLatin1String("more")) {
        // Opening a second menu needs the widget it belongs to, so both its existence and the
        // caller's own condition are checked again. An empty stillShown counts as still shown.
        if (!guard || (stillShown && !stillShown()))
            co_return;
        // Built only now, after the first menu has closed, so the hide and lock entries follow the
        // note as it is at this moment.
        QList<MoreMenuItem> items = available(NoteMenuItems::buildSingleSelectMore(*note, pinnedToStatusBar, showStatusBarPin), callbacks);
        const std::optional<QString> id = co_await showMoreMenu(guard, colors, std::move(items), position);
        // With no list, handleAction() stops before its batch branches, so an id from this menu
        // can only act on the note or on none.
        const std::optional<NoteList> none;
        if (id)
            co_await handleAction(*id, note, none, callbacks);
        co_return;
    }
    // Handled here and not in handleAction(), because the callback also takes the menu position,
    // which handleAction() does not receive.
    if (value == QLatin1String("edit_tags")) {
        if (callbacks.onEditTags)
            callbacks.onEditTags(note, position);
        co_return;
    }
    const std::optional<NoteList> none;
    co_await handleAction(value, note, none, callbacks);
}

// Follows the same two steps as showSingleSelect(), and the same rule holds: callbacks and colors
// must outlive the task. The notes are taken by value, so the actions work on the list as it was
// when the menu opened, even if the selection changes meanwhile.
QCoro::Task<void> showMultiSelect(const NoteMenuCallbacks &callbacks, QWidget *context, const NoteMenuColors &colors, QPoint position,
                                  NoteList notes, std::function<bool()> stillShown) {
    QPointer<QWidget> guard(context);
    // Both menus use this one count, so their labels agree.
    const int count = int(notes.size());
    std::vector<FrostedMenuEntry> entries = available(NoteMenuItems::buildMultiSelect(notes, count, colors), callbacks);
    const FrostedMenuOptions options = optionsAt(position, 250);
    const std::optional<QVariant> chosen = co_await showFrostedMenu(context, std::move(entries), colors.onSurface, colors.surface, options);
    if (!chosen)
        co_return;
    const QString value = chosen->toString();
    if (value == QLatin1String("cancel_selection"))
        co_return;
    if (value == QLatin1String("more")) {
        if (!guard || (stillShown && !stillShown()))
            co_return;
        QList<MoreMenuItem> items = available(NoteMenuItems::buildMultiSelectMore(count), callbacks);
        const std::optional<QString> id = co_await showMoreMenu(guard, colors, std::move(items), position);
        // The list goes along with a null note, so an id from singleNoteIds() would end in
        // handleAction() without doing anything.
        const std::optional<NoteList> listed(notes);
        if (id)
            co_await handleAction(*id, nullptr, listed, callbacks);
        co_return;
    }
    const std::optional<NoteList> listed(notes);
    co_await handleAction(value, nullptr, listed, callbacks);
}

// Runs one action by its id. The order of the branches matters: actions on a single note first,
// then those that need neither note nor list, and batch actions last, after the check that a list
// was given.
QCoro::Task<void> handleAction(QString id, std::shared_ptr<NoteEntry> note, const std::optional<NoteList> &notes,
                               const NoteMenuCallbacks &callbacks) {
    // This check also covers the calls below: past it, the callback behind the id is set, and none
    // of the branches tests it again. Calling an empty std::function would throw.
    if (!callbacks.handles(id))
        co_return;
    if (singleNoteIds().contains(id)) {
        if (!note)
            co_return;
        // Called directly and not awaited, which is why it stands apart from the members table.
        if (id == QLatin1String("select")) {
            callbacks.onSelect(note);
            co_return;
        }
        // Maps ids to member pointers and not to callbacks, so the one static table works for any
        // NoteMenuCallbacks object passed in.
        static const QHash<QString, NoteMenuCallbacks::NoteAction NoteMenuCallbacks::*> members = {
            {QStringLiteral("open_in_new_window"), &NoteMenuCallbacks::onOpenInNewWindow},
            {QStringLiteral("pin"), &NoteMenuCallbacks::onTogglePin},
            {QStringLiteral("toggle_hidden"), &NoteMenuCallbacks::onToggleHidden},
            {QStringLiteral("rename"), &NoteMenuCallbacks::onRename},
            {QStringLiteral("delete"), &NoteMenuCallbacks::onDelete},
            {QStringLiteral("export"), &NoteMenuCallbacks::onExport},
            {QStringLiteral("set_np"), &NoteMenuCallbacks::onSetNotePassword},
            {QStringLiteral("clear_np"), &NoteMenuCallbacks::onClearNotePassword},
            {QStringLiteral("reveal"), &NoteMenuCallbacks::onReveal},
            {QStringLiteral("move_to_vault"), &NoteMenuCallbacks::onMoveToVault},
            {QStringLiteral("copy_to_vault"), &NoteMenuCallbacks::onCopyToVault},
            {QStringLiteral("copy_link"), &NoteMenuCallbacks::onCopyLink},
            {QStringLiteral("send_to_device"), &NoteMenuCallbacks::onSendToDevice},
            {QStringLiteral("duplicate"), &NoteMenuCallbacks::onDuplicate},
            {QStringLiteral("set_created_at"), &NoteMenuCallbacks::onSetCreatedAt},
            {QStringLiteral("set_reminder"), &NoteMenuCallbacks::onSetReminder},
            {QStringLiteral("pin_status_bar"), &NoteMenuCallbacks::onToggleStatusBarPin},
            {QStringLiteral("properties"), &NoteMenuCallbacks::onProperties},
            {QStringLiteral("history"), &NoteMenuCallbacks::onHistory},
        };
        // A reference into callbacks, so that object has to stay in place until the awaited action
        // ends.
        const NoteMenuCallbacks::NoteAction &action = callbacks.*(members.value(id));
        co_await action(note);
        co_return;
    }
    // This id and the three import ids use neither the note nor the list, so they have to be
    // tested before the return on a missing list; below it they would do nothing when chosen from
    // the single-note menu.
    if (id == QLatin1String("merge_all_windows")) {
        co_await callbacks.onMergeAllWindows();
        co_return;
    }
    if (id == QLatin1String("import_documents")) {
        co_await callbacks.onImportDocuments();
        co_return;
    }
    if (id == QLatin1String("import_chat_export")) {
        co_await callbacks.onImportChatExport();
        co_return;
    }
    if (id == QLatin1String("import_notes_export")) {
        co_await callbacks.onImportNotesExport();
        co_return;
    }
    if (!notes)
        co_return;
    // Four ids lead to two callbacks, and the callbacks are not told which id was chosen; the
    // notes themselves carry the answer.
    const bool pinAll = id == QLatin1String("batch_pin_all"), unpinAll = id == QLatin1String("batch_unpin_all");
    const bool hideAll = id == QLatin1String("batch_hide_all"), unhideAll = id == QLatin1String("batch_unhide_all");
    if (pinAll || unpinAll) {
        // The flag is written before the callback runs, so onBatchPin finds the new state in the
        // notes. "batch_unpin_all" reaches this point with pinAll false and so clears the flag.
        // Notes that already have the wanted value are included in the list as well.
        for (const std::shared_ptr<NoteEntry> &n : *notes)
            n->meta().pinned = pinAll;
        co_await callbacks.onBatchPin(*notes);
        co_return;
    }
    if (hideAll || unhideAll) {
        // Works as for pinning: "batch_hide_all" sets the flag, "batch_unhide_all" clears it, and
        // onBatchHide reads it from the notes.
        for (const std::shared_ptr<NoteEntry> &n : *notes)
            n->meta().hidden = hideAll;
        co_await callbacks.onBatchHide(*notes);
        co_return;
    }
    // The remaining batch actions change nothing here and just receive the list. A new one of this
    // kind needs a row in this table as well as in handles().
    static const QHash<QString, NoteMenuCallbacks::ListAction NoteMenuCallbacks::*> lists = {
        {QStringLiteral("batch_tags"), &NoteMenuCallbacks::onBatchTags},
        {QStringLiteral("batch_delete"), &NoteMenuCallbacks::onBatchDelete},
        {QStringLiteral("batch_export"), &NoteMenuCallbacks::onBatchExport},
        {QStringLiteral("batch_send_to_device"), &NoteMenuCallbacks::onBatchSendToDevice},
        {QStringLiteral("batch_move"), &NoteMenuCallbacks::onBatchMove},
        {QStringLiteral("batch_copy"), &NoteMenuCallbacks::onBatchCopy},
    };
    const auto it = lists.constFind(id);
    // An id can pass handles() and still have no row here, as "edit_tags" does; it then ends
    // without an action.
    if (it == lists.constEnd())
        co_return;
    const NoteMenuCallbacks::ListAction &action = callbacks.*(*it);
    co_await action(*notes);
}

} // namespace NoteContextMenu

} // namespace zd
