/*
 * Builds the context menus for a tag and for the empty area around tags, and carries out what was
 * chosen. showTagContextMenu only returns the chosen action with the tag id; the caller passes
 * that result to handleTagContextResult, which either calls one of the caller's callbacks or runs
 * the dialog and the change itself. Changes to the tag graph made here are followed by a save,
 * then by notice to the view and a signal message. Each wait may outlast the calling widget or a
 * tag, so widgets are held in guarded pointers and nodes are looked up again after a dialog.
 */
#include "views/tag_dialogs/tag_context_menus.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "services/notes/signal_service.h"
#include "theme/color_scheme.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_edit_dialogs.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include <chrono>

namespace zd {

namespace {

void post(SignalType type, const QString &text) { SignalService::instance().emitSignal(type, text); }

// Waits as the menu closes, then answers whether the calling view is still shown.
// Every call below is made into a local before it is awaited, and nothing is awaited inside a
// condition: g++ 12 destroys temporaries of a co_await expression twice.
QCoro::Task<bool> waitAndCheck(QPointer<QWidget> context) {
    // The widget can be destroyed during the pause. The guarded pointer is then null and the
    // answer is false, so callers must stop without opening a dialog on it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    co_return context && context->isVisible();
}

// Falls back to the id, so callbacks still get a usable text when the tag no longer exists.
QString nameOf(const TagService &tags, const QString &tagId) {
    if (const std::optional<TagNode> node = tags.getTag(tagId))
        return node->name;
    return tagId;
}

// The node may be null: the chip then shows the id and the parent label is left out.
QWidget *headerRow(const TagService &tags, QWidget *parent, const QString &tagId, const ColorScheme &scheme) {
    const TagGraph &graph = tags.graph();
    const TagNode *node = graph.getNode(tagId);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("tagMenuHeader"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    // The chip is created under parent, but adding it to the row's layout moves it into the row,
    // which then owns it.
    layout->addWidget(new TagChipLabel(tagId, node ? node->name : tagId, tags.getStyle(tagId), parent, {.dense = true}));
    if (node && !node->parents.isEmpty()) {
        // Only the first parent is written out and the others are counted: parents a, b and c give
        // "← a +2", a single parent a gives "← a".
        QString text = QString::fromUtf16(u"\u2190 ") + node->parents.first();
        if (node->parents.size() >= 2)
            text += QStringLiteral(" +") + QString::number(node->parents.size() - 1);
        auto *parents = new QLabel(text, row);
        parents->setObjectName(QStringLiteral("tagMenuParents"));
        QFont f = parents->font();
        f.setPixelSize(11);
        parents->setFont(f);
        parents->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(scheme.onSurfaceVariant)));
        layout->addWidget(parents);
    }
    layout->addStretch(1);
    return row;
}

QCoro::Task<void> saveTags(TagService &tags) { co_await tags.saveStyles(); }

} // namespace

QString tagAlreadyExistsText(const QString &name) {
    return S::current().tag_dialog_tag_already_exists(name);
}

// The action travels as an int in the entry's value and is cast back in showTagContextMenu. Only
// destructive entries set colours; the others leave both colour fields as they are by default.
FrostedMenuEntry compactMenuItem(TagContextAction action, char32_t icon, const QString &label, const ColorScheme &scheme,
                                 bool isDestructive, std::optional<QString> shortcut) {
    FrostedMenuEntry e;
    e.value = QVariant(static_cast<int>(action));
    e.label = label;
    e.icon = icon;
    e.enabled = true;
    if (isDestructive) {
        e.color = scheme.error;
        e.iconColor = scheme.error;
    }
    e.shortcut = std::move(shortcut);
    return e;
}

