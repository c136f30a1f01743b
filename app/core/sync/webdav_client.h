#pragma once
// One WebDAV server as the sync transport, the cloud registry and the join checks reach it:
// PROPFIND listings, MKCOL with a cache of the folders known to exist, texts read with
// their ETag and written conditionally, uploads (through a temporary name and a MOVE, or
// straight with a precondition), downloads streamed to a flushed temporary sibling, DELETE,
// MOVE and HEAD. Every request carries Basic credentials and is cut off after a stretch
// without progress (not a stretch from its start), so a large transfer over a slow link
// survives while it advances. Failures are the sync error kinds (sync_errors.h).
#include "core/sync/sync_errors.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd {
class HttpSession;
class NetPlugin;
}

namespace zd::sync {

struct WebDavLimits {
    // The longest stretch without progress: before the answer's head, between pieces of
    // the request body taken by the transport, and between pieces of the answer.
    std::chrono::milliseconds requestTimeout{30000};
    // Before the one repetition of a temporary upload that timed out or broke.
    std::chrono::milliseconds retryDelay{2000};
    // Answers held in memory (listings, texts, error pages) are refused above this size;
    // downloads go to disk and have no cap.
    qint64 maxBodyBytes = qint64(64) * 1024 * 1024;
    // How long a conditional write given a weak version tag waits for the server to give
    // the same version its strong tag (Apache does so one second after the file changed).
    std::chrono::milliseconds weakTagWait{2500};
};

// The answer to one request; header names in lower case.
struct WebDavResponse {
    int status = 0;
    QHash<QString, QString> headers;
    QByteArray body;
    std::optional<QString> header(const QString &lowerName) const;
};

// The entries of one folder as a listing gives them: names decoded (a subfolder's name ends
// in "/" when asked), and the ETag of each entry that has one.
struct WebDavListing {
    QStringList names;
    QHash<QString, QString> etags;
    int hrefCount = 0;
};

// What must hold for a straight upload to replace the remote file.
struct WebDavPrecondition {
    // The remote file still has this ETag ("If-Match"); none: no file may be there yet
    // ("If-None-Match: *").
    std::optional<QString> ifMatch;
};

class WebDavClient {
public:
    WebDavClient(QString baseUrl, QString password, QString user, WebDavLimits limits = {});
    // With `skipCertVerification` the client accepts every server certificate (the user's
    // choice for a server with a self-signed one); without it certificates are verified.
    WebDavClient(QString baseUrl, QString password, QString user, bool skipCertVerification, WebDavLimits limits = {});
    ~WebDavClient();
    WebDavClient(const WebDavClient &) = delete;
    WebDavClient &operator=(const WebDavClient &) = delete;

    const QString &baseUrl() const { return m_baseUrl; }
    const QString &user() const { return m_user; }
    bool skipCertVerification() const { return m_skipCertVerification; }

