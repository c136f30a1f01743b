#pragma once
// What an action may see of the user's workspace for one call (the open note, its
// content, the selection, the text limit, the output language, which AI reads) and the
// host operations through which actions change the open editor, the note list and the
// window. Every callback slot is optional; an action that needs an absent one fails with
// its own message.
#include "core/ai/ai_note_visibility.h"
#include "models/note/shared_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

class EncryptedRepo;
class TagService;

struct WorkspaceCallbacks {
    std::function<void(const QString &noteId)> navigate;
    std::function<void(const QString &markdown)> insertAtCursor;
    std::function<void(const QString &text)> replaceSelection;
    std::function<void(const QStringList &tagIds)> tagsChanged;
    std::function<void(const QString &title)> setTitle;
    std::function<void(const QString &noteId)> noteChanged;
    // The note's decorations (a JSON array of stored decorations) were rewritten in storage.
    std::function<void(const QString &noteId, const SharedJson &decorations)> applyDecorations;
    // (text-column width, font scale) of the open editor; none when the note is not open.
    std::function<std::optional<std::pair<double, double>>(const QString &noteId)> decorationInsertMetrics;
    std::function<QCoro::Task<void>()> notesChanged;
    std::function<void()> saveCurrentNote;
    std::function<QCoro::Task<std::optional<QString>>(QString noteId, QString format)> exportNote;
    // Raises with a user-facing text on failure.
    std::function<QCoro::Task<int>(QString path)> importNotes;
    std::function<QCoro::Task<bool>(SharedJson canvas)> addCanvas;
    std::function<QStringList()> canvasLabels;
    std::function<QString()> readCurrentNoteContent;
    std::function<QCoro::Task<bool>(QString noteId)> isNoteBusy;
};

struct WorkspaceContext {
    std::optional<QString> currentNoteId;
    std::optional<QString> currentNoteTitle;
    std::optional<QString> currentNoteContent;
    std::optional<QString> selectedText;
    int contextCharLimit = 8000;
    std::optional<QString> languageCode;
    AiReader aiReader = AiReader::inAppAi;
    std::shared_ptr<const WorkspaceCallbacks> callbacksPtr = std::make_shared<const WorkspaceCallbacks>();
    // The vault store the actions read and write: null while no vault is open, and once the
    // store is gone. The tag service of that vault.
    QPointer<EncryptedRepo> vaultStore;
    TagService *tags = nullptr;

    const WorkspaceCallbacks &callbacks() const { return *callbacksPtr; }
    // The AI note visibility rules for this context's reader and open note.
    bool canReadNote(const QString &noteId) const;
    bool canReadNoteContent(const QString &noteId) const;
    bool isNpBlocked(const QString &noteId) const;
};

struct WorkspaceContextOptions {
    AiReader aiReader = AiReader::inAppAi;
    int contextCharLimit = 8000;
    std::optional<QString> currentNoteContent;
    std::optional<QString> selectedText;
};

// Copies the values unchanged; texts are not cut to the limit.
WorkspaceContext buildWorkspaceContext(WorkspaceCallbacks callbacks, std::optional<QString> currentNoteId,
                                       std::optional<QString> currentNoteTitle, std::optional<QString> languageCode,
                                       WorkspaceContextOptions options = {});

} // namespace zd
