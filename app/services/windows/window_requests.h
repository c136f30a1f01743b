#pragma once
// The main window's answers to its child windows' requests ("ping", reading and writing a
// note's stored document, attachments, titles, links...). The handler reaches the open
// vault through `WindowRequestStore` and the home page (library list, tabs, signals)
// through `WindowRequestHome`; both are sets of functions, so the home page fills in its
// part when it starts and tests can stand in for either.
//
// "encrypt_note" writes the note's text (a legacy Markdown note) into the vault, or fails:
// a child window never hears "saved" for text that was not written.
#include "models/note/shared_json.h"
#include "services/windows/note_text_documents.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace zd {

// What a write of a stored document changes in the note's index record.
struct WindowIndexStamp {
    WindowIndexStamp() = default; // not an aggregate: it crosses co_await expressions
    std::optional<QString> title;
    std::optional<qint64> updated; // also the title's update time
    std::optional<bool> pinned;
    std::optional<bool> hidden;
    std::optional<QStringList> tags;
};

struct WindowRequestStore {
    // False while no vault is open: the handlers then fail with "FileService not initialized"
    // (or answer as the table of requests says).
    std::function<bool()> isOpen;
    std::function<std::optional<QString>(const QString &noteId)> cachedNpPassword;
    std::function<QCoro::Task<std::optional<SharedJson>>(QString noteId, std::optional<QString> npPassword)> readPrimaryJson;
    std::function<QCoro::Task<QString>(QString noteId, std::optional<QString> npPassword)> readPlain;
    std::function<bool(const QString &noteId)> primaryJsonExists;
    std::function<QCoro::Task<void>(QString noteId, SharedJson document, WindowIndexStamp stamp)> writePrimaryJson;
    // Writes a note given as legacy Markdown text (header and body).
    std::function<QCoro::Task<void>(QString noteId, QString text)> writeNoteText;
    std::function<QCoro::Task<QByteArray>(QString noteId, QString resourceId, std::optional<QString> npPassword)> readAttachment;
    std::function<QCoro::Task<QString>(QByteArray bytes, QString noteId, QString name, bool allowAlias)> saveAttachment;
    std::function<QCoro::Task<std::optional<QString>>(QString noteId, QByteArray bytes, QString extension)> findSameAttachment;
    std::function<QCoro::Task<std::optional<QByteArray>>(QString sha256)> readDecorationBlob;
    // True when the note has its own password and none is cached; raises on failure.
    std::function<QCoro::Task<bool>(QString noteId)> noteNpLocked;

    // The open vault of this process (the file service's store); notes given as text become
    // documents through `documents`, which outlives the store.
    static WindowRequestStore openVault(const NoteTextDocuments &documents);
};

struct WindowNoteLookup {
    QString title;
    QStringList flatTags;
};

struct WindowRequestHome {
    // The library entry of the note (its title and flat tag names), none without one.
    std::function<std::optional<WindowNoteLookup>(const QString &noteId)> noteEntry;
    // A flat tag's id: a live tag's name becomes its id, anything else stays.
    std::function<QString(const QString &tag)> resolveTagId;
    std::function<void()> emitSaving;
    std::function<void()> emitSaved;
    std::function<void(const QString &message)> emitError;
    // "Save failed" in the interface language.
    std::function<QString()> saveFailedText;
    std::function<void(const QString &noteId, qint64 stampMs)> noteIndexStamped;
    std::function<QCoro::Task<void>(QString noteId, QString oldTitle, QString newTitle)> updateNoteTitle;
    std::function<QCoro::Task<void>(QString noteId, QVariantList tags)> updateNoteTags;
    std::function<QCoro::Task<std::optional<QString>>(QString title)> resolveNoteId;
    std::function<std::optional<QString>(const QString &noteId)> resolveNoteTitle;
    std::function<void(const QString &url, const QString &noteId)> openLink;
    std::function<void(const QString &noteId)> navigateToNote;
    std::function<void()> focusMainWindow;
    std::function<void(const QString &noteId, int index)> slideIndexChanged;
    std::function<void(const QString &noteId)> presentationWindowClosed;

    // What this process answers without the home page: the save signals (the application's
    // signal service, "Save failed" in the interface language), titles and ids from the note
    // resolver. The home page adds the rest when it starts.
    static WindowRequestHome processDefaults();
};

class WindowRequestHandlers {
public:
    static inline const QString kNpRequiredMessage =
        QStringLiteral("笔记需要二次密码，但主窗口未缓存密码。\n请在主窗口打开此笔记并输入二次密码后，再尝试在独立窗口打开。");

    WindowRequestHandlers(WindowRequestStore store, WindowRequestHome home);

    // Every method name the main window answers.
    static QStringList methods();

    // Answers one request; raises to fail the call ("Unknown method: " for a name it does
    // not answer, a WindowCallError with code "not_implemented").
    QCoro::Task<QVariant> handle(QString method, QVariantMap arguments, qint64 fromWindowId);

    // The note's text for a child window's editor: the front-matter header of its stored
    // document, or its legacy text.
    QCoro::Task<QString> decryptNote(QString noteId, std::optional<QString> npPassword);
    QCoro::Task<void> writePrimaryJson(QString noteId, QVariant primaryJson);
    // The header lines of a stored document (no body).
    QString buildMarkdownFromPrimaryJsonMeta(const Json &document, const std::optional<QStringList> &flatTags,
                                             const std::optional<QString> &title) const;

    WindowRequestHome &home() { return m_home; }
    WindowRequestStore &store() { return m_store; }

private:
    void requireStore() const;

    WindowRequestStore m_store;
    WindowRequestHome m_home;
};

} // namespace zd
