#include "services/vault_ipc/vault_ipc.h"

#include "services/files/file_service.h"
#include "utils/errors.h"

#include <QDebug>
#include <QRegularExpression>

namespace zd::VaultIpc {

QCoro::Task<bool> isNoteNpLocked(QString noteId) {
    if (noteId.isEmpty())
        co_return false;
    try {
        FileService &files = FileService::instance();
        const bool hasPassword = co_await files.hasNotePassword(noteId);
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
    FileService &files = FileService::instance();
    if (!files.hasRepo())
        return true;
    for (const IndexRecord &record : files.repo().items())
        if (record.id == noteId)
            return record.np.has_value() && !files.getCachedNpPassword(noteId).has_value();
    return true;
}

QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString sha256) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const auto fail = [&sha256](const QString &error) {
        qWarning().noquote() << QStringLiteral("[VaultIpc] readDecorationBlob failed ") + sha256 + QStringLiteral(": ") + error;
    };
    if (!hex.match(sha256).hasMatch()) {
        fail(QStringLiteral("not a SHA-256 hex name"));
        co_return std::nullopt;
    }
    try {
        FileService &files = FileService::instance();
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
