/*
 * Lets a test play the chat host by turning the virtual calls of AiChatHost into calls of
 * std::function members. A test assigns lambdas to the members it cares about and passes the
 * object wherever an AiChatHost is wanted. The offers method reads the same members that the
 * overrides call, so a feature is reported as present exactly when its function is set. Members
 * are looked up at each call, so a test may set, replace or clear one between two steps. The two
 * vault getters differ from the rest: unset, they fall back to objects shared by the whole
 * process.
 */
#pragma once
// A chat host for tests: every part of it is a function a test may set, and it offers just
// what is set. An unset getter gives nothing (empty text, false, none), an unset action does
// nothing.
#include "views/ai/chat/ai_chat_host.h"

#include "core/tags/tag_service.h"
#include "services/vault/encrypted_repo.h"

#include <functional>

namespace zd::test {

// The function members need names different from the overrides, since a C++ class cannot have a
// data member and a method of the same name. They are public, so a test assigns them directly.
// Anything a lambda captures by reference must live as long as the host may still be called.
struct FakeChatHost : AiChatHost {
    std::function<QString()> getNoteContent;
    std::function<QString()> getSelectedText;
    std::function<bool()> getHasSelection;
    std::function<QString()> getNoteTitle;
    std::function<QString()> getNoteId;
    std::function<QStringList()> getNoteTags;
    std::function<QString()> getVaultPath;
    // A raw pointer is passed through and this struct never deletes it, so whoever sets the getter
    // keeps the store alive.
    std::function<EncryptedRepo *()> getVaultStore;
    std::function<TagService *()> getVaultTags;
    std::function<QCoro::Task<QStringList>()> getNoteImages;
    std::function<QCoro::Task<QList<std::pair<QString, double>>>()> findRelatedNotes;
    std::function<void(const QString &markdown)> onInsertAtCursor;
    std::function<void(const QString &text)> onReplaceSelection;
    std::function<void()> onEditorEdited;
    std::function<QStringList()> getCanvasLabels;
    // The canvas comes by value, so a coroutine assigned here owns its copy and can still read it
    // after suspending. A reference parameter could dangle by then.
    std::function<QCoro::Task<bool>(SharedJson canvas)> onAddCanvas;
    // Two different cases give no metrics: the function is unset, or it is set and returns nullopt
    // for this note. Only the first makes offers answer false.
    std::function<std::optional<std::pair<double, double>>(const QString &noteId)> decorationInsertMetrics;
    std::function<void(const QString &noteId, const SharedJson &decorations)> onApplyDecorations;
    std::function<void(const QStringList &tagIds)> onTagsChanged;
    std::function<void(const QString &title)> onTitleChanged;
    std::function<void(const QString &title)> onApplyTitle;
    std::function<void(const QString &tagId)> onTagConfirmed;
    std::function<void(const QString &tagId)> onTagRejected;
    std::function<void(const QString &reply, const QString &contentBefore)> onApplyTemplateResult;
    std::function<QHash<QString, std::shared_ptr<NoteEntry>>()> getNoteEntries;
    std::function<void(const QString &noteId)> onOpenNote;
    std::function<void(const QString &text)> onCreateNote;
    std::function<void(const QString &text)> onAppendToNote;
    std::function<void(const QString &title)> onCreateReminder;
    std::function<QString()> buildReminderContext;
    std::function<QCoro::Task<void>()> onNotesChanged;
    // Both strings are taken by value for the same reason as the canvas: the task may go on after
    // the caller's own strings are gone.
    std::function<QCoro::Task<std::optional<QString>>(QString noteId, QString format)> onExportNote;
    std::function<QCoro::Task<int>(QString path)> onImportNotes;
    std::function<QString()> getReplyLanguageCode;
    std::function<std::optional<QString>()> getReplyLanguageName;
    std::function<QString()> getTranslateTargetLang;
    std::function<void(const QString &code)> onTranslateTargetLangChanged;
    std::function<void(int topK)> onRagTopKChanged;
    std::function<void(bool expanded)> onActionsExpandedChanged;
    std::function<void(double width)> onHistoryRailWidthChanged;
    std::function<bool()> isGhostTextEnabled;
    std::function<bool()> isRagWritingEnabled;
    std::function<bool()> isTagAssistantEnabled;
    std::function<bool()> isThinkingEnabled;
    std::function<bool()> isVisionEnabled;
    std::function<void()> onToggleGhostText;
    std::function<void()> onToggleRag;
    std::function<void()> onToggleTagAssistant;
    std::function<void()> onToggleThinking;
    std::function<void()> onToggleVision;
    std::function<void()> onOpenAiSettings;
    std::function<void()> onRebuildVectorIndex;

