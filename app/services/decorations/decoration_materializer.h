#pragma once
// Copies the image of each user sticker (resource id "user-…") of a decoration list from the
// machine-local material library into the vault, as the decoration blob named by the SHA-256
// of its bytes, and records that hash in the decoration's extras under "sha256". Another
// device that receives the note reads the image from there, since the library never leaves
// this machine. Lists whose hashes are missing, malformed or (while a heal is pending) point
// to blobs that no longer read are repaired the same way.
//
// Nothing here fails towards the caller: a sticker whose image could not be stored is logged
// and kept as it was, so the next save or load tries again.
#include "core/decorations/decoration.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

class EncryptedRepo;
class MaterialLibraryService;

struct MaterializeResult {
    // The input list itself when nothing was done; otherwise a new list in the same order.
    QList<Decoration> decorations;
    // At least one record was replaced.
    bool changed = false;
};

// Where the images come from and go to. A null store means no vault store is set up; a null
// library means the process's own.
struct MaterializerSources {
    EncryptedRepo *store = nullptr;
    MaterialLibraryService *library = nullptr;
};

class DecorationMaterializer {
public:
    // "^[0-9a-f]{64}$".
    static bool isValidHash(const QString &text);

    static QCoro::Task<MaterializeResult> materializeInsertedUserStickers(QList<Decoration> decorations, bool syncEnabled,
                                                                          MaterializerSources sources,
                                                                          bool verifyReadable = false);
    // After a note is loaded: materialises only when a sticker lacks a valid hash or the vault
    // has a decoration heal pending (then every stored blob is read back first).
    static QCoro::Task<MaterializeResult> lazyBackfill(QList<Decoration> decorations, bool syncEnabled,
                                                       MaterializerSources sources);
    // The hash of the sticker's image after storing its blob; none when the library has no
    // bytes for it. Raises the store's errors (no store, locked vault, write failure).
    static QCoro::Task<std::optional<QString>> materializeOne(QString resourceId, MaterializerSources sources);
    // The vault returns bytes for the decoration blob of that hash; false on any error.
    static QCoro::Task<bool> blobIsReadable(QString hash, MaterializerSources sources);
    // A resource id for logs: longer than 12 characters, its first 8, "…(", its length, ")".
    static QString redact(const QString &text);
    // The vault blob key of the decoration image of a hash.
    static QString blobKey(const QString &hash);
};

} // namespace zd
