#include "views/note_list_menu/note_context_menu.h"

#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/status_color.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace zd {

namespace {

QString tr3(const char16_t *english, const char16_t *chinese, const char16_t *german) {
    if (!S::hasCurrent())
        return QString::fromUtf16(english);
    return S::pick(QString::fromUtf16(english), QString::fromUtf16(german), QString::fromUtf16(chinese));
}

bool chineseTexts() {
    return S::hasCurrent() && S::pick(QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("zh")) == QLatin1String("zh");
}

FrostedMenuEntry entry(const QString &id, const QString &label, char32_t icon) {
    FrostedMenuEntry e = FrostedMenuEntry::item(label, id);
    e.icon = icon;
    e.semanticsIdentifier = QStringLiteral("noteMenu_") + id;
    return e;
}

const QString kOrange = QStringLiteral("#FFFF9800");

} // namespace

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
QHash<QString, QKeySequence> &commandShortcuts() {
    static QHash<QString, QKeySequence> shortcuts;
    return shortcuts;
}
} // namespace

void setCommandShortcut(const QString &commandId, const QKeySequence &shortcut) {
    if (shortcut.isEmpty())
        commandShortcuts().remove(commandId);
    else
        commandShortcuts().insert(commandId, shortcut);
}

QString macShortcutText(const QKeySequence &shortcut) {
    if (shortcut.isEmpty())
        return {};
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
    return out + QKeySequence(combo.key()).toString(QKeySequence::PortableText);
}

std::optional<QString> shortcutHintFor(const QString &commandId) {
    const auto it = commandShortcuts().constFind(commandId);
    if (it == commandShortcuts().constEnd() || it->isEmpty())
        return std::nullopt;
    return macShortcutText(*it);
}

QString counted(const QString &label, int count, bool fullWidth) {
    if (fullWidth)
        return label + QStringLiteral("\uFF08") + QString::number(count) + QStringLiteral("\uFF09");
    return label + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

std::vector<FrostedMenuEntry> buildSingleSelect(const NoteEntry &note, const NoteMenuColors &colors,
                                                bool showOpenInNewWindow, bool hasReminder) {
    std::vector<FrostedMenuEntry> out;
    if (showOpenInNewWindow) {
        out.push_back(entry(QStringLiteral("open_in_new_window"),
                            tr3(u"Open in New Window", u"\u5728\u65B0\u7A97\u53E3\u6253\u5F00", u"In neuem Fenster \u00F6ffnen"),
                            0xE89E));
        out.push_back(entry(QStringLiteral("merge_all_windows"),
                            tr3(u"Merge All Windows Here", u"\u5C06\u6240\u6709\u7A97\u53E3\u5408\u5E76\u5230\u6B64\u5904",
                                u"Alle Fenster hier zusammenf\u00FChren"),
                            0xF1B7));
        out.push_back(FrostedMenuEntry::separator());
    }
    out.push_back(entry(QStringLiteral("select"), tr3(u"Select", u"\u9009\u62E9", u"Ausw\u00E4hlen"), 0xE6B1));
    out.push_back(FrostedMenuEntry::separator());
    const bool pinned = note.meta().pinned;
    FrostedMenuEntry pin = entry(QStringLiteral("pin"),
                                 pinned ? tr3(u"Unpin", u"\u53D6\u6D88\u7F6E\u9876", u"Losl\u00F6sen")
                                        : tr3(u"Pin", u"\u7F6E\u9876", u"Anheften"),
                                 0xF10D);
    pin.iconFill = pinned ? 1 : 0;
    out.push_back(pin);
    FrostedMenuEntry rename = entry(QStringLiteral("rename"), tr3(u"Rename...", u"\u4FEE\u6539\u6807\u9898...", u"Umbenennen \u2026"), 0xE9A2);
    rename.shortcut = shortcutHintFor(QStringLiteral("list.rename"));
    out.push_back(rename);
    FrostedMenuEntry tags = entry(QStringLiteral("edit_tags"), tr3(u"Edit Tags", u"\u7F16\u8F91\u6807\u7B7E", u"Tags bearbeiten"), 0xE893);
    tags.semanticsIdentifier = QStringLiteral("noteMenuTags");
    out.push_back(tags);
    out.push_back(FrostedMenuEntry::separator());
    FrostedMenuEntry remind = entry(QStringLiteral("set_reminder"),
                                    hasReminder ? tr3(u"Edit reminder", u"\u7F16\u8F91\u63D0\u9192", u"Erinnerung bearbeiten")
                                                : tr3(u"Remind me...", u"\u63D0\u9192\u6211...", u"Erinnern \u2026"),
                                    hasReminder ? 0xE858 : 0xE855);
    if (hasReminder) {
        remind.color = QColor(kOrange);
        remind.iconColor = QColor(kOrange);
    }
    out.push_back(remind);
    FrostedMenuEntry link = entry(QStringLiteral("copy_link"),
                                  tr3(u"Copy Internal Link", u"\u590D\u5236\u5185\u90E8\u94FE\u63A5", u"Internen Link kopieren"), 0xE250);
    link.shortcut = shortcutHintFor(QStringLiteral("list.copyLink"));
    out.push_back(link);
    out.push_back(entry(QStringLiteral("send_to_device"), tr3(u"Send to Device", u"\u53D1\u9001\u5230\u8BBE\u5907", u"An Ger\u00E4t senden"),
                        0xF2D2));
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry(QStringLiteral("more"), tr3(u"More...", u"\u66F4\u591A...", u"Mehr \u2026"), 0xE5D3));
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(FrostedMenuEntry::separator());
    FrostedMenuEntry trash = entry(QStringLiteral("delete"),
                                   tr3(u"Move to Trash", u"\u79FB\u5230\u56DE\u6536\u7AD9", u"In den Papierkorb legen"), 0xE92E);
    const QColor danger = StatusColor::danger(colors.scheme, colors.surface, 3.0);
    trash.color = danger;
    trash.iconColor = danger;
    out.push_back(trash);
    return out;
}

