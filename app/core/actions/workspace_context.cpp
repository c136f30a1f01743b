#include "core/actions/workspace_context.h"

#include <QtDebug>

namespace zd {

namespace {

AiNoteAccess &installed() {
    static AiNoteAccess access;
    return access;
}

bool isOpenForInApp(const QString &noteId, AiReader reader, const std::optional<QString> &current) {
    return reader == AiReader::inAppAi && current && *current == noteId;
}

void warnUnwired() {
    static bool warned = false;
    if (!warned) {
        warned = true;
        qWarning() << "[WorkspaceContext] no note visibility rules installed; AI may read only the open note";
    }
}

} // namespace

void setAiNoteAccess(AiNoteAccess access) { installed() = std::move(access); }
const AiNoteAccess &aiNoteAccess() { return installed(); }

bool WorkspaceContext::canReadNote(const QString &noteId) const {
    const AiNoteAccess &a = installed();
    if (a.canRead)
        return a.canRead(noteId, aiReader, currentNoteId);
    warnUnwired();
    return isOpenForInApp(noteId, aiReader, currentNoteId);
}

bool WorkspaceContext::canReadNoteContent(const QString &noteId) const {
    const AiNoteAccess &a = installed();
    if (a.canReadContent)
        return a.canReadContent(noteId, aiReader, currentNoteId);
    warnUnwired();
    return isOpenForInApp(noteId, aiReader, currentNoteId);
}

bool WorkspaceContext::isNpBlocked(const QString &noteId) const {
    const AiNoteAccess &a = installed();
    if (a.isNpBlocked)
        return a.isNpBlocked(noteId, aiReader, currentNoteId);
    warnUnwired();
    return !isOpenForInApp(noteId, aiReader, currentNoteId);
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
    c.callbacksPtr = std::make_shared<const WorkspaceCallbacks>(std::move(callbacks));
    return c;
}

} // namespace zd
