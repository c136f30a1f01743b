/*
 * Answers a context's note visibility questions by passing its reader and open note to
 * AiNoteVisibility, and assembles the context for a call. buildWorkspaceContext() leaves
 * `vaultStore` and `tags` null, so a caller whose actions need the vault sets them afterwards.
 */
#include "core/actions/workspace_context.h"

namespace zd {

bool WorkspaceContext::canReadNote(const QString &noteId) const {
    return AiNoteVisibility::instance().canRead(noteId, aiReader, currentNoteId);
}

bool WorkspaceContext::canReadNoteContent(const QString &noteId) const {
    return AiNoteVisibility::instance().canReadContent(noteId, aiReader, currentNoteId);
}

bool WorkspaceContext::isNpBlocked(const QString &noteId) const {
    return AiNoteVisibility::instance().isNpBlocked(noteId, aiReader, currentNoteId);
}

WorkspaceContext buildWorkspaceContext(WorkspaceCallbacks callbacks, std::optional<QString> currentNoteId,
                                       std::optional<QString> currentNoteTitle, std::optional<QString> languageCode,
                                       WorkspaceContextOptions options) {
    WorkspaceContext c;
    c.currentNoteId = std::move(currentNoteId);
    c.currentNoteTitle = std::move(currentNoteTitle);
    c.currentNoteContent = std::move(options.currentNoteContent);
    c.selectedText = std::move(options.selectedText);
    c.contextCharLimit = options.contextCharLimit;
    c.languageCode = std::move(languageCode);
    c.aiReader = options.aiReader;
    // Copies of the context share this one immutable callback table, so a context passed by value
    // into a coroutine keeps the callbacks alive.
    c.callbacksPtr = std::make_shared<const WorkspaceCallbacks>(std::move(callbacks));
    return c;
}

} // namespace zd
