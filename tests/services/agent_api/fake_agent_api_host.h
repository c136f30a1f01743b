/*
 * Stands in for the application behind the agent API controller, so that a test decides piece by
 * piece what the host answers. Calls arrive through the AgentApiHost interface; an override looks
 * at its own entry in the public hook struct and passes the arguments on, or falls back to a fixed
 * answer. Plain methods return or throw on the spot, while the fallbacks that yield a QCoro task
 * build it with the private helpers, already finished and holding a value or an exception. Such an
 * exception surfaces where the caller awaits the task, not at the call. The class itself remembers
 * nothing between calls.
 */
#pragma once
// The agent API's host as a test fills it: each method runs the test's function when one is
// set, else answers as a host without that part (nothing, none, false, or the controller's
// "not ready" failure).
#include "core/settings/app_settings.h"
#include "services/agent_api/agent_api_controller.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace zd::test {

// The overrides are const, yet a hook can still record calls or change test data: calling a
// std::function is a const operation, and whatever the function captured by pointer or reference
// stays writable. Copying the host copies its hooks, so both copies then act on the same captured
// objects, which must outlive them.
class FakeAgentApiHost : public AgentApiHost {
public:
    // An empty std::function tests as false, which is how a method sees that its entry was not
    // set. Arguments taken by value are moved into the hook, so a hook written as a coroutine owns
    // them in its own frame and may use them after it suspends.
    struct Hooks {
        std::function<QList<AgentNoteInfo>()> getNotes;
        std::function<std::optional<QString>()> getCurrentNoteId;
        std::function<bool(const QString &)> isNoteEditing;
        std::function<QCoro::Task<bool>(QString)> isNoteOpenInChildWindow;
        std::function<void(const QString &)> onNoteUpdated;
        std::function<QCoro::Task<void>()> onNotesChanged;
        std::function<AppSettings()> getSettings;
        std::function<QString()> vaultRoot;
        std::function<QSet<QString>()> hiddenNoteIds;
        std::function<QCoro::Task<std::optional<Json>>(QString)> readPrimaryJson;
        // The Json comes by reference, unlike the other arguments here. A hook that is a coroutine
        // may read it freely up to its first suspension; after that it depends on the caller
        // keeping the object alive, so copy it first if it is needed later.
        std::function<QCoro::Task<QString>(QString, const Json &, QString, qint64, qint64)> renderMarkdown;
        std::function<QCoro::Task<void>(QString, Json)> writePrimaryJson;
        std::function<QCoro::Task<void>(QString)> flushNoteEditors;
        std::function<QCoro::Task<void>(QString)> reloadNoteEditors;
        std::function<std::optional<QList<AgentLinkEntry>>(QString)> backlinksTo;
        std::function<std::optional<QList<AgentLinkEntry>>(QString)> outgoingFrom;
        std::function<QCoro::Task<void>()> rebuildDerived;
        std::function<std::optional<QString>(QString)> tagName;
        std::function<bool()> searchReady;
        std::function<bool()> embeddingsAvailable;
        std::function<QCoro::Task<AgentCreatedNote>(AgentNewNote)> makeNote;
        std::function<QCoro::Task<void>(QString, Json, AgentNoteChange)> writeNoteIndexed;
        std::function<QCoro::Task<void>(QString, std::function<QCoro::Task<void>()>)> withNoteWriteLock;
        std::function<QCoro::Task<void>(QString)> trashNote;
        std::function<QCoro::Task<QStringList>(QString)> attachmentNames;
        std::function<QCoro::Task<QString>(QByteArray, QString, QString)> saveAttachment;
        std::function<QString(QString)> ensureTag;
        std::function<std::optional<QString>(QString)> findTagId;
        std::function<QCoro::Task<void>(QString)> updateDerivedNote;
        std::function<void(QString, AgentNoteChange)> mirrorNoteEntry;
        std::function<void(QString)> removeNoteEntry;
        std::function<QCoro::Task<void>(QString, Json)> writeDeckDocument;
        std::function<QCoro::Task<QString>(Json deck, QString title)> createDeckNote;
        std::function<QCoro::Task<bool>(Json deck, QString noteId)> updateDeckData;
        std::function<void()> refreshUi;
        std::function<QCoro::Task<Json>(Json fields, std::function<std::optional<QString>(const QString &)> resolveWikiLink)>
            createNote;
        std::function<QCoro::Task<Json>(Json notes, std::function<std::optional<QString>(const QString &)> resolveWikiLink)>
            createNotesBatch;
        std::function<void()> beginTagBatch;
        std::function<QCoro::Task<void>()> endTagBatch;
        std::function<QCoro::Task<QByteArray>(QString noteId, QString name)> readAttachment;
        std::function<QStringList(QString)> noteTagIds;
        std::function<std::optional<Json>(QString centerId, int depth, int maxNodes, QSet<QString> excludeIds)> graphSlice;
        std::function<std::optional<QString>(QString)> searchEntryText;
        // Not owned: the host hands this pointer out and never deletes it, so the test keeps the
        // service alive for as long as the host may be asked for it. Null unless the test sets it.
        SlidesGenerationService *slides = nullptr;
    };
    // Read afresh on every call, so an entry may be set, replaced or emptied between two calls and
    // the next one follows the change.
    Hooks hook;

