#pragma once
// The modal dialogs that edit one tag (add, confirm deletion, sort order, rename and
// memberships) and the rename of a tag to another id. Each dialog completes with its answer
// and changes nothing itself; the set-membership dialog only posts an error when a choice
// would close a cycle.
#include "core/tags/tag_service.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace zd {

class TagGraph;

// Asks for a new tag's name (trimmed, never empty); `initialText` pre-fills the field.
QCoro::Task<std::optional<QString>> showAddTagDialog(QWidget *context, std::optional<QString> parentId = std::nullopt,
                                                     QString initialText = {});
// true: confirmed; false: cancelled; none: dismissed.
QCoro::Task<std::optional<bool>> showDeleteConfirmDialog(QWidget *context, QString tagId);
// A number, −1 to clear the sort order, or none for no change.
QCoro::Task<std::optional<qint64>> showSortOrderDialog(QWidget *context, std::optional<qint64> current);
// The trimmed new name: never empty and never the current text.
QCoro::Task<std::optional<QString>> showRenameDialog(QWidget *context, QString current);
// The chosen parents in selection order (possibly empty); none when cancelled.
QCoro::Task<std::optional<QStringList>> showSetParentDialog(const TagService &tags, QWidget *context, QString tagId);

// Moves the tag `oldId` to the id and name `newName` (merging into a live tag of that id);
// see TagService::renameTagId for the outcomes.
QCoro::Task<TagIdRenameOutcome> renameTag(TagService &service, QString oldId, QString newName);

// Adds every effective descendant of `tagId` to `into`.
void collectDescendants(const TagGraph &graph, const QString &tagId, QSet<QString> &into);

// The text shown when a new parent would close a cycle.
QString tagCycleRefusalText();

// The content size of the set-membership dialog for a window of `screen` size.
QSize setParentDialogContentSize(const QSize &screen);

} // namespace zd