QCoro::Task<std::optional<TagContextResult>> showTagContextMenu(TagService &service, QWidget *context, QPoint globalPos,
                                                                bool showFilter, QString tagId,
                                                                TagContextMenuOptions options) {
    // An id without a tag is first handed to ensureTagSync, and the id it returns is used for the
    // header and the inferred edges. When there is still no tag, no menu opens.
    QString found = tagId;
    if (!service.getTag(found)) {
        found = service.ensureTagSync(tagId);
        if (!service.getTag(found))
            co_return std::nullopt;
    }
    const ColorScheme scheme = tagUiScheme(context);
    using A = TagContextAction;
    std::vector<FrostedMenuEntry> entries;
    FrostedMenuEntry header;
    header.isHeader = true;
    header.enabled = false;
    // The header is built later through a stored callback, so it holds a pointer to the service,
    // and copies of the id and the scheme. The service must outlive the open menu.
    const TagService *tags = &service;
    header.child = [tags, found, scheme](QWidget *parent) { return headerRow(*tags, parent, found, scheme); };
    entries.push_back(header);
    entries.push_back(FrostedMenuEntry::separator());
    if (options.showCreateNote)
        entries.push_back(compactMenuItem(A::createNote, 0xE89C, S::current().tag_dialog_create_note(), scheme));
    if (options.showImportToTag)
        entries.push_back(compactMenuItem(A::importToTag, 0xF090,
                                          S::current().tag_dialog_import_file_to_this_tag(),
                                          scheme));
    entries.push_back(compactMenuItem(A::addChild, 0xE990,
                                      S::current().tag_dialog_add_included_tag(),
                                      scheme));
    if (options.showEditStyle)
        entries.push_back(compactMenuItem(A::editStyle, 0xE40A, S::current().tag_dialog_edit_style(), scheme));
    if (options.showManageTags)
        entries.push_back(compactMenuItem(A::manageTags, 0xE893,
                                          S::current().tag_dialog_manage_tags(), scheme));
    entries.push_back(compactMenuItem(A::setParent, 0xE97A,
                                      S::current().tag_dialog_set_membership(), scheme));
    entries.push_back(compactMenuItem(A::rename, 0xF097, S::current().tag_dialog_rename(), scheme, false,
                                      QStringLiteral("F2")));
    if (showFilter)
        entries.push_back(compactMenuItem(A::filterNotes, 0xE152,
                                          S::current().tag_dialog_filter_notes_by_tag(),
                                          scheme));
    // The details entry appears only for tags that have inferred edges, so it never leads to an
    // empty view.
    if (!service.graph().getInferredEdges(found).isEmpty())
        entries.push_back(compactMenuItem(A::viewInferenceDetails, 0xE65F,
                                          S::current().tag_dialog_view_inference_details(),
                                          scheme));
    entries.push_back(compactMenuItem(A::setSortOrder, 0xE8D5,
                                      S::current().tag_dialog_set_sort_order(), scheme));
    entries.push_back(FrostedMenuEntry::separator());
    entries.push_back(compactMenuItem(A::copyName, 0xE14D,
                                      S::current().tag_dialog_copy_tag_name(), scheme));
    entries.push_back(compactMenuItem(A::selectNotes, 0xE6B1,
                                      S::current().tag_dialog_select_notes_under_this_tag(),
                                      scheme));
    entries.push_back(FrostedMenuEntry::separator());
    entries.push_back(compactMenuItem(A::deleteNotes, 0xE16C,
                                      S::current().tag_dialog_delete_notes_under_this_tag(),
                                      scheme, true));
    entries.push_back(compactMenuItem(A::deleteTag, 0xE92E, S::current().tag_dialog_delete(),
                                      scheme, true, QStringLiteral("Del")));

    FrostedMenuOptions menu;
    menu.globalPosition = globalPos;
    const QWidget *window = context ? context->window() : nullptr;
    // Without a window the width is taken as 1000, which yields the full 280. A window 250 wide
    // gives 250 − 16 = 234, so the menu stays narrower than the window.
    const double windowWidth = window ? window->width() : 1000;
    menu.width = std::min(280.0, windowWidth - 16);
    menu.menuMaxHeight = 480;
    menu.menuKey = QStringLiteral("tagContextMenu");
    auto shown = showFrostedMenu(context, std::move(entries), scheme.onSurface, scheme.surface, menu);
    const std::optional<QVariant> chosen = co_await std::move(shown);
    // An invalid value would convert to 0 and pass for an action, so it ends here like a dismissed
    // menu.
    if (!chosen || !chosen->isValid())
        co_return std::nullopt;
    co_return TagContextResult{static_cast<TagContextAction>(chosen->toInt()), tagId};
}

