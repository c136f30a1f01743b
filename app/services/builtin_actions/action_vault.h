#pragma once
// The vault an action works on: the store and tag service its context (or, for an undo, its
// payload) carries.
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"

namespace zd {

class EncryptedRepo;
class TagService;

namespace builtin {

// The context's store; raises StateError "EncryptedRepo not initialized. ..." while no vault
// is open.
EncryptedRepo &vaultStoreOf(const WorkspaceContext &context);
// The context's tag service; raises StateError when the context carries none.
TagService &tagsOf(const WorkspaceContext &context);
// The store and tag service of an undo, as the action left them in its payload.
EncryptedRepo &vaultStoreOf(const UndoPayload &payload);
TagService &tagsOf(const UndoPayload &payload);
// The payload of an undo of an action run in `context`: it keeps the context's store and tags.
UndoPayload undoIn(const WorkspaceContext &context, QString actionName, SharedJson params, SharedJson undoData);

} // namespace builtin

} // namespace zd
