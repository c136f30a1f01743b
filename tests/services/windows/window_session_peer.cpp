// A child window for the session tests: joins the main window and, when asked, saves a
// note through its note service (which writes through the main window), saves a legacy
// note's text with the main window's client, or answers "flush_primary_json".
//
//     window_session_peer multi_window <window id> <json>
#include "models/note/note_entry.h"
#include "models/note/note_meta.h"
#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"
#include "services/vault_ipc/vault_ipc.h"
#include "services/windows/window_request_client.h"
#include "services/windows/window_session.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace zd;

// Exits with 2 on wrong arguments and 3 when the main window cannot be joined; otherwise it serves
// requests until the event loop ends. The counter and the error text live in this frame and are
// captured by reference, which holds because the frame lasts as long as the event loop.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // After the program name is dropped, the window id is the second of the three arguments.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: window_session_peer multi_window <id> <json>\n");
        return 2;
    }
    NoteService &notes = NoteService::instance();
    // A child window's process hands its tags to the note service as the editor window's does.
    notes.handedTags().hand(TagService::instance());
    // Set before joining, because a request may arrive as soon as the session exists.
    notes.primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return true; };
    int flushes = 0;
    QString error;
    // The request handler is a coroutine: it takes its arguments by value so that they stay valid
    // across each co_await, and what it throws becomes the failure of the caller's request.
    const bool joined = startChildWindowSession(
        args[1].toLongLong(),
        [&](QString method, QVariantMap arguments, qint64) -> QCoro::Task<QVariant> {
            const QString noteId = arguments.value(QStringLiteral("note_id")).toString();
            if (method == QLatin1String("flush_primary_json")) {
                ++flushes;
                // Awaited before the reply, so the caller's wait ends only when this process has
                // flushed its notes.
                co_await notes.flushAllPrimaryJson();
                co_return QVariant();
            }
            // Lets the test ask how many flush requests arrived; the per-note flush of
            // "save_document" does not raise the count.
            if (method == QLatin1String("flushes"))
                co_return flushes;
            if (method == QLatin1String("save_document")) {
                auto meta = std::make_shared<NoteMeta>(arguments.value(QStringLiteral("title")).toString());
                // The title travels in the entry's metadata, apart from the document, so the JSON
                // that is sent needs no title of its own.
                auto entry = std::make_shared<NoteEntry>(noteId + QStringLiteral(".md.enc"), meta, QString());
                const auto doc = parseJson(arguments.value(QStringLiteral("doc")).toString().toUtf8());
                if (!doc)
                    throw StateError(QStringLiteral("not JSON"));
                notes.savePrimaryJsonDebounced(noteId, entry, SharedJson(*doc), std::nullopt, 10);
                // The save above is only scheduled. Flushing it here makes the reply mean that the
                // write was attempted, instead of leaving it to the delay.
                co_await notes.flushPrimaryJson(noteId);
                // A failed save is looked up in the service's state after the flush; without this
                // check the request would report success.
                if (notes.savesFailing())
                    throw StateError(QStringLiteral("the save failed"));
                co_return QVariant();
            }
            if (method == QLatin1String("save_text")) {
                // Bypasses the note service. A failure in the main window is thrown out of this
                // await and so reaches the test.
                co_await MainWindowIPC::instance().encryptNote(noteId, arguments.value(QStringLiteral("text")).toString());
                co_return QVariant();
            }
            if (method == QLatin1String("vault_ipc")) {
                // The vault calls of views, answered by the main window.
                QVariantMap out;
                const QByteArray bytes = arguments.value(QStringLiteral("bytes")).toByteArray();
                const QString path = co_await VaultIpc::saveAttachment(bytes, QStringLiteral("a1.png"), noteId, false);
                out.insert(QStringLiteral("saved"), path);
                const std::optional<QByteArray> back = co_await VaultIpc::readAttachment(QStringLiteral("a1.png"), noteId);
                // Missing results are sent as null, so the test can tell them from empty bytes or
                // an empty string.
                out.insert(QStringLiteral("read"), back ? QVariant(*back) : QVariant());
                const std::optional<QString> same = co_await VaultIpc::findSameAttachmentInNote(bytes, noteId, QStringLiteral("png"));
                out.insert(QStringLiteral("same"), same ? QVariant(*same) : QVariant());
                // Different bytes under the same extension, for the case where nothing matches.
                const std::optional<QString> other = co_await VaultIpc::findSameAttachmentInNote(QByteArray("other"), noteId, QStringLiteral("png"));
                out.insert(QStringLiteral("other"), other ? QVariant(*other) : QVariant());
                out.insert(QStringLiteral("locked"), co_await VaultIpc::isNoteNpLocked(noteId));
                // An empty note id, to see how the check treats a window without a note.
                out.insert(QStringLiteral("lockedEmpty"), co_await VaultIpc::isNoteNpLocked(QString()));
                // This variant cannot wait for the main window, so it has to answer at once from
                // what this process knows.
                out.insert(QStringLiteral("lockedSync"), VaultIpc::isNoteNpLockedSyncOrConservative(noteId));
                // A well-formed name of 64 hex digits, the length of a SHA-256, for which the
                // tests store nothing.
                const std::optional<QByteArray> blob = co_await VaultIpc::readDecorationBlob(QString(64, QLatin1Char('a')));
                out.insert(QStringLiteral("blob"), blob ? QVariant(*blob) : QVariant());
                co_return out;
            }
            if (method == QLatin1String("read_title")) {
                const std::optional<SharedJson> doc = co_await notes.tryReadPrimaryJson(noteId);
                // Null tells the caller that there is no document, as opposed to a title that is
                // empty.
                if (!doc)
                    co_return QVariant();
                // Expects a string at meta.title; there is no fallback for a document without one.
                co_return QString::fromStdString(doc->get()["meta"]["title"].get<std::string>());
            }
            // An unknown name has to fail, or a misspelt method in a test would pass as an empty
            // reply.
            throw StateError(QStringLiteral("Unknown method: ") + method);
        },
        &error);
    if (!joined) {
        std::fprintf(stderr, "window_session_peer: %s\n", qPrintable(error));
        return 3;
    }
    return app.exec();
}
