#pragma once
// Actions that let an AI caller inspect, edit, suggest and generate the decorations of a
// note: decoration.list, decoration.add, decoration.remove, decoration.update,
// decoration.move, decoration.suggest and decoration.generate. The edits work on the stored
// document whether or not the note is open, hand the new list to an open editor through the
// context's callbacks, and carry a snapshot of the list before the edit for their undo.
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"
#include "core/decorations/decoration.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class VaultNotes;
class MaterialLibraryService;

// The seven decoration actions in the order above, built once on first use.
const ActionList &decorationActions();

namespace decoration_actions {

// What a stored note holds of decorations: the list and the whole document; both none when
// the note has no stored document.
struct DecorationRead {
    std::optional<QList<Decoration>> decorations;
    std::shared_ptr<Json> document;
};
// Read from the vault store of `context` (raises its state error while none is open).
QCoro::Task<DecorationRead> readDecorationsFromPrimaryJson(QString noteId, WorkspaceContext context);
// Stores the list into the document's meta and writes the document; gives the list stored.
QCoro::Task<QList<Decoration>> writeDecorationsToPrimaryJson(VaultNotes &notes, QString noteId, Json document,
                                                             QList<Decoration> decorations);
// False when the note has no stored document; nothing is written then.
QCoro::Task<bool> restoreDecorationsFromSnapshot(QString noteId, Json snapshot, WorkspaceContext context);
Json snapshotDecorationsForUndo(const QList<Decoration> &decorations);

// Pure list changes on the first decoration with the id; none when no decoration has it.
std::optional<QList<Decoration>> applyRemove(const QList<Decoration> &decorations, const QString &decorationId);
struct DecorationUpdate {
    std::optional<DecorationAnchor> anchor;
    std::optional<DecorationTransform> transform;
    bool clearExtras = false;
    // The checked extras patch; null when the patch gives none.
    DecorationExtras extrasPatch;
};
std::optional<QList<Decoration>> applyUpdate(const QList<Decoration> &decorations, const QString &decorationId,
                                             const DecorationUpdate &update);
std::optional<QList<Decoration>> applyMove(const QList<Decoration> &decorations, const QString &decorationId,
                                           const DecorationAnchor &anchor);

// The initial scale of a new decoration for a text column width and a font scale. The app
// binds the editor's sizing rules; unset, a new decoration keeps scale 1.
using InitialScaleFunction = std::function<double(const Decoration &decoration, double columnWidth, double fontScale)>;
void setInitialScaleFunction(InitialScaleFunction function);
inline constexpr double kFallbackColumnWidth = 693;
inline constexpr double kEditorBaseFontSize = 16.5;
// The open editor's column, else the note's locked page width, else a 693-pixel column.
double decorationAddDefaultScale(const Decoration &decoration, const QString &noteId, const Json &meta,
                                 const WorkspaceCallbacks &callbacks);

// The undo of every edit: the snapshot written back, without refreshing an open editor.
QCoro::Task<void> decorationAddUndoHandler(UndoPayload payload);
QCoro::Task<void> decorationListUndoHandler(UndoPayload payload);
// The context undo runs with: defaults, no open note, no callbacks.
WorkspaceContext emptyUndoCtx();

// The texts of the blocks of a stored "doc", in stored key order, each followed by a line break.
QString extractPlainTextFromDoc(const Json &doc);

// What a generation made: how many of `count` images from `prompt` were added
// to the sticker library, and an error token or none.
struct ImageStickerOutcome {
    int successCount = 0;
    int requestedCount = 0;
    std::optional<QString> error;
};
using ImageStickerGenerate = std::function<QCoro::Task<ImageStickerOutcome>(QString prompt, int count)>;
// The generator decoration.generate asks instead of the image sticker generator (tests).
void setImageStickerGenerator(ImageStickerGenerate generate);
// The library user sticker images are read from (null: the process's own).
void setMaterialLibrary(MaterialLibraryService *library);

} // namespace decoration_actions

} // namespace zd