QList<MoreMenuItem> buildSingleSelectMore(const NoteEntry &note, bool pinnedToStatusBar, bool showStatusBarPin) {
    const QString exportGroup = tr3(u"Export", u"\u5BFC\u51FA", u"Exportieren");
    const QString organize = tr3(u"Organize", u"\u7EC4\u7EC7", u"Organisieren");
    const QString system = tr3(u"System", u"\u7CFB\u7EDF", u"System");
    QList<MoreMenuItem> items;
    const auto add = [&](const char *id, QString label, char32_t icon, const QString &group,
                         std::optional<QString> hint = std::nullopt) {
        items.append(MoreMenuItem{QString::fromLatin1(id), std::move(label), icon, group, true, std::move(hint)});
    };
    add("export", tr3(u"Export...", u"\u5BFC\u51FA...", u"Exportieren \u2026"), 0xF090, exportGroup);
    add("import_documents", tr3(u"Import Documents...", u"\u5BFC\u5165\u6587\u6863...", u"Dokumente importieren \u2026"), 0xF09B,
        exportGroup);
    add("import_chat_export", tr3(u"Import AI Chats\u2026", u"\u5BFC\u5165 AI \u5BF9\u8BDD\u8BB0\u5F55\u2026", u"KI-Chats importieren \u2026"),
        0xF18B, exportGroup);
    add("import_notes_export",
        tr3(u"Import from Notes Apps\u2026", u"\u4ECE\u5176\u4ED6\u7B14\u8BB0\u5E94\u7528\u5BFC\u5165\u2026", u"Aus Notiz-Apps importieren \u2026"),
        0xE168, exportGroup);
    const bool hidden = note.meta().hidden;
    add("toggle_hidden",
        hidden ? tr3(u"Unhide", u"\u53D6\u6D88\u9690\u85CF", u"Einblenden") : tr3(u"Hide", u"\u9690\u85CF", u"Ausblenden"),
        hidden ? 0xE8F4 : 0xE8F5, organize);
    if (showStatusBarPin)
        add("pin_status_bar",
            pinnedToStatusBar ? tr3(u"Unpin from notification bar", u"\u53D6\u6D88\u901A\u77E5\u680F\u56FA\u5B9A",
                                    u"Von Mitteilungsleiste losl\u00F6sen")
                              : tr3(u"Pin to notification bar", u"\u9489\u5230\u901A\u77E5\u680F", u"An Mitteilungsleiste anheften"),
            pinnedToStatusBar ? 0xE7F6 : 0xE7F7, organize);
    if (note.meta().enc) {
        if (note.meta().hasNp)
            add("clear_np", tr3(u"Unlock Note", u"\u89E3\u9501\u7B14\u8BB0", u"Notiz entsperren"), 0xE898, organize);
        else
            add("set_np", tr3(u"Lock Note...", u"\u9501\u5B9A\u7B14\u8BB0...", u"Notiz sperren \u2026"), 0xE899, organize);
    }
    add("move_to_vault", tr3(u"Move to Another Vault", u"\u79FB\u52A8\u5230\u5176\u4ED6\u7B14\u8BB0\u5E93", u"In anderen Tresor verschieben"),
        0xE9A1, organize);
    add("copy_to_vault", tr3(u"Copy to Another Vault", u"\u590D\u5236\u5230\u5176\u4ED6\u7B14\u8BB0\u5E93", u"In anderen Tresor kopieren"),
        0xE173, organize);
    add("duplicate", tr3(u"Duplicate Note", u"\u590D\u5236\u7B14\u8BB0", u"Notiz duplizieren"), 0xE14D, organize,
        shortcutHintFor(QStringLiteral("list.duplicate")));
    add("set_created_at", tr3(u"Set Created Time...", u"\u4FEE\u6539\u521B\u5EFA\u65F6\u95F4...", u"Erstellungszeit festlegen \u2026"),
        0xE935, organize);
    add("reveal", tr3(u"Reveal in Explorer", u"\u5728\u8D44\u6E90\u7BA1\u7406\u5668\u4E2D\u663E\u793A", u"Im Explorer anzeigen"), 0xE2C8,
        system);
    add("history", tr3(u"Note History", u"\u7B14\u8BB0\u5386\u53F2", u"Notizverlauf"), 0xE8B3, system);
    add("properties", tr3(u"Properties", u"\u67E5\u770B\u5C5E\u6027", u"Eigenschaften"), 0xE88E, system);
    return items;
}

