#pragma once
// Seals the remote index text under the vault's master key and opens it again, with the
// tolerance the round relies on: an unreadable payload is an error, never an empty vault.
#include "core/crypto/crypto.h"
#include "core/sync/sync_index.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace zd::sync {

struct DecodedIndex {
    // The rows when the plain text was in the compact form this system writes (read without
    // building the document; paths not yet filtered); else none and `document` is set.
    std::optional<Catalogue> compactFiles;
    std::shared_ptr<const Json> document; // an object, unless compactFiles is set
    bool readInClear = false;  // the payload was a plain JSON object, not a cipher box
};

class EncryptedIndexCodec {
public:
    explicit EncryptedIndexCodec(crypto::SecretKey masterKey) : m_mk(std::move(masterKey)) {}

    // The cipher-box text of the plain document; large texts are sealed on a worker.
    QCoro::Task<QString> encodeAsync(QByteArray plain) const;
    // Throws FormatError for an empty payload or one that is neither a box that opens nor a
    // JSON object. A box that opens to anything but an object yields an empty object (no
    // "files": incompatible). A box that does not open yields the box object itself, which
    // has no "files" either.
    QCoro::Task<DecodedIndex> decodeAsync(QString payload);
    bool lastReadWasPlaintext() const { return m_lastReadWasPlaintext; }

    // The error for an unusable payload.
    static FormatError corrupt(const QString &payload);

private:
    crypto::SecretKey m_mk;
    bool m_lastReadWasPlaintext = false;
};

} // namespace zd::sync
