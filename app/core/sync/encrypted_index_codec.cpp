/*
 * Turns the index text into a cipher box under the master key and back again. Encoding needs an
 * unlocked key. Decoding tries the cipher box first and a plain JSON object second, and throws
 * when the payload is neither. Large payloads go through a worker thread while the coroutine waits
 * for the result.
 */
#include "core/sync/encrypted_index_codec.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace zd::sync {
namespace {
// The limit is exclusive: 65,535 bytes are handled inline, 65,536 go to the worker. Encoding
// measures the plain text, decoding the box.
constexpr qsizetype kWorkerBytes = 64 * 1024;
}

// Only the trimmed length enters the message, so no index text ends up in the error.
FormatError EncryptedIndexCodec::corrupt(const QString &payload) {
    return FormatError(QStringLiteral("index payload is neither decryptable ciphertext nor a JSON object (%1 chars) — "
                                      "treating as corrupt, NOT as empty")
                           .arg(payload.trimmed().size()));
}

QCoro::Task<QString> EncryptedIndexCodec::encodeAsync(QByteArray plain) const {
    if (m_mk.isNull())
        throw StateError(QStringLiteral("Vault not unlocked: index cannot be sealed"));
    // Copied out first, so the worker's lambda holds its own key and does not touch this codec
    // from another thread.
    const QByteArray key = m_mk.bytes();
    if (plain.size() < kWorkerBytes)
        co_return QString::fromUtf8(crypto::sealBox(key, plain));
    QFuture<QByteArray> sealed = QtConcurrent::run([key, plain] { return crypto::sealBox(key, plain); });
    const QByteArray box = co_await sealed;
    co_return QString::fromUtf8(box);
}

QCoro::Task<DecodedIndex> EncryptedIndexCodec::decodeAsync(QString payload) {
    const QString trimmed = payload.trimmed();
    // Cleared before the first check that can throw, so a failed read does not leave the previous
    // flag standing.
    m_lastReadWasPlaintext = false;
    if (trimmed.isEmpty())
        throw FormatError(QStringLiteral("index payload is empty (0 bytes) — the writer never emits an empty index, so "
                                         "this is a half-written file, NOT an empty vault"));
    const QByteArray bytes = trimmed.toUtf8();
    if (bytes.startsWith('{') && crypto::looksLikeBox(bytes) && !m_mk.isNull()) {
        try {
            const QByteArray key = m_mk.bytes();
            QByteArray plain;
            if (bytes.size() < kWorkerBytes) {
                plain = crypto::openBox(key, bytes);
            } else {
                QFuture<QByteArray> opened = QtConcurrent::run([key, bytes] { return crypto::openBox(key, bytes); });
                plain = co_await opened;
            }
            if (auto compact = indexdoc::readCompactFiles(plain)) {
                DecodedIndex out;
                out.compactFiles = std::move(compact);
                co_return out;
            }
            std::optional<Json> doc = parseJson(plain);
            if (doc) {
                DecodedIndex out;
                // Anything but an object carries no catalogue: the caller sees no "files" and
                // scans, rather than taking it for an empty vault.
                out.document = std::make_shared<const Json>(doc->is_object() ? std::move(*doc) : Json::object());
                co_return out;
            }
            qWarning("[Sync] remote index opened but its plain text is not JSON");
        } catch (const ZdError &e) {
            qWarning("[Sync] remote index box did not open: %s", qPrintable(e.message()));
        }
    }
    // Reached by payloads that are no box, by a null key, and by boxes that did not open or held
    // no JSON.
    std::optional<Json> clear = parseJson(bytes);
    if (clear && clear->is_object()) {
        m_lastReadWasPlaintext = true;
        DecodedIndex out;
        out.document = std::make_shared<const Json>(std::move(*clear));
        out.readInClear = true;
        co_return out;
    }
    throw corrupt(payload);
}

} // namespace zd::sync
