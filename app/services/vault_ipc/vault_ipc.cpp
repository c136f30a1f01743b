/*
 * Serves attachments, decoration images and note-password state to code that may run in the main
 * window or in a child window. A call in a child window packs its arguments into a map and sends a
 * named request to window 0 through askMain; in the main window the same call works on the
 * repository that FileService holds. Replies arrive as untyped variants, so their type is checked
 * before a value is taken from them. The synchronous lock check sends no request and answers from
 * the loaded index.
 */
#include "services/vault_ipc/vault_ipc.h"

#include "services/files/file_service.h"
#include "services/vault/attachment_import.h"
#include "services/windows/window_ipc.h"
#include "utils/errors.h"

#include <QDebug>
#include <QRegularExpression>

namespace zd::VaultIpc {

namespace {

const QString kNoStore =
    QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to.");

// How long a child window's direct call to the main window may take.
constexpr std::chrono::milliseconds kChildCallTimeout{60'000};

// The one test for an open vault on the paths that may throw: hasRepo() comes first, so repo() is
// reached only when there is one. A locked vault raises the same error as a missing one.
EncryptedRepo &openRepo() {
    FileService &files = FileService::instance();
    if (!files.hasRepo() || !files.repo().isUnlocked())
        throw StateError(kNoStore);
    return files.repo();
}

// Sends one request to window 0 and waits at most 60,000 ms, one minute, for it. The parameters
// are taken by value so that the coroutine frame owns them.
QCoro::Task<QVariant> askMain(QString method, QVariantMap arguments) {
    QVariant reply = co_await WindowIpc::instance().invoke(0, std::move(method), std::move(arguments), kChildCallTimeout);
    co_return reply;
}

} // namespace

// The list form is converted number by number: {80, 75} gives the two bytes "PK". One element that
// is not a number voids the whole reply, so a caller never gets a shortened file. An empty list
// gives an empty array, which differs from none.
std::optional<QByteArray> asBytes(const QVariant &reply) {
    if (reply.typeId() == QMetaType::QByteArray)
        return reply.toByteArray();
    if (reply.typeId() == QMetaType::QVariantList) {
        QByteArray out;
        for (const QVariant &v : reply.toList()) {
            bool ok = false;
            const int byte = v.toInt(&ok);
            if (!ok)
                return std::nullopt;
            out.append(static_cast<char>(byte));
        }
        return out;
    }
    return std::nullopt;
}

QCoro::Task<QString> saveAttachment(QByteArray bytes, QString name, QString noteId, bool allowAlias) {
    if (WindowIpc::inChildWindow()) {
        // The map holds its own copies, so the note id and the name are still there for the error
        // text after the map has been moved away.
        QVariantMap arguments{{QStringLiteral("note_id"), noteId},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("data"), bytes},
                              {QStringLiteral("allow_alias"), allowAlias}};
        const QVariant reply = co_await askMain(QStringLiteral("save_attachment"), std::move(arguments));
        // The type is checked because toString() would turn a missing or odd reply into text that
        // looks like a path.
        if (reply.typeId() != QMetaType::QString)
            throw StateError(QStringLiteral("save_attachment IPC failed for ") + noteId + QLatin1Char('/') + name);
        co_return reply.toString();
    }
    QString path = co_await openRepo().saveAttachment(bytes, noteId, name, allowAlias);
    co_return path;
}

QCoro::Task<std::optional<QByteArray>> readAttachment(QString resourceId, QString noteId) {
    // The try covers both branches, so a failed request, a closed vault and a read error all end
    // in the same log line and the same empty answer.
    try {
        if (WindowIpc::inChildWindow()) {
            QVariantMap arguments{{QStringLiteral("note_id"), noteId}, {QStringLiteral("resource_id"), resourceId}};
            const QVariant reply = co_await askMain(QStringLiteral("read_attachment"), std::move(arguments));
            co_return asBytes(reply);
        }
        QByteArray bytes = co_await openRepo().notes().readAttachment(noteId, resourceId, FileService::instance().getCachedNpPassword(noteId));
        co_return bytes;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultIpc] readAttachment failed ") + noteId + QLatin1Char('/') + resourceId +
                                    QStringLiteral(": ") + errorMessage(e);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> findSameAttachmentInNote(QByteArray bytes, QString noteId, QString extension) {
    try {
        if (WindowIpc::inChildWindow()) {
            QVariantMap arguments{{QStringLiteral("note_id"), noteId}, {QStringLiteral("data"), bytes}, {QStringLiteral("ext"), extension}};
            const QVariant reply = co_await askMain(QStringLiteral("find_same_attachment"), std::move(arguments));
            // A match travels back as its name; an empty string or another type counts as no
            // match.
            if (reply.typeId() == QMetaType::QString && !reply.toString().isEmpty())
                co_return reply.toString();
            co_return std::nullopt;
        }
        // The name below adds its own dot, so leading dots go first: ".png" becomes "png" and then
        // "attachment.png". An empty extension ends the loop at once.
        while (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        std::optional<QString> found = co_await findSameAttachment(openRepo(), noteId, bytes, QStringLiteral("attachment.") + extension);
        co_return found;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultIpc] findSameAttachmentInNote failed ") + noteId + QStringLiteral(": ") +
                                    errorMessage(e);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> isNoteNpLocked(QString noteId) {
    if (noteId.isEmpty())
        co_return false;
    try {
        if (WindowIpc::inChildWindow()) {
            QVariantMap arguments{{QStringLiteral("note_id"), noteId}};
            const QVariant reply = co_await askMain(QStringLiteral("note_np_locked"), std::move(arguments));
            co_return reply.typeId() == QMetaType::Bool && reply.toBool();
        }
        FileService &files = FileService::instance();
        const bool hasPassword = co_await files.hasNotePassword(noteId);
        // Locked needs both parts: a note without a password is open, and one with a password is
        // open as soon as its password is cached.
        co_return hasPassword && !files.getCachedNpPassword(noteId).has_value();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultIpc] isNoteNpLocked failed ") + noteId + QStringLiteral(": ") +
                                    errorMessage(e);
        co_return true;
    }
}

bool isNoteNpLockedSyncOrConservative(const QString &noteId) {
    if (noteId.isEmpty())
        return false;
    // A child window holds no index: when in doubt, locked.
    if (WindowIpc::inChildWindow())
        return true;
    FileService &files = FileService::instance();
    if (!files.hasRepo())
        return true;
    // The first record with this id decides. Its np value stands for a password of its own, so no
    // storage has to be read and the answer needs no await.
    for (const IndexRecord &record : files.repo().index().items())
        if (record.id == noteId)
            return record.np.has_value() && !files.getCachedNpPassword(noteId).has_value();
    return true;
}

QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString sha256) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // The reference stays valid across the awaits because sha256 is a parameter of this coroutine
    // and lives in its frame.
    const auto fail = [&sha256](const QString &error) {
        qWarning().noquote() << QStringLiteral("[VaultIpc] readDecorationBlob failed ") + sha256 + QStringLiteral(": ") + error;
    };
    // The test runs before the window branch, so a short or upper-case name is refused in either
    // kind of window without a request or a read.
    if (!hex.match(sha256).hasMatch()) {
        fail(QStringLiteral("not a SHA-256 hex name"));
        co_return std::nullopt;
    }
    try {
        if (WindowIpc::inChildWindow()) {
            QVariantMap arguments{{QStringLiteral("sha256"), sha256}};
            const QVariant reply = co_await askMain(QStringLiteral("read_decoration_blob"), std::move(arguments));
            std::optional<QByteArray> bytes = asBytes(reply);
            if (!bytes)
                fail(QStringLiteral("no such image"));
            co_return bytes;
        }
        FileService &files = FileService::instance();
        // Tested here instead of through openRepo(), so a closed vault gives a short log line and
        // no exception.
        if (!files.hasRepo() || !files.repo().isUnlocked()) {
            fail(QStringLiteral("vault not open"));
            co_return std::nullopt;
        }
        std::optional<QByteArray> bytes =
            co_await files.repo().readVaultBlob(QStringLiteral("decoration_blobs/") + sha256 + QStringLiteral(".png"));
        if (!bytes)
            fail(QStringLiteral("no such image"));
        co_return bytes;
    } catch (const std::exception &e) {
        fail(errorMessage(e));
        co_return std::nullopt;
    }
}

} // namespace zd::VaultIpc
