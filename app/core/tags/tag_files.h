#pragma once
// The vault's tag files: their keys and names, which travel with sync and which stay on
// this machine, the cipher-box envelope each is stored in (AES-256-GCM under the vault's
// master key), and their re-encryption when the master key is replaced.
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

namespace TagFileKeys {
inline const QString graph = QStringLiteral("tag_graph_v2");
inline const QString styles = QStringLiteral("tag_styles_v2");
inline const QString inferenceCache = QStringLiteral("tag_inference_cache");
inline const QString suggestions = QStringLiteral("tag_suggestions");
inline const QString usage = QStringLiteral("tag_usage");
inline const QString domains = QStringLiteral("tag_domains");
} // namespace TagFileKeys

// The two synced keys and the four local cache keys, each group in its fixed order.
const QStringList &syncedTagFileKeys();
const QStringList &localTagCacheKeys();
bool isSyncedTagFileKey(const QString &key);
bool isLocalTagCacheKey(const QString &key);

QString encryptedTagFileName(const QString &key);
QString plaintextTagFileName(const QString &key);
// Plain and encrypted names of every local cache: the sync filter skips them.
const QSet<QString> &kLocalTagCacheFileNames();
inline const QString kLegacyTagStylesFileName = QStringLiteral("tag_styles.json");
// ".sync/base_tags" inside the vault folder, with the platform's separator.
QString tagBaseCopyFolder(const QString &vaultFolder);

// Substring test only: leading white space dropped, starts with "{" and holds the quoted
// names "ct", "nonce" and "mac".
bool looksLikeTagCipherText(const QString &text);

// A tag file that exists but cannot be decrypted, or a write that found no key.
class TagFileUndecryptable : public StateError {
public:
    explicit TagFileUndecryptable(const QString &tagFileKey)
        : StateError(QStringLiteral("TagFileUndecryptable(") + tagFileKey + QStringLiteral(")")), key(tagFileKey) {}
    QString key;
};

// Reads a tag cache file through `reader` (key -> text, none when missing): its JSON
// object, or none when the file is missing. Throws FormatError when it is not one.
QCoro::Task<std::optional<Json>> readTagCacheObject(std::function<QCoro::Task<std::optional<QString>>(QString key)> reader,
                                                    QString key);

// Writes a text file crash-safely.
using TagFileWriter = std::function<QCoro::Task<void>(QString path, QString text)>;
// The writer used when no other is given: the atomic replacement of utils.
TagFileWriter defaultTagFileWriter();

class TagFileCipher {
public:
    // Gives the key to use, or nothing (vault locked, no store, another vault). A provider
    // that throws counts as giving nothing. Nothing is cached: each call asks again.
    using KeyProvider = std::function<std::optional<QByteArray>()>;
    explicit TagFileCipher(KeyProvider provider) : m_provider(std::move(provider)) {}

    // The cipher-box text, or nothing without a key. Errors of the encryption propagate.
    QCoro::Task<std::optional<QString>> encrypt(QString plaintext) const;
    // The plain text, or nothing: no key, not an envelope, or any failure. Never throws.
    QCoro::Task<std::optional<QString>> decrypt(QString text) const;
    // Whether the file exists, decrypts with this cipher and holds exactly this text.
    QCoro::Task<bool> holdsSamePlaintext(QString filePath, QString plaintext) const;

    std::optional<QByteArray> key() const;

private:
    KeyProvider m_provider;
};

// Relative paths re-encrypted on a master-key change: the synced files with their base
// copies, then the local caches.
QStringList rotationTagFileRelativePaths();

// Moves the vault's tag files from the old to the new master key; returns how many listed
// files end under the new key. One file's failure is logged and never stops the others.
QCoro::Task<int> reEncryptVaultTagFiles(TagFileWriter writer, QByteArray newKey, QByteArray oldKey,
                                        QString vaultFolder);

} // namespace zd