std::vector<FrostedMenuEntry> buildMultiSelect(const NoteList &notes, int count, const NoteMenuColors &colors) {
    bool allPinned = true, allUnpinned = true, allHidden = true, allVisible = true;
    for (const std::shared_ptr<NoteEntry> &n : notes) {
        (n->meta().pinned ? allUnpinned : allPinned) = false;
        (n->meta().hidden ? allVisible : allHidden) = false;
    }
    std::vector<FrostedMenuEntry> out;
    if (!allPinned) {
        FrostedMenuEntry e = entry(QStringLiteral("batch_pin_all"), tr3(u"Pin All", u"\u5168\u90E8\u7F6E\u9876", u"Alle anheften"), 0xF10D);
        e.iconFill = 1;
        out.push_back(e);
    }
    if (!allUnpinned)
        out.push_back(entry(QStringLiteral("batch_unpin_all"),
                            tr3(u"Unpin All", u"\u5168\u90E8\u53D6\u6D88\u7F6E\u9876", u"Alle losl\u00F6sen"), 0xF10D));
    if (!allHidden)
        out.push_back(entry(QStringLiteral("batch_hide_all"), tr3(u"Hide All", u"\u5168\u90E8\u9690\u85CF", u"Alle ausblenden"), 0xE8F5));
    if (!allVisible)
        out.push_back(entry(QStringLiteral("batch_unhide_all"),
                            tr3(u"Unhide All", u"\u5168\u90E8\u53D6\u6D88\u9690\u85CF", u"Alle einblenden"), 0xE8F4));
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry(QStringLiteral("batch_tags"), tr3(u"Manage Tags", u"\u7BA1\u7406\u6807\u7B7E", u"Tags verwalten"), 0xE893));
    out.push_back(entry(QStringLiteral("batch_export"),
                        counted(tr3(u"Export...", u"\u5BFC\u51FA...", u"Exportieren \u2026"), count), 0xF090));
    out.push_back(entry(QStringLiteral("batch_send_to_device"),
                        counted(tr3(u"Send to Device", u"\u53D1\u9001\u5230\u8BBE\u5907", u"An Ger\u00E4t senden"), count,
                                chineseTexts()),
                        0xF2D2));
    out.push_back(FrostedMenuEntry::separator());
    FrostedMenuEntry trash = entry(QStringLiteral("batch_delete"),
                                   counted(tr3(u"Move to Trash", u"\u79FB\u5230\u56DE\u6536\u7AD9", u"In den Papierkorb legen"), count),
                                   0xE92E);
    const QColor danger = StatusColor::danger(colors.scheme, colors.surface, 3.0);
    trash.color = danger;
    trash.iconColor = danger;
    out.push_back(trash);
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry(QStringLiteral("more"), tr3(u"More...", u"\u66F4\u591A...", u"Mehr \u2026"), 0xE5D3));
    out.push_back(entry(QStringLiteral("cancel_selection"), tr3(u"Cancel Selection", u"\u53D6\u6D88\u9009\u62E9", u"Auswahl aufheben"),
                        0xE5CD));
    return out;
}