// Returns true only when the tag was added and saved. Every refusal posts its own error message,
// so callers just stop on false.
QCoro::Task<bool> addTagFromDialog(TagService &service, QString name, std::optional<QString> parentId) {
    TagGraph &graph = service.graph();
    // This compares shown names, while addTag below decides on the id. Both checks are needed,
    // because a renamed tag can carry a name that differs from its id.
    for (const TagNode *node : graph.nodes()) {
        if (node->name == name) {
            post(SignalType::Error, tagAlreadyExistsText(name));
            co_return false;
        }
    }
    // The name serves as the id too. Without a parent the list stays empty, which makes the tag a
    // top-level one.
    TagNode node(name, name, parentId ? QStringList{*parentId} : QStringList{});
    // The service's own clock is used when one is set, otherwise the graph's.
    node.createdAt = service.nowMs ? service.nowMs() : TagGraph::clock();
    // The id may already be held by a tag in the recycle bin or by a live tag that was
    // renamed: nothing is added then, and saying it was would be wrong.
    if (!graph.addTag(std::move(node))) {
        post(SignalType::Error, tagAlreadyExistsText(name));
        co_return false;
    }
    // The save completes before the event goes out, so listeners hear of the tag only afterwards.
    co_await saveTags(service);
    emit service.updated(TagUpdateEvent::tagCreated(name));
    co_return true;
}