    // Converting a std::function to bool tells whether it holds a target, without running it. The
    // answer therefore says nothing about the value a getter would give: a getNoteId that returns
    // empty text still counts as offered.
    bool offers(Offer offer) const override {
        switch (offer) {
        // There is no default label, so a compiler that checks enum switches can warn when an
        // Offer value has no case. When adding a feature, add its member, its case here and its
        // override together.
        case Offer::noteContent:
            return bool(getNoteContent);
        case Offer::noteTitle:
            return bool(getNoteTitle);
        case Offer::noteId:
            return bool(getNoteId);
        case Offer::vaultPath:
            return bool(getVaultPath);
        case Offer::noteImages:
            return bool(getNoteImages);
        case Offer::relatedNotes:
            return bool(findRelatedNotes);
        case Offer::insertAtCursor:
            return bool(onInsertAtCursor);
        case Offer::replaceSelection:
            return bool(onReplaceSelection);
        case Offer::editorEdited:
            return bool(onEditorEdited);
        case Offer::canvasLabels:
            return bool(getCanvasLabels);
        case Offer::addCanvas:
            return bool(onAddCanvas);
        case Offer::decorationMetrics:
            return bool(decorationInsertMetrics);
        case Offer::applyDecorations:
            return bool(onApplyDecorations);
        case Offer::tagsChanged:
            return bool(onTagsChanged);
        case Offer::titleChanged:
            return bool(onTitleChanged);
        case Offer::noteEntries:
            return bool(getNoteEntries);
        case Offer::openNote:
            return bool(onOpenNote);
        case Offer::createNote:
            return bool(onCreateNote);
        case Offer::appendToNote:
            return bool(onAppendToNote);
        case Offer::createReminder:
            return bool(onCreateReminder);
        case Offer::notesChanged:
            return bool(onNotesChanged);
        case Offer::exportNote:
            return bool(onExportNote);
        case Offer::importNotes:
            return bool(onImportNotes);
        case Offer::replyLanguageCode:
            return bool(getReplyLanguageCode);
        case Offer::toggleGhostText:
            return bool(onToggleGhostText);
        case Offer::toggleRag:
            return bool(onToggleRag);
        case Offer::toggleTagAssistant:
            return bool(onToggleTagAssistant);
        case Offer::toggleThinking:
            return bool(onToggleThinking);
        case Offer::toggleVision:
            return bool(onToggleVision);
        case Offer::openAiSettings:
            return bool(onOpenAiSettings);
        case Offer::rebuildVectorIndex:
            return bool(onRebuildVectorIndex);
        }
        // Reached when the value matches no case; such a feature counts as not offered.
        return false;
    }
    // The test before the call matters in each getter, because calling an empty std::function
    // throws std::bad_function_call. The call operator of std::function is const, so this const
    // method may still run a lambda that changes the variables it captured, such as a call
    // counter.
    QString noteContent() const override {
        return getNoteContent ? getNoteContent() : QString();
    }
    QString selectedText() const override {
        return getSelectedText ? getSelectedText() : QString();
    }
    // Independent of selectedText: setting one of the two functions does not change the other, so
    // a test that wants a consistent selection sets both.
    bool hasSelection() const override {
        return getHasSelection ? getHasSelection() : false;
    }
    QString noteTitle() const override {
        return getNoteTitle ? getNoteTitle() : QString();
    }
    QString noteId() const override {
        return getNoteId ? getNoteId() : QString();
    }
    QStringList noteTags() const override {
        return getNoteTags ? getNoteTags() : QStringList();
    }
    QString vaultPath() const override {
        return getVaultPath ? getVaultPath() : QString();
    }
    // Unset, the vault is the one the test process has open.
    EncryptedRepo *vaultStore() const override {
        // A set function wins even when it returns null, so a test can simulate a closed vault
        // while the process has one open. Unset, the result can also be null, as the name of the
        // fallback call says.
        return getVaultStore ? getVaultStore() : EncryptedRepo::currentOrNull();
    }
    TagService *vaultTags() const override {
        // The fallback is the address of the process-wide service, so tags changed through it stay
        // visible to later users of that service in the same test process.
        return getVaultTags ? getVaultTags() : &TagService::instance();
    }
    QCoro::Task<QStringList> noteImages() const override {
        if (getNoteImages)
            return getNoteImages();
        // The lambda is called on the spot, and its closure is destroyed at the end of this
        // statement while the task lives on. That is fine only because it captures nothing; a
        // captured variable would be read from a dead closure if the coroutine resumed later.
        return []() -> QCoro::Task<QStringList> { co_return QStringList(); }();
    }
    QCoro::Task<QList<std::pair<QString, double>>> relatedNotes() const override {
        if (findRelatedNotes)
            return findRelatedNotes();
        // This method is not itself a coroutine, so a set function's task is returned as it is,
        // with no extra coroutine around it. The fallback must then build a task of its own, here
        // one with an empty list.
        return []() -> QCoro::Task<QList<std::pair<QString, double>>> { co_return QList<std::pair<QString, double>>(); }();
    }
    void insertAtCursor(const QString &markdown) override {
        if (onInsertAtCursor)
            onInsertAtCursor(markdown);
    }
    void replaceSelection(const QString &text) override {
        if (onReplaceSelection)
            onReplaceSelection(text);
    }
    void editorEdited() override {
        if (onEditorEdited)
            onEditorEdited();
    }
    QStringList canvasLabels() const override {
        return getCanvasLabels ? getCanvasLabels() : QStringList();
    }
    QCoro::Task<bool> addCanvas(SharedJson canvas) override {
        // The parameter is moved on, so it must not be read after this call.
        if (onAddCanvas)
            return onAddCanvas(std::move(canvas));
        // bool() is false, so without a function the caller is told that no canvas was added.
        return []() -> QCoro::Task<bool> { co_return bool(); }();
    }
    std::optional<std::pair<double, double>> decorationMetrics(const QString &noteId) const override {
        return decorationInsertMetrics ? decorationInsertMetrics(noteId) : std::nullopt;
    }
    void applyDecorations(const QString &noteId, const SharedJson &decorations) override {
        if (onApplyDecorations)
            onApplyDecorations(noteId, decorations);
    }
    void tagsChanged(const QStringList &tagIds) override {
        if (onTagsChanged)
            onTagsChanged(tagIds);
    }
    void titleChanged(const QString &title) override {
        if (onTitleChanged)
            onTitleChanged(title);
    }
    // Separate from titleChanged: neither calls the other, and offers has no case for this one. A
    // test that expects both notifications has to set both functions.
    void applyTitle(const QString &title) override {
        if (onApplyTitle)
            onApplyTitle(title);
    }
    void tagConfirmed(const QString &tagId) override {
        if (onTagConfirmed)
            onTagConfirmed(tagId);
    }
    void tagRejected(const QString &tagId) override {
        if (onTagRejected)
            onTagRejected(tagId);
    }
    // Passes on the reply together with the earlier content, so a test can check both in one call.
    void applyTemplateResult(const QString &reply, const QString &contentBefore) override {
        if (onApplyTemplateResult)
            onApplyTemplateResult(reply, contentBefore);
    }
    // The entries are shared pointers, so the returned hash is a copy while its notes are still
    // shared with the test that supplied them.
    QHash<QString, std::shared_ptr<NoteEntry>> noteEntries() const override {
        return getNoteEntries ? getNoteEntries() : QHash<QString, std::shared_ptr<NoteEntry>>();
    }
    void openNote(const QString &noteId) override {
        if (onOpenNote)
            onOpenNote(noteId);
    }
    void createNote(const QString &text) override {
        if (onCreateNote)
            onCreateNote(text);
    }
    void appendToNote(const QString &text) override {
        if (onAppendToNote)
            onAppendToNote(text);
    }
    void createReminder(const QString &title) override {
        if (onCreateReminder)
            onCreateReminder(title);
    }
    QString reminderContext() const override {
        return buildReminderContext ? buildReminderContext() : QString();
    }
    QCoro::Task<void> notesChanged() override {
        // The caller gets a task either way and can await it without knowing whether a function
        // was set.
        if (onNotesChanged)
            return onNotesChanged();
        return []() -> QCoro::Task<void> { co_return; }();
    }
    QCoro::Task<std::optional<QString>> exportNote(QString noteId, QString format) override {
        if (onExportNote)
            return onExportNote(std::move(noteId), std::move(format));
        // The result is an empty optional, which differs from an optional holding empty text.
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(); }();
    }
    QCoro::Task<int> importNotes(QString path) override {
        if (onImportNotes)
            return onImportNotes(std::move(path));
        // int() is 0, so an unset import reports zero notes.
        return []() -> QCoro::Task<int> { co_return int(); }();
    }
    QString replyLanguageCode() const override {
        return getReplyLanguageCode ? getReplyLanguageCode() : QString();
    }
    std::optional<QString> replyLanguageName() const override {
        // Without a function the name is nullopt, whereas replyLanguageCode gives empty text in
        // the same situation.
        return getReplyLanguageName ? getReplyLanguageName() : std::nullopt;
    }
    QString translateTargetLang() const override {
        return getTranslateTargetLang ? getTranslateTargetLang() : QString();
    }
    void translateTargetLangChanged(const QString &code) override {
        if (onTranslateTargetLangChanged)
            onTranslateTargetLangChanged(code);
    }
    void ragTopKChanged(int topK) override {
        if (onRagTopKChanged)
            onRagTopKChanged(topK);
    }
    void actionsExpandedChanged(bool expanded) override {
        if (onActionsExpandedChanged)
            onActionsExpandedChanged(expanded);
    }
    void historyRailWidthChanged(double width) override {
        if (onHistoryRailWidthChanged)
            onHistoryRailWidthChanged(width);
    }
    // Reads only its own function. Calling toggleGhostText does not flip this answer unless the
    // test links the two, for example through one captured bool; the other switches work the same
    // way.
    bool ghostTextEnabled() const override {
        return isGhostTextEnabled ? isGhostTextEnabled() : false;
    }
    bool ragWritingEnabled() const override {
        return isRagWritingEnabled ? isRagWritingEnabled() : false;
    }
    bool tagAssistantEnabled() const override {
        return isTagAssistantEnabled ? isTagAssistantEnabled() : false;
    }
    bool thinkingEnabled() const override {
        return isThinkingEnabled ? isThinkingEnabled() : false;
    }
    bool visionEnabled() const override {
        return isVisionEnabled ? isVisionEnabled() : false;
    }
    void toggleGhostText() override {
        if (onToggleGhostText)
            onToggleGhostText();
    }
    void toggleRag() override {
        if (onToggleRag)
            onToggleRag();
    }
    void toggleTagAssistant() override {
        if (onToggleTagAssistant)
            onToggleTagAssistant();
    }
    void toggleThinking() override {
        if (onToggleThinking)
            onToggleThinking();
    }
    void toggleVision() override {
        if (onToggleVision)
            onToggleVision();
    }
    void openAiSettings() override {
        if (onOpenAiSettings)
            onOpenAiSettings();
    }
    // With no function set the request is dropped silently, so a test that must notice it has to
    // set one.
    void rebuildVectorIndex() override {
        if (onRebuildVectorIndex)
            onRebuildVectorIndex();
    }
};

} // namespace zd::test
