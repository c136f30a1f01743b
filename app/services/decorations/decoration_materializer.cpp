/*
 * Gives user stickers a vault copy of their image and writes the hash of that copy back into the
 * list. materializeInsertedUserStickers walks the list and hands each sticker that needs work to
 * materializeOne, which reads the library, hashes the bytes and writes the blob before it returns
 * the hash. lazyBackfill decides whether a loaded list needs the walk at all, and whether stored
 * hashes must be proved by blobIsReadable. A new hash reaches a record only after its blob write
 * has finished.
 */
#include "services/decorations/decoration_materializer.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/stickers/material_library_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kTag = QStringLiteral("[DecorationMaterializer] ");

bool isUserSticker(const Decoration &d) { return d.resourceId.startsWith(QLatin1String("user-")); }

// A missing and a malformed hash count the same, so both lead to a new copy of the image.
// Uppercase digits are malformed too; the hashes made here are lowercase hex.
std::optional<QString> validHashOf(const Decoration &d) {
    const std::optional<QString> sha = decorationExtraString(d.extras, "sha256");
    if (sha && DecorationMaterializer::isValidHash(*sha))
        return sha;
    return std::nullopt;
}

QString cutError(const QString &error) { return error.size() > 120 ? error.left(120) + QStringLiteral("…") : error; }

MaterialLibraryService &libraryOf(const MaterializerSources &sources) {
    return sources.library ? *sources.library : MaterialLibraryService::instance();
}

// Turns a null store into an exception, which the list walk catches per sticker; lazyBackfill and
// blobIsReadable test the pointer themselves.
EncryptedRepo &storeOf(const MaterializerSources &sources) {
    if (!sources.store)
        throw StateError(QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
    return *sources.store;
}

// Other extras keys are kept; extras that are missing or not a JSON object give way to an object
// holding just the hash.
Decoration withHash(const Decoration &d, const QString &hash) {
    Json extras = d.extras && d.extras->is_object() ? *d.extras : Json::object();
    extras["sha256"] = hash.toStdString();
    return d.copyWith({.extras = makeDecorationExtras(std::move(extras))});
}

} // namespace