QList<MoreMenuItem> buildMultiSelectMore(int count) {
    const QString organize = tr3(u"Organize", u"\u7EC4\u7EC7", u"Organisieren");
    return {
        MoreMenuItem{QStringLiteral("batch_move"),
                     counted(tr3(u"Move to Another Vault", u"\u79FB\u52A8\u5230\u5176\u4ED6\u7B14\u8BB0\u5E93", u"In anderen Tresor verschieben"),
                             count),
                     0xE9A1, organize, true, std::nullopt},
        MoreMenuItem{QStringLiteral("batch_copy"),
                     counted(tr3(u"Copy to Another Vault", u"\u590D\u5236\u5230\u5176\u4ED6\u7B14\u8BB0\u5E93", u"In anderen Tresor kopieren"),
                             count),
                     0xE173, organize, true, std::nullopt},
    };
}

std::vector<FrostedMenuEntry> moreMenuEntries(const QList<MoreMenuItem> &items) {
    std::vector<FrostedMenuEntry> out;
    std::optional<QString> group;
    for (const MoreMenuItem &item : items) {
        if (!group || *group != item.group) {
            if (group)
                out.push_back(FrostedMenuEntry::separator());
            FrostedMenuEntry header;
            header.label = item.group;
            header.isHeader = true;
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

std::vector<FrostedMenuEntry> available(std::vector<FrostedMenuEntry> entries, const NoteMenuCallbacks &callbacks) {
    // Runs of separators keep their length only where no entry between them was left out.
    std::vector<FrostedMenuEntry> out;
    bool droppedSinceLast = false;
    for (FrostedMenuEntry &e : entries) {
        if (e.isDivider) {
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
    while (!out.empty() && out.back().isDivider)
        out.pop_back();
    return out;
}

QList<MoreMenuItem> available(const QList<MoreMenuItem> &items, const NoteMenuCallbacks &callbacks) {
    QList<MoreMenuItem> out;
    for (const MoreMenuItem &item : items)
        if (callbacks.handles(item.id))
            out.append(item);
    return out;
}

QCoro::Task<std::optional<QString>> showMoreMenu(QWidget *context, const NoteMenuColors &colors, QList<MoreMenuItem> items,
                                                 QPoint position) {
    std::vector<FrostedMenuEntry> entries = NoteMenuItems::moreMenuEntries(items);
    const FrostedMenuOptions options = optionsAt(position, 260);
    const std::optional<QVariant> chosen = co_await showFrostedMenu(context, std::move(entries), colors.onSurface, colors.surface, options);
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->toString();
}

QCoro::Task<void> showSingleSelect(const NoteMenuCallbacks &callbacks, QWidget *context, const NoteMenuColors &colors,
                                   bool showOpenInNewWindow, bool pinnedToStatusBar, std::shared_ptr<NoteEntry> note,
                                   QPoint position, bool showStatusBarPin, bool hasReminder,
                                   std::function<bool()> stillShown) {
    if (!note)
        co_return;
    QPointer<QWidget> guard(context);
    std::vector<FrostedMenuEntry> entries =
        available(NoteMenuItems::buildSingleSelect(*note, colors, showOpenInNewWindow, hasReminder), callbacks);
    const FrostedMenuOptions options = optionsAt(position, 250);
    const std::optional<QVariant> chosen = co_await showFrostedMenu(context, std::move(entries), colors.onSurface, colors.surface, options);
    if (!chosen)
        co_return;
    const QString value = chosen->toString();
    if (value == QLatin1String("more")) {
        if (!guard || (stillShown && !stillShown()))
            co_return;
        QList<MoreMenuItem> items = available(NoteMenuItems::buildSingleSelectMore(*note, pinnedToStatusBar, showStatusBarPin), callbacks);
        const std::optional<QString> id = co_await showMoreMenu(guard, colors, std::move(items), position);
        const std::optional<NoteList> none;
        if (id)
            co_await handleAction(*id, note, none, callbacks);
        co_return;
    }
    if (value == QLatin1String("edit_tags")) {
        if (callbacks.onEditTags)
            callbacks.onEditTags(note, position);
        co_return;
    }
    const std::optional<NoteList> none;
    co_await handleAction(value, note, none, callbacks);
}

QCoro::Task<void> showMultiSelect(const NoteMenuCallbacks &callbacks, QWidget *context, const NoteMenuColors &colors, QPoint position,
                                  NoteList notes, std::function<bool()> stillShown) {
    QPointer<QWidget> guard(context);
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
        const std::optional<NoteList> listed(notes);
        if (id)
            co_await handleAction(*id, nullptr, listed, callbacks);
        co_return;
    }
    const std::optional<NoteList> listed(notes);
    co_await handleAction(value, nullptr, listed, callbacks);
}

QCoro::Task<void> handleAction(QString id, std::shared_ptr<NoteEntry> note, const std::optional<NoteList> &notes,
                               const NoteMenuCallbacks &callbacks) {
    if (!callbacks.handles(id))
        co_return;
    if (singleNoteIds().contains(id)) {
        if (!note)
            co_return;
        if (id == QLatin1String("select")) {
            callbacks.onSelect(note);
            co_return;
        }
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
        const NoteMenuCallbacks::NoteAction &action = callbacks.*(members.value(id));
        co_await action(note);
        co_return;
    }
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
    const bool pinAll = id == QLatin1String("batch_pin_all"), unpinAll = id == QLatin1String("batch_unpin_all");
    const bool hideAll = id == QLatin1String("batch_hide_all"), unhideAll = id == QLatin1String("batch_unhide_all");
    if (pinAll || unpinAll) {
        for (const std::shared_ptr<NoteEntry> &n : *notes)
            n->meta().pinned = pinAll;
        co_await callbacks.onBatchPin(*notes);
        co_return;
    }
    if (hideAll || unhideAll) {
        for (const std::shared_ptr<NoteEntry> &n : *notes)
            n->meta().hidden = hideAll;
        co_await callbacks.onBatchHide(*notes);
        co_return;
    }
    static const QHash<QString, NoteMenuCallbacks::ListAction NoteMenuCallbacks::*> lists = {
        {QStringLiteral("batch_tags"), &NoteMenuCallbacks::onBatchTags},
        {QStringLiteral("batch_delete"), &NoteMenuCallbacks::onBatchDelete},
        {QStringLiteral("batch_export"), &NoteMenuCallbacks::onBatchExport},
        {QStringLiteral("batch_send_to_device"), &NoteMenuCallbacks::onBatchSendToDevice},
        {QStringLiteral("batch_move"), &NoteMenuCallbacks::onBatchMove},
        {QStringLiteral("batch_copy"), &NoteMenuCallbacks::onBatchCopy},
    };
    const auto it = lists.constFind(id);
    if (it == lists.constEnd())
        co_return;
    const NoteMenuCallbacks::ListAction &action = callbacks.*(*it);
    co_await action(*notes);
}

} // namespace NoteContextMenu

} // namespace zd
