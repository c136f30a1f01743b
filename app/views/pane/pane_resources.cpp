/*
 * Turns picture bytes, a local file or a web address into an attachment of the open note and
 * returns its resource id. The three import routes meet in importBytesAsResource, which checks
 * that the bytes are a picture and hands them to the import function from access(). That function
 * is the host's own when it has one, else an import into the vault store. Refused input is logged
 * and gives none. Downloads share a liveness flag with the object, because it may be destroyed
 * while they run.
 */
#include "views/pane/pane_resources.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "core/media/cover_image_source.h"
#include "services/vault/attachment_import.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QUrl>

namespace zd {

namespace {

void logResourceLine(const QString &line) { DiagnosticLog::instance().record(line); }

// The download's answer, awaited.
QCoro::Task<std::optional<QByteArray>> downloadResource(QUrl url, ImageDownloadLimits limits) {
    // QPromise can only be moved, so it is held by a shared pointer: the callback stays copyable
    // and keeps the promise alive until the answer arrives.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    promise->start();
    downloadUrlBytes(url, [promise](std::optional<QByteArray> body) {
        promise->addResult(std::move(body));
        promise->finish();
    }, limits);
    std::optional<QByteArray> body = co_await future;
    co_return body;
}

QCoro::Task<QString> importResourceIntoStore(std::function<EncryptedRepo *()> store, QString noteId, QByteArray bytes, QString fileName) {
    // The store is looked up when the import runs, not when the access was built, so a vault
    // opened or closed in between is taken into account.
    EncryptedRepo *repo = store ? store() : nullptr;
    if (!repo)
        throw StateError(S::current().pane_no_vault_store_open());
    QCoro::Task<QString> importing = importAttachmentBytes(*repo, noteId, bytes, fileName);
    QString reference = co_await importing;
    co_return reference;
}

} // namespace

PaneResources::PaneResources(Host host) : m_host(std::move(host)) {}

// Coroutines holding a copy of this flag see false and stop before using the destroyed object.
PaneResources::~PaneResources() { *m_alive = false; }

ImageDownloadLimits PaneResources::defaultLimits() {
    ImageDownloadLimits limits;
    limits.maxBytes = kMaxImportedImageBytes;
    limits.connectTimeoutMs = 10'000;
    limits.responseTimeoutMs = 20'000;
    limits.overallTimeoutMs = 30'000;
    return limits;
}

// Fills in only a missing import function. The fallback captures the store getter and not this
// object, so the returned access can outlive it.
PaneAttachmentAccess PaneResources::access() const {
    PaneAttachmentAccess access = m_host.access;
    if (!access.import)
        access.import = [store = m_host.store](QString noteId, QByteArray bytes, QString fileName) {
            return importResourceIntoStore(store, std::move(noteId), std::move(bytes), std::move(fileName));
        };
    return access;
}

std::optional<QString> PaneResources::extractResourceIdFromUrl(const QString &link) {
    if (link.isEmpty() || !link.startsWith(QLatin1String("att://")))
        return std::nullopt;
    QString rest = link.mid(6);
    const qsizetype at = rest.indexOf(QLatin1String("@@"));
    if (at > 0)
        rest = rest.left(at);
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

QCoro::Task<std::optional<QString>> PaneResources::importBytesAsResource(QByteArray bytes) {
    if (bytes.isEmpty())
        co_return std::nullopt;
    // The file extension comes from the bytes themselves, not from a file name or the server's
    // word.
    const std::optional<QString> ext = decodableImageExtension(bytes);
    if (!ext) {
        logResourceLine(QStringLiteral("[EditorPane] Not imported: the bytes are no picture"));
        co_return std::nullopt;
    }
    const QString noteId = m_host.noteId ? m_host.noteId() : QString();
    const QString fileName = QStringLiteral("cover") + *ext;
    // Members are read before the wait; after it only the static link parser runs, so resuming
    // does not depend on this object. Exceptions from the import pass to the caller.
    QCoro::Task<QString> importing = access().import(noteId, std::move(bytes), fileName);
    const QString link = co_await importing;
    co_return extractResourceIdFromUrl(link);
}

QCoro::Task<std::optional<QString>> PaneResources::importFileAsResource(QString path) {
    // The size limit is the one downloads use, and is applied at reading.
    LocalImageRead read = readLocalImageFile(path, limits.maxBytes);
    if (!read.bytes) {
        logResourceLine(QStringLiteral("[EditorPane] Image file refused: ") + read.error);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> importing = importBytesAsResource(std::move(*read.bytes));
    std::optional<QString> id = co_await importing;
    co_return id;
}

QCoro::Task<std::optional<QString>> PaneResources::downloadAndImportUrl(QString text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logResourceLine(QStringLiteral("[EditorPane] Failed to download URL image: not a web address"));
        co_return std::nullopt;
    }
    // Copied into the coroutine before the wait, since m_alive itself cannot be read once the
    // object is gone.
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QByteArray>> downloading = downloadResource(url, limits);
    std::optional<QByteArray> body = co_await downloading;
    if (!*alive)
        co_return std::nullopt;
    if (!body || body->isEmpty()) {
        logResourceLine(QStringLiteral("[EditorPane] Failed to download image: no image body came back"));
        co_return std::nullopt;
    }
    // Here an import failure is logged and becomes none, so the caller handles it like a failed
    // download. The file route has no such catch.
    try {
        QCoro::Task<std::optional<QString>> importing = importBytesAsResource(std::move(*body));
        std::optional<QString> id = co_await importing;
        co_return id;
    } catch (const std::exception &e) {
        logResourceLine(QStringLiteral("[EditorPane] Failed to download URL image: ") + errorMessage(e));
    }
    co_return std::nullopt;
}

} // namespace zd
