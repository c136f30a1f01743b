// Fuzz entry point: any bytes as an index snapshot file, and as the plain text a snapshot
// holds. A snapshot the recovery accepts (its records read) must load as an index.
#include "fuzz_quiet.h"

#include "core/crypto/crypto.h"
#include "services/vault/vault_index.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace zd;

namespace {
const QByteArray &fixedKey() {
    static const QByteArray key(32, '\x5a');
    return key;
}

// The recovery's steps over a snapshot's plain text: a JSON object whose records all read
// is the one restored, and then loaded as the index.
void recoverFrom(const QByteArray &plain) {
    const std::optional<Json> root = parseJson(plain);
    if (!root || !root->is_object() || !VaultIndex::recordsRead(*root, QStringLiteral("fuzz")))
        return;
    VaultIndex index;
    try {
        (void)index.adopt(*root);
    } catch (const std::exception &) {
        fuzz::broken("a snapshot whose records read does not load as an index");
    }
    // The index it became writes and reads back as itself.
    const QByteArray again = index.serialize();
    const std::optional<Json> reread = parseJson(again);
    if (!reread || !VaultIndex::recordsRead(*reread, QStringLiteral("fuzz again")))
        fuzz::broken("a recovered index does not read back");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The file as it lies in the snapshot folder: a box under some key, or damage.
    if (crypto::looksLikeBox(bytes)) {
        try {
            recoverFrom(crypto::openBox(fixedKey(), bytes));
        } catch (const std::exception &) {
            // not this key, or a damaged box: the recovery skips it
        }
    }
    // The same bytes as what a box under the vault's key holds.
    const QByteArray box = crypto::sealBoxWithNonce(fixedKey(), bytes, QByteArray(12, '\x01'));
    QByteArray opened;
    try {
        opened = crypto::openBox(fixedKey(), box);
    } catch (const std::exception &) {
        fuzz::broken("a sealed snapshot does not open under its key");
    }
    if (opened != bytes)
        fuzz::broken("a sealed snapshot opens to other bytes");
    recoverFrom(opened);
    return 0;
}
