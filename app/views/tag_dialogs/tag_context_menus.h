#pragma once
// The right-click menu of one tag, shown wherever tags appear as objects, the code that
// carries out its choices, and the small menu of an empty tag area that adds a top-level
// tag. Outcomes go out as status messages.
#include "ui/common/frosted_menu.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zd {

struct ColorScheme;
class TagService;

enum class TagContextAction {
    createNote,
    importToTag,
    addChild,
    editStyle,
    manageTags,
    setParent,
    rename,
    filterNotes,
    selectNotes,
    deleteNotes,
    copyName,
    viewInferenceDetails,
    setSortOrder,
    deleteTag,
};

struct TagContextResult {
    TagContextAction action;
    // The text the menu was opened for, unchanged.
    QString tagId;
};

struct TagContextMenuOptions {
    bool showCreateNote = false;
    bool showImportToTag = false;
    bool showManageTags = true;
    // The style editor's entry shows once a caller can open the editor.
    bool showEditStyle = false;
};

// Builds and shows the menu of `tagId` at `globalPos`. A text that is neither a tag's id nor
// a live tag's name becomes a new tag first. None when dismissed or no tag was found.
QCoro::Task<std::optional<TagContextResult>> showTagContextMenu(TagService &service, QWidget *context, QPoint globalPos,
                                                                bool showFilter, QString tagId,
                                                                TagContextMenuOptions options = {});

struct TagContextCallbacks {
    std::function<void(QString)> onEditStyle;
    std::function<void(QString)> onFilter;
    // Called after every change of the tag graph.
    std::function<void()> onChanged;
    std::function<void(QString parentId, QString name)> onChildAdded;
    std::function<void(QString)> onCreateNote;
    std::function<QCoro::Task<void>(QString)> onDeleteNotes;
    std::function<void(QString)> onImportToTag;
    std::function<void(QString)> onManageTags;
    std::function<void(QString)> onSelectNotes;
};

QCoro::Task<void> handleTagContextResult(TagService &service, QWidget *context, TagContextResult result,
                                         TagContextCallbacks callbacks);

// One entry "Add Top-level Tag" that asks for a name and adds the tag.
QCoro::Task<void> showEmptyAreaContextMenu(TagService &service, QWidget *context, std::function<void()> onChanged,
                                           QPoint globalPos);

FrostedMenuEntry compactMenuItem(TagContextAction action, char32_t icon, const QString &label,
                                 const ColorScheme &scheme, bool isDestructive = false,
                                 std::optional<QString> shortcut = std::nullopt);

// Adds a tag named `name` (id and name alike) under `parentId` (or at the top) after the
// same checks the menus make: a live tag of that name, or an id already held in the graph
// (recycle bin included), refuses with the "already exists" message. Saves and completes
// with whether the tag was added.
QCoro::Task<bool> addTagFromDialog(TagService &service, QString name, std::optional<QString> parentId);

// The "already exists" status text for a name.
QString tagAlreadyExistsText(const QString &name);

} // namespace zd