// Result and callbacks are taken by value and so live in the coroutine until it ends. The service
// is a reference and has to outlive every wait in here.
QCoro::Task<void> handleTagContextResult(TagService &service, QWidget *contextWidget, TagContextResult result,
                                         TagContextCallbacks cb) {
    QPointer<QWidget> context(contextWidget);
    const QString id = result.tagId;
    using A = TagContextAction;
    // The reference to cb stays valid across the waits, because the parameter is kept in the
    // coroutine's frame.
    auto changed = [&cb] {
        if (cb.onChanged)
            cb.onChanged();
    };
    switch (result.action) {
    // The callback cases run without the pause used before dialogs. Creating, importing, selecting
    // and deleting notes pass on the tag's name; editing the style, managing and filtering pass on
    // its id. An unset callback makes the action do nothing.
    case A::createNote:
        if (cb.onCreateNote)
            cb.onCreateNote(nameOf(service, id));
        co_return;
    case A::importToTag:
        if (cb.onImportToTag)
            cb.onImportToTag(nameOf(service, id));
        co_return;
    case A::editStyle:
        if (cb.onEditStyle)
            cb.onEditStyle(id);
        co_return;
    case A::manageTags:
        if (cb.onManageTags)
            cb.onManageTags(id);
        co_return;
    case A::filterNotes:
        if (cb.onFilter)
            cb.onFilter(id);
        co_return;
    case A::selectNotes:
        if (cb.onSelectNotes)
            cb.onSelectNotes(nameOf(service, id));
        co_return;
    case A::deleteNotes:
        if (cb.onDeleteNotes)
        {
            // The callback returns a task, and waiting for it keeps this coroutine from ending
            // before the deletion has.
            auto deleting = cb.onDeleteNotes(nameOf(service, id));
            co_await std::move(deleting);
        }
        co_return;
    case A::viewInferenceDetails:
        co_return;
    case A::copyName:
        QGuiApplication::clipboard()->setText(id);
        post(SignalType::Info, S::current().tag_dialog_copied_to_clipboard());
        co_return;
    // The dialog opens only after the menu has had time to close and the view is still shown. The
    // other dialog cases start in the same way.
    case A::addChild: {
        auto waiting = waitAndCheck(context);
        const bool stillShown = co_await std::move(waiting);
        if (!stillShown)
            co_return;
        auto asking = showAddTagDialog(context, id);
        const std::optional<QString> name = co_await std::move(asking);
        if (!name || name->isEmpty())
            co_return;
        auto adding = addTagFromDialog(service, *name, id);
        const bool added = co_await std::move(adding);
        // addTagFromDialog has already posted the reason, so nothing more is said here.
        if (!added)
            co_return;
        // The general change notice comes before onChildAdded, so the view has been told of the
        // change when it gets the particular child.
        changed();
        if (cb.onChildAdded)
            cb.onChildAdded(id, *name);
        post(SignalType::Saved, S::current().tag_dialog_added_child(*name, id));
        co_return;
    }
    case A::setParent: {
        auto waiting = waitAndCheck(context);
        const bool stillShown = co_await std::move(waiting);
        if (!stillShown)
            co_return;
        auto asking = showSetParentDialog(service, context, id);
        const std::optional<QStringList> chosen = co_await std::move(asking);
        // No answer means cancelled and changes nothing, while an empty list is a real choice that
        // removes every parent and makes the tag a top-level one.
        if (!chosen)
            co_return;
        TagGraph &graph = service.graph();
        // The node is looked up after the dialog, since the tag may have been removed while it was
        // open.
        const TagNode *node = graph.getNode(id);
        if (!node)
            co_return;
        // The list is copied because removeParent and addParent change the node while the loops
        // still need the earlier parents. With old parents a and b and the choice b and c, a is
        // removed, c is added and b is left alone.
        const QStringList old = node->parents;
        for (const QString &p : old)
            if (!chosen->contains(p))
                graph.removeParent(id, p);
        // Removals come first, so a parent being dropped is no longer in the graph when the new
        // ones are tested. A refused parent is logged and skipped, and the remaining ones are
        // still tried.
        for (const QString &p : *chosen)
            if (!old.contains(p))
                if (const std::optional<QString> refusal = graph.addParent(id, p))
                    qInfo().noquote() << QStringLiteral("[Tags] membership %1 of %2 skipped: %3").arg(p, id, *refusal);
        co_await saveTags(service);
        changed();
        emit service.updated(TagUpdateEvent::tagUpdated(id));
        if (chosen->isEmpty())
            post(SignalType::Saved, S::current().tag_dialog_set_as_root(id));
        else
            post(SignalType::Saved, S::current().tag_dialog_updated_memberships(id, chosen->size()));
        co_return;
    }
    case A::rename: {
        auto waiting = waitAndCheck(context);
        const bool stillShown = co_await std::move(waiting);
        if (!stillShown)
            co_return;
        auto asking = showRenameDialog(context, id);
        const std::optional<QString> name = co_await std::move(asking);
        // The new name is compared with the id, so confirming the dialog with the id itself ends
        // without a rename.
        if (!name || *name == id)
            co_return;
        auto renaming = renameTag(service, id, *name);
        const TagIdRenameOutcome outcome = co_await std::move(renaming);
        // The view is told before the outcome is examined, so it refreshes after a failed rename
        // as well.
        changed();
        switch (outcome) {
        case TagIdRenameOutcome::missing:
            co_return;
        case TagIdRenameOutcome::nameTaken:
            post(SignalType::Error, tagAlreadyExistsText(*name));
            co_return;
        case TagIdRenameOutcome::notesFailed:
            post(SignalType::Error, S::current().tag_dialog_rename_failed_some_notes_could());
            co_return;
        // Keeping the old tag still counts as success for the user, so both outcomes post the same
        // message.
        case TagIdRenameOutcome::renamed:
        case TagIdRenameOutcome::oldTagKept:
            post(SignalType::Saved, S::current().tag_dialog_rename() + QStringLiteral(": ") + id +
                                        QString::fromUtf16(u" \u2192 ") + *name);
            co_return;
        }
        co_return;
    }
    case A::setSortOrder: {
        auto waiting = waitAndCheck(context);
        const bool stillShown = co_await std::move(waiting);
        if (!stillShown)
            co_return;
        const TagNode *node = service.graph().getNode(id);
        if (!node)
            co_return;
        auto asking = showSortOrderDialog(context, node->sortOrder);
        // No value means cancelled. The value −1 is a request to clear the order, and any other
        // number becomes the new order.
        const std::optional<qint64> order = co_await std::move(asking);
        if (!order)
            co_return;
        // The earlier pointer may dangle after the dialog, so the node is fetched again rather
        // than reused.
        const TagNode *still = service.graph().getNode(id);
        if (!still)
            co_return;
        // −1 is turned into the clear flag and is not stored as an order itself.
        TagNode::Changes changes;
        if (*order == -1)
            changes.clearSortOrder = true;
        else
            changes.sortOrder = *order;
        // The name is copied before the update, because the messages need it after the save, when
        // the node pointer may no longer be valid.
        const QString name = still->name;
        service.graph().updateNode(id, still->copyWith(changes));
        co_await saveTags(service);
        changed();
        emit service.updated(TagUpdateEvent::tagUpdated(id));
        if (*order == -1)
            post(SignalType::Saved, S::current().tag_dialog_cleared_sort_order(name));
        else
            post(SignalType::Saved, S::current().tag_dialog_set_sort_order_to(name, *order));
        co_return;
    }
    case A::deleteTag: {
        auto waiting = waitAndCheck(context);
        const bool stillShown = co_await std::move(waiting);
        if (!stillShown)
            co_return;
        auto asking = showDeleteConfirmDialog(context, id);
        const std::optional<bool> confirmed = co_await std::move(asking);
        // Dismissing the dialog and answering no are treated alike: nothing is deleted.
        if (!confirmed || !*confirmed)
            co_return;
        auto deleting = service.deleteTag(id);
        const bool deleted = co_await std::move(deleting);
        if (deleted)
            post(SignalType::Saved, S::current().tag_dialog_tags_deleted() +
                                        QStringLiteral(": ") + id);
        else
            post(SignalType::Error, S::current().tag_dialog_delete_failed_related_notes_are());
        // The view is told in both cases, whether or not the service deleted the tag.
        changed();
        co_return;
    }
    }
}

