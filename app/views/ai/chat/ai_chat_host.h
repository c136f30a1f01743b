#pragma once
// What the owner of a chat controller supplies: the open note and its editor, the library,
// and the settings the chat shows and changes. The host outlives the controller it is given
// to (or the controller's `dispose`). Without a host the chat reads nothing (empty text,
// false, none) and its actions do nothing.
//
// Some things a host may leave out, and then the chat leaves out what rests on them (a
// button, a command, an agent tool's host operation): `offers` tells which it does.
#include "models/note/shared_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace zd {

class EncryptedRepo;
class NoteEntry;
class TagService;

class AiChatHost {
public:
    // What a host may leave out. Everything not named here the host always does.
    enum class Offer {
        noteContent,
        noteTitle,
        noteId,
        replyLanguageCode,
        // Without it nothing is stored, and the save is not even scheduled.
        vaultPath,
        noteImages,
        relatedNotes,
        // Without it an all-notes question is answered without the library.
        noteEntries,
        openNote,
        insertAtCursor,
        replaceSelection,
        tagsChanged,
        titleChanged,
        applyDecorations,
        decorationMetrics,
        notesChanged,
        editorEdited,
        exportNote,
        importNotes,
        addCanvas,
        canvasLabels,
        createNote,
        appendToNote,
        createReminder,
        toggleGhostText,
        toggleRag,
        toggleTagAssistant,
        toggleThinking,
        toggleVision,
        openAiSettings,
        rebuildVectorIndex,
    };

    virtual ~AiChatHost() = default;
    virtual bool offers(Offer offer) const = 0;

    // ---- The open note and its editor
    // The open note's text as Markdown.
    virtual QString noteContent() const = 0;
    // The editor's selected text; empty when there is none.
    virtual QString selectedText() const = 0;
    virtual bool hasSelection() const = 0;
    virtual QString noteTitle() const = 0;
    virtual QString noteId() const = 0;
    // The open note's tag ids.
    virtual QStringList noteTags() const = 0;
    // The folder of the open vault; empty: nothing is stored.
    virtual QString vaultPath() const = 0;
    // The open vault's store and tags, which the chat's tools read and change; none while no
    // vault is open.
    virtual EncryptedRepo *vaultStore() const = 0;
    virtual TagService *vaultTags() const = 0;
    // The open note's first three images as data URIs.
    virtual QCoro::Task<QStringList> noteImages() const = 0;
    // The open note's related notes as (note id, similarity).
    virtual QCoro::Task<QList<std::pair<QString, double>>> relatedNotes() const = 0;
    virtual void insertAtCursor(const QString &markdown) = 0;
    virtual void replaceSelection(const QString &text) = 0;
    // Save the open note after an action edited the editor.
    virtual void editorEdited() = 0;
    virtual QStringList canvasLabels() const = 0;
    virtual QCoro::Task<bool> addCanvas(SharedJson canvas) = 0;
    // (text-column width, font scale) of the open editor for a note; none when not open.
    virtual std::optional<std::pair<double, double>> decorationMetrics(const QString &noteId) const = 0;
    virtual void applyDecorations(const QString &noteId, const SharedJson &decorations) = 0;
    virtual void tagsChanged(const QStringList &tagIds) = 0;
    virtual void titleChanged(const QString &title) = 0;
    virtual void applyTitle(const QString &title) = 0;
    virtual void tagConfirmed(const QString &tagId) = 0;
    virtual void tagRejected(const QString &tagId) = 0;
    // (reply text, the note's content before the template was applied).
    virtual void applyTemplateResult(const QString &reply, const QString &contentBefore) = 0;

    // ---- The library
    // The notes of the library by id.
    virtual QHash<QString, std::shared_ptr<NoteEntry>> noteEntries() const = 0;
    virtual void openNote(const QString &noteId) = 0;
    virtual void createNote(const QString &text) = 0;
    virtual void appendToNote(const QString &text) = 0;
    virtual void createReminder(const QString &title) = 0;
    // The reminders summary given to the AI as context.
    virtual QString reminderContext() const = 0;
    virtual QCoro::Task<void> notesChanged() = 0;
    virtual QCoro::Task<std::optional<QString>> exportNote(QString noteId, QString format) = 0;
    // Raises with a user-facing text on failure.
    virtual QCoro::Task<int> importNotes(QString path) = 0;

    // ---- Settings
    // The AI language code, "zh" or "en".
    virtual QString replyLanguageCode() const = 0;
    // The English name of the effective AI reply language from the settings; none for
    // Chinese and English (what aiReplyLanguageName gives).
    virtual std::optional<QString> replyLanguageName() const = 0;
    // Saved translation target language code; empty when none is saved.
    virtual QString translateTargetLang() const = 0;
    virtual void translateTargetLangChanged(const QString &code) = 0;
    virtual void ragTopKChanged(int topK) = 0;
    virtual void actionsExpandedChanged(bool expanded) = 0;
    virtual void historyRailWidthChanged(double width) = 0;
    virtual bool ghostTextEnabled() const = 0;
    virtual bool ragWritingEnabled() const = 0;
    virtual bool tagAssistantEnabled() const = 0;
    virtual bool thinkingEnabled() const = 0;
    virtual bool visionEnabled() const = 0;
    virtual void toggleGhostText() = 0;
    virtual void toggleRag() = 0;
    virtual void toggleTagAssistant() = 0;
    virtual void toggleThinking() = 0;
    virtual void toggleVision() = 0;
    virtual void openAiSettings() = 0;
    virtual void rebuildVectorIndex() = 0;
};

} // namespace zd