    QCoro::Task<QStringList> listDirectory(QString path, bool markDirsWithSlash = false, bool requireMultiStatus = false);
    QCoro::Task<WebDavListing> listDirectoryWithEtags(QString path, bool markDirsWithSlash = false,
                                                      bool requireMultiStatus = false);
    // True for 200 or 207; a 401 raises AuthRequired, a 404 is false, every other status
    // raises an HttpError (a server error is not absence).
    QCoro::Task<bool> dirExists(QString path);
    QCoro::Task<void> ensureDir(QString path);
    QCoro::Task<void> ensureAllDirs(QString path);
    // (none, none) only for a 404.
    QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> readTextWithEtag(QString path);
    // The new ETag, or none. A refused If-Match raises PreconditionFailed. A weak tag in
    // the condition (these two and uploadFileIf) stands for the version it names: see
    // `strongTagOf`.
    QCoro::Task<std::optional<QString>> writeText(QString path, QString text, std::optional<QString> ifMatch = std::nullopt);
    // Through "<path>.~sync.tmp" and a MOVE; the local file is streamed, not read whole.
    QCoro::Task<void> uploadFile(QString path, QString localFile);
    QCoro::Task<void> uploadBytes(QString path, QByteArray bytes);
    // Straight to the path under the precondition; a refusal raises PreconditionFailed and
    // leaves the remote file as it was. Returns the new ETag, or none.
    QCoro::Task<std::optional<QString>> uploadFileIf(QString path, QString localFile, WebDavPrecondition precondition);
    // Streams the body to "<localFile>.sync.tmp", flushes it to disk and renames it over the
    // local file; with `expectedSha256` bytes that hash otherwise raise DownloadMismatch. On
    // every failure the local file is as it was and the temporary file is removed. Returns
    // the answer's ETag.
    QCoro::Task<std::optional<QString>> downloadFile(QString path, QString localFile,
                                                     std::optional<QString> expectedSha256 = std::nullopt);
    QCoro::Task<void> deleteRemote(QString path);
    QCoro::Task<void> move(QString source, QString target);
    // True for 2xx, false for 404; a 401 raises AuthRequired, other statuses an HttpError.
    QCoro::Task<bool> fileExists(QString path);
    QCoro::Task<std::optional<QHash<QString, QString>>> headMeta(QString path);
    QCoro::Task<std::optional<QString>> headEtag(QString path);
    // A server may give a file changed within the last second a weak tag (W/"x"), and no
    // If-Match holds while a file's tag is weak, not even its own. The strong tag of the
    // same version ("x") once the server gives it, within `weakTagWait`; the tag as given
    // when the file changed since (or is gone), or when its tag stays weak, so that the
    // server refuses the write as for any stale tag. A strong tag comes back as it is.
    QCoro::Task<std::optional<QString>> strongTagOf(QString path, std::optional<QString> tag);
    void close();
    bool closed() const { return m_closed; }

    // ---- pieces with rules of their own ----
    QString join(const QString &path) const;
    QByteArray authHeader() const;
    static QString dirKey(const QString &path);
    static QString parentOf(const QString &path);
    const QSet<QString> &knownDirs() const { return m_knownDirs; }
    void forgetAncestors(const QString &path);
    // The names of a PROPFIND answer directly under `folderUrl` (the URL the listing was asked
    // of). Hrefs on another origin (scheme, host, port), outside the folder or deeper, and
    // names that decode to a separator, a NUL or a dot segment are left out and logged. A
    // document type declaration is refused (no entity is ever expanded); a body that is not
    // XML is read through the href pattern. Raises HttpError with `what` in its text.
    static WebDavListing parseListing(const QByteArray &body, const QString &folderUrl, bool markDirsWithSlash,
                                      const QString &what);

    struct Flight;

private:
    struct Sink;
    struct Request {
        QByteArray method;
        QString url;
        QString path; // for messages
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QString bodyFile;
        // When set, a 200 answer's body goes here instead of into memory.
        std::shared_ptr<Sink> sink;
    };
    static std::unique_ptr<HttpSession> buildUnsafeClient(NetPlugin &plugin);
    QCoro::Task<WebDavResponse> send(Request request);
    QCoro::Task<WebDavResponse> sendPropfind(const QString &path, const QByteArray &depth);
    QCoro::Task<WebDavResponse> putTemp(const QString &tempPath, const QByteArray &bytes, const QString &localFile);
    QCoro::Task<void> uploadThroughTemp(QString path, QByteArray bytes, QString localFile);
    [[noreturn]] void raiseStatus(const QString &prefix, int status) const;

    QString m_baseUrl;
    QString m_password;
    QString m_user;
    WebDavLimits m_limits;
    bool m_skipCertVerification = false;
    std::unique_ptr<HttpSession> m_session;
    bool m_closed = false;
    QSet<QString> m_knownDirs;
    std::vector<std::weak_ptr<Flight>> m_flights;
};

} // namespace zd::sync
