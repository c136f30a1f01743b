/*
 * Sorts failures of a remote call by kind, compares the validators of remote files to tell whether
 * a vault changed, and gives the client interface its default behaviour for optional abilities. A
 * ResourceFingerprint cleans its values on construction, so comparisons work on trimmed tags
 * without a weak mark; a RemoteFingerprint pairs two of them, for index and meta. The defaults at
 * the end let a transport without conditional uploads or index copies leave those methods alone.
 */
#include "core/sync/sync_client.h"

#include "core/sync/sync_errors.h"

#include <array>

namespace zd::sync {

// Looks for fixed phrases anywhere in the text, with case respected; a drop worded differently is
// not recognised.
bool looksLikeConnectionDrop(const QString &text) {
    static const std::array<QLatin1StringView, 6> phrases{
        QLatin1StringView("Connection closed before full header was received"),
        QLatin1StringView("Connection reset by peer"),
        QLatin1StringView("Connection closed while receiving data"),
        QLatin1StringView("Software caused connection abort"),
        QLatin1StringView("Connection terminated during handshake"),
        QLatin1StringView("Broken pipe"),
    };
    for (const auto &phrase : phrases) {
        if (text.contains(phrase, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool isTransportUnreachableError(const std::exception &error) {
    // Ruled out first, so that refused credentials never count as an unreachable remote, whatever
    // the later tests would say.
    if (dynamic_cast<const AuthRequired *>(&error))
        return false;
    // These two types are enough by themselves. The two below can also stand for other failures,
    // so their message must name a dropped connection.
    if (dynamic_cast<const SocketError *>(&error) || dynamic_cast<const TimeoutError *>(&error))
        return true;
    if (const auto *e = dynamic_cast<const ClientConnectionError *>(&error))
        return looksLikeConnectionDrop(e->message());
    if (const auto *e = dynamic_cast<const HttpError *>(&error))
        return looksLikeConnectionDrop(e->message());
    return false;
}

// A stored exception can only be inspected by rethrowing it, after which the overload above
// decides. A null pointer means no failure and gives false.
bool isTransportUnreachableError(const std::exception_ptr &error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isTransportUnreachableError(e);
    } catch (...) {
        qWarning("[Sync] unclassified failure counted as reachable");
        return false;
    }
}

// Goes by the text of an HttpError, so code that raises one for a refused conditional write has to
// put "412" in its message.
bool isPreconditionFailed(const std::exception &error) {
    const auto *e = dynamic_cast<const HttpError *>(&error);
    return e && e->message().contains(QLatin1StringView("412"));
}

bool isNotFound(const std::exception &error) {
    const auto *e = dynamic_cast<const HttpError *>(&error);
    return e && e->message().contains(QLatin1StringView("404"));
}

// ---- fingerprints ----------------------------------------------------------------------------

ResourceFingerprint::ResourceFingerprint(std::optional<QString> etag, std::optional<QString> lastModified,
                                         std::optional<qint64> contentLength)
    : m_etag(normalizeEtag(etag)), m_lastModified(blankToNull(lastModified)), m_contentLength(contentLength) {}

ResourceFingerprint ResourceFingerprint::fromHeaders(const QHash<QString, QString> &headers) {
    bool ok = false;
    // A missing or non-numeric header leaves ok false and the length absent, which keeps "unknown"
    // apart from a real length of 0.
    const qint64 length = headers.value(QStringLiteral("content-length")).trimmed().toLongLong(&ok, 10);
    std::optional<qint64> contentLength;
    if (ok)
        contentLength = length;
    std::optional<QString> etag;
    if (headers.contains(QStringLiteral("etag")))
        etag = headers.value(QStringLiteral("etag"));
    std::optional<QString> lastModified;
    if (headers.contains(QStringLiteral("last-modified")))
        lastModified = headers.value(QStringLiteral("last-modified"));
    return ResourceFingerprint(etag, lastModified, contentLength);
}

std::optional<QString> ResourceFingerprint::normalizeEtag(const std::optional<QString> &etag) {
    if (!etag)
        return std::nullopt;
    QString t = etag->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The mark is looked for at the very start, hence the trim before it. W/"abc" becomes "abc"
    // with its quotes kept, and a bare W/ becomes none.
    if (isWeakEtag(t)) {
        t = t.mid(2).trimmed();
        if (t.isEmpty())
            return std::nullopt;
    }
    return t;
}

bool ResourceFingerprint::isWeakEtag(const QString &etag) {
    return etag.startsWith(QLatin1StringView("W/")) || etag.startsWith(QLatin1StringView("w/"));
}

std::optional<QString> ResourceFingerprint::blankToNull(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Equal tags don't settle it, because normalizeEtag has removed the weak mark: with tag "a" on
// both sides, lengths 120 and 130 still mean a change. A date or length known on one side only is
// ignored here.
bool ResourceFingerprint::sameAs(const ResourceFingerprint &other) const {
    if (m_etag && other.m_etag) {
        if (*m_etag != *other.m_etag)
            return false;
        if (m_lastModified && other.m_lastModified && *m_lastModified != *other.m_lastModified)
            return false;
        if (m_contentLength && other.m_contentLength && *m_contentLength != *other.m_contentLength)
            return false;
        return true;
    }
    // Without a tag on both sides, date and length decide, and more strictly: a value present on
    // one side only counts as a difference, while two absent ones match.
    return m_lastModified == other.m_lastModified && m_contentLength == other.m_contentLength;
}

namespace {
QString orNull(const std::optional<QString> &v) {
    return v ? *v : QStringLiteral("null");
}
} // namespace

QString ResourceFingerprint::toString() const {
    return QStringLiteral("Res(etag: %1, lm: %2, len: %3)")
        .arg(orNull(m_etag), orNull(m_lastModified),
             m_contentLength ? QString::number(*m_contentLength) : QStringLiteral("null"));
}

RemoteFingerprint::RemoteFingerprint(std::optional<ResourceFingerprint> index, std::optional<ResourceFingerprint> meta,
                                     std::chrono::milliseconds rtt)
    : m_index(std::move(index)), m_meta(std::move(meta)), m_rtt(rtt) {}

// A resource that appeared or vanished counts as a change; one absent on both sides does not.
bool RemoteFingerprint::same(const std::optional<ResourceFingerprint> &a, const std::optional<ResourceFingerprint> &b) {
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return a->sameAs(*b);
}

// The round-trip time is left out, since it varies between probes of an unchanged vault.
bool RemoteFingerprint::sameAs(const RemoteFingerprint &other) const {
    return same(m_index, other.m_index) && same(m_meta, other.m_meta);
}

// Each part is replaced separately: if this device wrote only the index, the meta part stays as
// probed. Otherwise the next comparison would take the device's own upload for a remote change.
// The round-trip time stays that of this probe.
RemoteFingerprint RemoteFingerprint::mergedWithSelfWritten(const RemoteFingerprint &selfWritten) const {
    return RemoteFingerprint(selfWritten.m_index ? selfWritten.m_index : m_index,
                             selfWritten.m_meta ? selfWritten.m_meta : m_meta, m_rtt);
}

QString RemoteFingerprint::toString() const {
    return QStringLiteral("RemoteFp(index: %1, meta: %2, rtt: %3)")
        .arg(m_index ? m_index->toString() : QStringLiteral("null"),
             m_meta ? m_meta->toString() : QStringLiteral("null"),
             QStringLiteral("%1ms").arg(m_rtt.count()));
}

// ---- client defaults --------------------------------------------------------------------------

QCoro::Task<QList<RemoteIndexCopy>> SyncClient::readIndexConflictCopies(QString vault) {
    Q_UNUSED(vault);
    co_return QList<RemoteIndexCopy>{};
}

QCoro::Task<void> SyncClient::deleteIndexConflictCopies(QString vault, QStringList names) {
    Q_UNUSED(vault);
    Q_UNUSED(names);
    co_return;
}

// The precondition is dropped and the upload replaces whatever is there. A transport that reports
// supportsConditionalUploads() must therefore override this method too.
QCoro::Task<void> SyncClient::uploadFileIf(QString vault, QString rel, QString localFile,
                                           UploadPrecondition precondition) {
    Q_UNUSED(precondition);
    co_await uploadFile(std::move(vault), std::move(rel), std::move(localFile));
}

// None here means that no tag is available; it does not say that the file is missing.
QCoro::Task<std::optional<QString>> SyncClient::remoteFileEtag(QString vault, QString rel) {
    Q_UNUSED(vault);
    Q_UNUSED(rel);
    co_return std::nullopt;
}

QCoro::Task<QStringList> RemoteListingCompat::namesOrThrow(QCoro::Task<RemoteListing> listing) {
    RemoteListing result = co_await listing;
    // Returning bare names would lose the complete flag, and the caller could take a name that was
    // not listed for a deleted file.
    if (!result.complete)
        throw HttpError(QStringLiteral("remote listing incomplete (not a 404)"));
    co_return result.names;
}

} // namespace zd::sync