    QList<AgentNoteInfo> getNotes() const override {
        if (hook.getNotes)
            return hook.getNotes();
        return {};
    }
    std::optional<QString> getCurrentNoteId() const override {
        if (hook.getCurrentNoteId)
            return hook.getCurrentNoteId();
        return std::nullopt;
    }
    bool isNoteEditing(const QString &a0) const override {
        if (hook.isNoteEditing)
            return hook.isNoteEditing(a0);
        return false;
    }
    // Not a coroutine itself: it returns the hook's task unchanged, so the caller awaits the hook
    // directly. The other task methods forward in the same way, and an exception thrown by a hook
    // that is no coroutine therefore leaves at the call, not at the await.
    QCoro::Task<bool> isNoteOpenInChildWindow(QString a0) const override {
        if (hook.isNoteOpenInChildWindow)
            return hook.isNoteOpenInChildWindow(std::move(a0));
        return answer(false);
    }
    void onNoteUpdated(const QString &a0) const override {
        if (hook.onNoteUpdated)
            hook.onNoteUpdated(a0);
    }
    QCoro::Task<void> onNotesChanged() const override {
        if (hook.onNotesChanged)
            return hook.onNotesChanged();
        // The change counts as handled: awaiting this task goes straight on, as it does for the
        // other steps that fall back to done().
        return done();
    }
    AppSettings getSettings() const override {
        if (hook.getSettings)
            return hook.getSettings();
        return AppSettings();
    }
    QString vaultRoot() const override {
        if (hook.vaultRoot)
            return hook.vaultRoot();
        // There is no task to carry the failure, so it is thrown at the call. An empty path would
        // instead look like a real answer to the caller.
        throw StateError(QStringLiteral("EncryptedRepo not initialized"));
    }
    QSet<QString> hiddenNoteIds() const override {
        if (hook.hiddenNoteIds)
            return hook.hiddenNoteIds();
        return {};
    }
    QCoro::Task<std::optional<Json>> readPrimaryJson(QString a0) const override {
        if (hook.readPrimaryJson)
            return hook.readPrimaryJson(std::move(a0));
        // The type is spelled out because answer() deduces its result from the argument. A bare
        // std::nullopt would give a task of std::nullopt_t, which is not the return type.
        return answer(std::optional<Json>());
    }
    QCoro::Task<QString> renderMarkdown(QString a0, const Json &a1, QString a2, qint64 a3, qint64 a4) const override {
        if (hook.renderMarkdown)
            return hook.renderMarkdown(std::move(a0), a1, std::move(a2), a3, a4);
        return answer(QString());
    }
    QCoro::Task<void> writePrimaryJson(QString a0, Json a1) const override {
        if (hook.writePrimaryJson)
            return hook.writePrimaryJson(std::move(a0), std::move(a1));
        // Writes fail when unhooked instead of quietly succeeding, so a test that reaches one
        // without expecting it gets a StateError at the await and not a false success.
        return notReady<void>();
    }
    QCoro::Task<void> flushNoteEditors(QString a0) const override {
        if (hook.flushNoteEditors)
            return hook.flushNoteEditors(std::move(a0));
        return done();
    }
    QCoro::Task<void> reloadNoteEditors(QString a0) const override {
        if (hook.reloadNoteEditors)
            return hook.reloadNoteEditors(std::move(a0));
        return done();
    }
    std::optional<QList<AgentLinkEntry>> backlinksTo(QString a0) const override {
        if (hook.backlinksTo)
            return hook.backlinksTo(std::move(a0));
        return std::nullopt;
    }
    std::optional<QList<AgentLinkEntry>> outgoingFrom(QString a0) const override {
        if (hook.outgoingFrom)
            return hook.outgoingFrom(std::move(a0));
        return std::nullopt;
    }
    QCoro::Task<void> rebuildDerived() const override {
        if (hook.rebuildDerived)
            return hook.rebuildDerived();
        return done();
    }
    std::optional<QString> tagName(QString a0) const override {
        if (hook.tagName)
            return hook.tagName(std::move(a0));
        // Throws what calling an empty std::function throws. Returning std::nullopt would be a
        // valid answer about the tag, so a test whose code path gets here has to set the hook,
        // even if only to return std::nullopt.
        throw std::bad_function_call();
    }
    bool searchReady() const override {
        if (hook.searchReady)
            return hook.searchReady();
        return false;
    }
    bool embeddingsAvailable() const override {
        if (hook.embeddingsAvailable)
            return hook.embeddingsAvailable();
        return false;
    }
    QCoro::Task<AgentCreatedNote> makeNote(AgentNewNote a0) const override {
        if (hook.makeNote)
            return hook.makeNote(std::move(a0));
        return notReady<AgentCreatedNote>();
    }
    QCoro::Task<void> writeNoteIndexed(QString a0, Json a1, AgentNoteChange a2) const override {
        if (hook.writeNoteIndexed)
            return hook.writeNoteIndexed(std::move(a0), std::move(a1), std::move(a2));
        return notReady<void>();
    }
    QCoro::Task<void> withNoteWriteLock(QString a0, std::function<QCoro::Task<void>()> a1) const override {
        if (hook.withNoteWriteLock)
            return hook.withNoteWriteLock(std::move(a0), std::move(a1));
        // The body still runs, but nothing is locked: two calls for the same note can interleave
        // wherever their bodies suspend. A test about exclusive writing needs its own hook. The
        // returned task is the body's own, so its failure reaches the caller.
        return a1();
    }
    QCoro::Task<void> trashNote(QString a0) const override {
        if (hook.trashNote)
            return hook.trashNote(std::move(a0));
        return notReady<void>();
    }
    QCoro::Task<QStringList> attachmentNames(QString a0) const override {
        if (hook.attachmentNames)
            return hook.attachmentNames(std::move(a0));
        return answer(QStringList());
    }
    QCoro::Task<QString> saveAttachment(QByteArray a0, QString a1, QString a2) const override {
        if (hook.saveAttachment)
            return hook.saveAttachment(std::move(a0), std::move(a1), std::move(a2));
        return notReady<QString>();
    }
    QString ensureTag(QString a0) const override {
        if (hook.ensureTag)
            return hook.ensureTag(std::move(a0));
        // Thrown at the call, with the same text that notReady() puts in its tasks. The lookup in
        // findTagId() differs: without a hook it reports no match and does not fail.
        throw StateError(QStringLiteral("Note store not ready"));
    }
    std::optional<QString> findTagId(QString a0) const override {
        if (hook.findTagId)
            return hook.findTagId(std::move(a0));
        return std::nullopt;
    }
    QCoro::Task<void> updateDerivedNote(QString a0) const override {
        if (hook.updateDerivedNote)
            return hook.updateDerivedNote(std::move(a0));
        return done();
    }
    void mirrorNoteEntry(QString a0, AgentNoteChange a1) const override {
        if (hook.mirrorNoteEntry)
            hook.mirrorNoteEntry(std::move(a0), std::move(a1));
    }
    void removeNoteEntry(QString a0) const override {
        if (hook.removeNoteEntry)
            hook.removeNoteEntry(std::move(a0));
    }
    QCoro::Task<void> writeDeckDocument(QString a0, Json a1) const override {
        if (hook.writeDeckDocument)
            return hook.writeDeckDocument(std::move(a0), std::move(a1));
        return notReady<void>();
    }
    QCoro::Task<QString> createDeckNote(Json deck, QString title) const override {
        if (hook.createDeckNote)
            return hook.createDeckNote(std::move(deck), std::move(title));
        return notReady<QString>();
    }
    QCoro::Task<bool> updateDeckData(Json deck, QString noteId) const override {
        if (hook.updateDeckData)
            return hook.updateDeckData(std::move(deck), std::move(noteId));
        // The await throws; it does not yield false. The caller can thus tell an update that the
        // hook declined from a host that has no such part.
        return notReady<bool>();
    }
    void refreshUi() const override {
        if (hook.refreshUi)
            hook.refreshUi();
    }
    QCoro::Task<Json> createNote(Json fields,
                                 std::function<std::optional<QString>(const QString &)> resolveWikiLink) const override {
        if (hook.createNote)
            return hook.createNote(std::move(fields), std::move(resolveWikiLink));
        return cannotCreate();
    }
    QCoro::Task<Json> createNotesBatch(Json notes,
                                       std::function<std::optional<QString>(const QString &)> resolveWikiLink) const override {
        if (hook.createNotesBatch)
            return hook.createNotesBatch(std::move(notes), std::move(resolveWikiLink));
        return cannotCreate();
    }
    void beginTagBatch() const override {
        // Does nothing when unset, and endTagBatch() then finishes at once. The two hooks are
        // independent, so a test that tracks the batch must set both.
        if (hook.beginTagBatch)
            hook.beginTagBatch();
    }
    QCoro::Task<void> endTagBatch() const override {
        if (hook.endTagBatch)
            return hook.endTagBatch();
        return done();
    }
    QCoro::Task<QByteArray> readAttachment(QString noteId, QString name) const override {
        if (hook.readAttachment)
            return hook.readAttachment(std::move(noteId), std::move(name));
        // Has its own message, so a test can tell a failed attachment read from the note store
        // failure that saveAttachment() gives.
        return failed<QByteArray>(QStringLiteral("Attachments cannot be read now"));
    }
    QStringList noteTagIds(QString a0) const override {
        if (hook.noteTagIds)
            return hook.noteTagIds(std::move(a0));
        return {};
    }
    std::optional<Json> graphSlice(QString centerId, int depth, int maxNodes, QSet<QString> excludeIds) const override {
        if (hook.graphSlice)
            return hook.graphSlice(std::move(centerId), depth, maxNodes, std::move(excludeIds));
        return std::nullopt;
    }
    std::optional<QString> searchEntryText(QString a0) const override {
        if (hook.searchEntryText)
            return hook.searchEntryText(std::move(a0));
        return std::nullopt;
    }
    SlidesGenerationService *slides() const override { return hook.slides; }

private:
    // The co_return is what makes this a coroutine. QCoro tasks start running when called, so the
    // task is complete on return and awaiting it needs no turn of the event loop.
    static QCoro::Task<void> done() { co_return; }
    // The value is a by-value parameter and so lives in the coroutine frame; nothing refers back
    // to the caller's object.
    template <typename T> static QCoro::Task<T> answer(T value) { co_return value; }
    // The throw happens inside a coroutine, so QCoro keeps the exception in the task and raises it
    // again at the await.
    template <typename T> static QCoro::Task<T> failed(QString message) {
        throw StateError(message);
        // Never reached, but it must stay: without a co_return this would be a plain function and
        // the exception would leave at the call.
        co_return T();
    }
    template <typename T> static QCoro::Task<T> notReady() { return failed<T>(QStringLiteral("Note store not ready")); }
    static QCoro::Task<Json> cannotCreate() { return failed<Json>(QStringLiteral("Notes cannot be created now")); }
};

// The void form, where a bare co_return plays the same part. A full specialisation is an ordinary
// function, so it needs inline for this header to be included by several source files of one
// program.
template <> inline QCoro::Task<void> FakeAgentApiHost::failed<void>(QString message) {
    throw StateError(message);
    co_return;
}

} // namespace zd::test