namespace {

// The entry's value is a string, not a TagContextAction as in the tag menu; isAddRoot compares
// with the same text, so the two must be changed together.
std::vector<FrostedMenuEntry> emptyAreaEntries() {
    FrostedMenuEntry add;
    add.value = QVariant(QStringLiteral("addRoot"));
    add.label = S::current().tag_dialog_add_top_level_tag();
    add.icon = 0xE990;
    return {add};
}

// A dismissed menu has no value and gives false, so the caller needs no separate check for it.
bool isAddRoot(const std::optional<QVariant> &chosen) {
    return chosen && chosen->toString() == QLatin1String("addRoot");
}

QString addedRootText(const QString &name) {
    return S::current().tag_dialog_added_root(name);
}

} // namespace

// Shows the menu, asks for a name, adds the tag and only then notifies the view and posts the
// message; a stop at one step skips the rest. The callback is taken by value so that it survives
// the waits.
QCoro::Task<void> showEmptyAreaContextMenu(TagService &tags, QWidget *contextWidget, std::function<void()> onChanged,
                                           QPoint globalPos) {
    QPointer<QWidget> context(contextWidget);
    const ColorScheme scheme = tagUiScheme(contextWidget);
    FrostedMenuOptions menu;
    menu.globalPosition = globalPos;
    auto shown = showFrostedMenu(contextWidget, emptyAreaEntries(), scheme.onSurface, scheme.surface, menu);
    const std::optional<QVariant> chosen = co_await std::move(shown);
    // The widget may have gone or been hidden while the menu was open, and the next dialog needs
    // it.
    if (!isAddRoot(chosen) || !context || !context->isVisible())
        co_return;
    auto asking = showAddTagDialog(context);
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || name->isEmpty())
        co_return;
    // Passing no parent makes the new tag a top-level one.
    auto adding = addTagFromDialog(tags, *name, std::nullopt);
    const bool added = co_await std::move(adding);
    if (!added)
        co_return;
    if (onChanged)
        onChanged();
    post(SignalType::Saved, addedRootText(*name));
}

} // namespace zd