bool DecorationMaterializer::isValidHash(const QString &text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

QString DecorationMaterializer::blobKey(const QString &hash) {
    return QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png");
}

// The 15-character id "user-0123456789" becomes "user-012…(15)".
QString DecorationMaterializer::redact(const QString &text) {
    if (text.size() <= 12)
        return text;
    return text.left(8) + QStringLiteral("…(") + QString::number(text.size()) + QLatin1Char(')');
}

// The sources hold plain pointers, so the store and library must outlive the task across its
// awaits. Each input decoration is appended to the output exactly once, whichever branch it takes,
// which keeps length and order equal.
QCoro::Task<MaterializeResult> DecorationMaterializer::materializeInsertedUserStickers(QList<Decoration> decorations,
                                                                                     bool syncEnabled,
                                                                                     MaterializerSources sources,
                                                                                     bool verifyReadable) {
    if (!syncEnabled || std::none_of(decorations.cbegin(), decorations.cend(), isUserSticker))
        co_return MaterializeResult{std::move(decorations), false};
    QList<Decoration> out;
    out.reserve(decorations.size());
    bool changed = false;
    // One after the other: each waits for its library read and vault write.
    for (const Decoration &d : std::as_const(decorations)) {
        if (!isUserSticker(d)) {
            out.append(d);
            continue;
        }
        const QString resourceId = d.resourceId;
        if (const std::optional<QString> stored = validHashOf(d)) {
            // Without verifyReadable a well-formed hash is taken at its word and the vault is not
            // read.
            if (!verifyReadable) {
                out.append(d);
                continue;
            }
            const QString storedHash = *stored;
            if (co_await blobIsReadable(storedHash, sources)) {
                out.append(d);
                continue;
            }
            try {
                const std::optional<QString> hash = co_await materializeOne(resourceId, sources);
                // The blob has now been written under the hash of the library's present bytes.
                // When that equals the stored hash the record is already right, so a blob can be
                // healed while changed stays false.
                if (hash && *hash != storedHash) {
                    out.append(withHash(d, *hash));
                    changed = true;
                } else {
                    out.append(d);
                }
            } catch (const std::exception &e) {
                DiagnosticLog::instance().record(kTag + QStringLiteral("heal failed for ") + redact(resourceId) +
                                                 QStringLiteral(": ") + cutError(errorMessage(e)));
                out.append(d);
            }
            continue;
        }
        try {
            const std::optional<QString> hash = co_await materializeOne(resourceId, sources);
            if (hash) {
                out.append(withHash(d, *hash));
                changed = true;
            } else {
                out.append(d);
            }
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(kTag + QStringLiteral("materialize failed for ") + redact(resourceId) +
                                             QStringLiteral(": ") + cutError(errorMessage(e)));
            out.append(d);
        }
    }
    if (!changed)
        co_return MaterializeResult{std::move(decorations), false};
    co_return MaterializeResult{std::move(out), true};
}

QCoro::Task<MaterializeResult> DecorationMaterializer::lazyBackfill(QList<Decoration> decorations, bool syncEnabled,
                                                                    MaterializerSources sources) {
    if (!syncEnabled)
        co_return MaterializeResult{std::move(decorations), false};
    bool healPending = false;
    if (sources.store) {
        // A failed check leaves healPending false, so the load goes on and only a sticker without
        // a valid hash starts the walk.
        try {
            healPending = co_await sources.store->isDecorationHealPending();
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(kTag + QStringLiteral("heal check failed: ") + cutError(errorMessage(e)));
        }
    }
    const bool lacking = std::any_of(decorations.cbegin(), decorations.cend(),
                                     [](const Decoration &d) { return isUserSticker(d) && !validHashOf(d); });
    // healPending doubles as verifyReadable: when a hash is lacking but no heal is pending,
    // stickers that already have one pass through without a vault read.
    if (lacking || healPending)
        co_return co_await materializeInsertedUserStickers(std::move(decorations), syncEnabled, sources, healPending);
    co_return MaterializeResult{std::move(decorations), false};
}

QCoro::Task<std::optional<QString>> DecorationMaterializer::materializeOne(QString resourceId, MaterializerSources sources) {
    MaterialLibraryService &library = libraryOf(sources);
    const std::optional<QString> manifestHash = co_await library.sha256ForResourceId(resourceId);
    const std::optional<QByteArray> bytes = co_await library.readBytes(resourceId);
    if (!bytes)
        co_return std::nullopt;
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
    // The manifest hash is only compared and logged. The blob is named by what the bytes really
    // hash to, so key and content agree even when the manifest differs.
    if (manifestHash && *manifestHash != hash)
        DiagnosticLog::instance().record(kTag + QStringLiteral("manifest sha mismatch for ") + redact(resourceId) +
                                         QStringLiteral(" — using bytes hash"));
    // Asked for only once bytes exist, so a sticker without library bytes yields none rather than
    // the missing-store error.
    EncryptedRepo &store = storeOf(sources);
    const QString key = blobKey(hash);
    QByteArray data = *bytes;
    co_await store.writeVaultBlob(key, std::move(data));
    co_return hash;
}

QCoro::Task<bool> DecorationMaterializer::blobIsReadable(QString hash, MaterializerSources sources) {
    if (!sources.store || !isValidHash(hash))
        co_return false;
    try {
        const QString key = blobKey(hash);
        const std::optional<QByteArray> bytes = co_await sources.store->readVaultBlob(key);
        co_return bytes.has_value();
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(kTag + QStringLiteral("blob read failed for ") + hash.left(8) + QStringLiteral(": ") +
                                         cutError(errorMessage(e)));
    }
    co_return false;
}

} // namespace zd
