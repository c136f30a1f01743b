// Fuzz entry point: any bytes as a saved recovery key file (the key's text) and as the
// recovery entry of mk.json. A text that decodes is a key whose own text decodes to the
// same secret; an entry is refused with a named error or opens (or not) a master key.
#include "fuzz_quiet.h"

#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace zd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    fuzz::ensureApplication();

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const std::optional<QByteArray> secret = RecoveryKey::decode(text);
    if (RecoveryKey::isValid(text) != secret.has_value())
        fuzz::broken("isValid and decode disagree on a recovery key text");
    if (secret) {
        if (secret->size() != RecoveryKey::kSecretBytes)
            fuzz::broken("a recovery key decodes to a secret of the wrong size");
        const std::optional<QByteArray> again = RecoveryKey::decode(RecoveryKey::encode(*secret));
        if (!again || *again != *secret)
            fuzz::broken("a recovery key's own text does not decode to its secret");
    }

    // The bytes as the recovery entry, opened with the decoded secret (or a fixed one).
    std::optional<Json> entry = parseJson(bytes);
    if (!entry)
        return 0;
    // A derivation is as slow as the entry's count asks, within the same bounds as the
    // master key's; the run keeps each one at the lowest count allowed.
    if (entry->is_object() && entry->contains("iter") && (*entry)["iter"].is_number()) {
        const double iter = (*entry)["iter"].get<double>();
        if (iter > MkKdfParams::kMinIterations && iter <= MkKdfParams::kMaxIterations)
            (*entry)["iter"] = MkKdfParams::kMinIterations;
    }
    try {
        (void)fuzz::run(
            EncryptedRepo::unwrapMkWithRecoveryMap(*entry, secret.value_or(QByteArray(RecoveryKey::kSecretBytes, '\x11'))));
    } catch (const FormatError &) {
    } catch (const KdfParamsOutOfRange &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "a recovery entry is refused with an unnamed error: %s\n", e.what());
        std::abort();
    }
    return 0;
}
