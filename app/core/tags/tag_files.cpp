/*
 * Names the tag files of a vault and moves their contents in and out of cipher boxes. The name set
 * of the local caches and the list of rotation paths are both built from the key lists, so a
 * change to a list reaches them too. TagFileCipher asks its provider for the key on each call and
 * answers with nothing when there is none, so callers must test the result. Rotation runs two such
 * ciphers, one per master key, over the listed paths and hands the new boxes to the caller's
 * writer.
 */
#include "core/tags/tag_files.h"

#include "core/crypto/crypto.h"
#include "utils/atomic_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <typeinfo>

namespace zd {

namespace {

// None means that the file could not be opened; an empty file gives an empty text instead.
std::optional<QString> readTextFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

} // namespace

const QStringList &syncedTagFileKeys() {
    static const QStringList keys{TagFileKeys::graph, TagFileKeys::styles};
    return keys;
}

const QStringList &localTagCacheKeys() {
    static const QStringList keys{TagFileKeys::inferenceCache, TagFileKeys::suggestions, TagFileKeys::usage,
                                  TagFileKeys::domains};
    return keys;
}

bool isSyncedTagFileKey(const QString &key) {
    return syncedTagFileKeys().contains(key);
}

bool isLocalTagCacheKey(const QString &key) {
    return localTagCacheKeys().contains(key);
}

QString encryptedTagFileName(const QString &key) {
    return key + QStringLiteral(".json.enc");
}

QString plaintextTagFileName(const QString &key) {
    return key + QStringLiteral(".json");
}

// Holds two names per cache key, eight in all: tag_usage gives tag_usage.json and
// tag_usage.json.enc.
const QSet<QString> &kLocalTagCacheFileNames() {
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const QString &k : localTagCacheKeys()) {
            out.insert(plaintextTagFileName(k));
            out.insert(encryptedTagFileName(k));
        }
        return out;
    }();
    return names;
}

QString tagBaseCopyFolder(const QString &vaultFolder) {
    return QDir(vaultFolder).filePath(QStringLiteral(".sync") + QDir::separator() + QStringLiteral("base_tags"));
}

// A pass only makes the text worth trying to open, since plain JSON with the same three member
// names passes too. A blank text ends at the bounds check, before text[i] could read past the end.
bool looksLikeTagCipherText(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i >= text.size() || text[i] != QLatin1Char('{'))
        return false;
    return text.contains(QLatin1String("\"ct\"")) && text.contains(QLatin1String("\"nonce\"")) &&
           text.contains(QLatin1String("\"mac\""));
}

TagFileWriter defaultTagFileWriter() {
    return [](QString path, QString text) -> QCoro::Task<void> {
        writeFileAtomic(path, text.toUtf8());
        // Makes the lambda a coroutine, so that an exception from the write reaches the caller at
        // its co_await.
        co_return;
    };
}

// ---- cipher ---------------------------------------------------------------------------------

std::optional<QByteArray> TagFileCipher::key() const {
    if (!m_provider)
        return std::nullopt;
    try {
        std::optional<QByteArray> k = m_provider();
        // A key of the wrong length counts as no key, so encrypt and decrypt give nothing instead
        // of handing it to the crypto code.
        if (k && k->size() != crypto::kKeyBytes)
            return std::nullopt;
        return k;
    } catch (const std::exception &) {
        // A store that is not set up, or a vault that is locked: no key.
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> TagFileCipher::encrypt(QString plaintext) const {
    const std::optional<QByteArray> k = key();
    if (!k)
        co_return std::nullopt;
    co_return QString::fromUtf8(crypto::sealBox(*k, plaintext.toUtf8()));
}

QCoro::Task<std::optional<QString>> TagFileCipher::decrypt(QString text) const {
    const std::optional<QByteArray> k = key();
    if (!k || !looksLikeTagCipherText(text))
        co_return std::nullopt;
    try {
        co_return QString::fromUtf8(crypto::openBox(*k, text.trimmed().toUtf8()));
    } catch (const std::exception &) {
        // Wrong key, damaged box or failed authentication: the caller treats the file as
        // unreadable (synced) or absent (cache).
        co_return std::nullopt;
    }
}

// Compares decrypted texts, not boxes, because a box also carries a nonce. A missing file, a
// missing key and a damaged box all give false, the same answer as a different text.
QCoro::Task<bool> TagFileCipher::holdsSamePlaintext(QString filePath, QString plaintext) const {
    const std::optional<QString> stored = readTextFile(filePath);
    if (!stored)
        co_return false;
    const std::optional<QString> plain = co_await decrypt(*stored);
    co_return plain && *plain == plaintext;
}

// ---- rotation -------------------------------------------------------------------------------

QStringList rotationTagFileRelativePaths() {
    const QString base = QStringLiteral(".sync") + QDir::separator() + QStringLiteral("base_tags") + QDir::separator();
    QStringList out;
    for (const QString &k : syncedTagFileKeys()) {
        // Puts each synced file directly before its base copy, so the full list is 2 x 2 synced
        // paths followed by 4 caches.
        out << encryptedTagFileName(k) << base + encryptedTagFileName(k);
    }
    for (const QString &k : localTagCacheKeys())
        out << encryptedTagFileName(k);
    return out;
}

// Both keys have the same type and the new one comes first, so swapped arguments would still
// compile. Files that do not exist are passed over without being counted.
QCoro::Task<int> reEncryptVaultTagFiles(TagFileWriter writer, QByteArray newKey, QByteArray oldKey,
                                        QString vaultFolder) {
    const TagFileCipher next([newKey] { return std::optional<QByteArray>(newKey); });
    const TagFileCipher previous([oldKey] { return std::optional<QByteArray>(oldKey); });
    int count = 0;
    for (const QString &rel : rotationTagFileRelativePaths()) {
        const QString path = QDir(vaultFolder).filePath(rel);
        if (!QFileInfo::exists(path))
            continue;
        const QString name = QFileInfo(path).fileName();
        try {
            const std::optional<QString> text = readTextFile(path);
            if (!text)
                throw IoError(QStringLiteral("cannot read"));
            // A file that already opens under the new key is counted and left alone, which lets an
            // interrupted rotation be run again. The test is on the optional, so an empty plain
            // text counts as opened.
            if (co_await next.decrypt(*text)) {
                ++count;
                continue;
            }
            const std::optional<QString> plain = co_await previous.decrypt(*text);
            if (!plain) {
                qWarning().noquote() << QStringLiteral("[TagFileCipher] rotation skip (unreadable under old MK): ") + name;
                continue;
            }
            const std::optional<QString> box = co_await next.encrypt(*plain);
            // Reached when the new key has the wrong length; the file then keeps its old box and
            // is not counted.
            if (!box)
                continue;
            co_await writer(path, *box);
            ++count;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[TagFileCipher] rotation re-encrypt failed: %1 (%2)")
                                        .arg(name, QString::fromLatin1(typeid(e).name()));
        }
    }
    co_return count;
}

QCoro::Task<std::optional<Json>> readTagCacheObject(std::function<QCoro::Task<std::optional<QString>>(QString key)> reader,
                                                    QString key) {
    const std::optional<QString> text = co_await reader(key);
    if (!text)
        co_return std::nullopt;
    std::optional<Json> doc = parseJson(*text);
    // Valid JSON of another kind, such as an array, is refused as well, so callers can look up
    // members without checking.
    if (!doc || !doc->is_object())
        throw FormatError(key + QStringLiteral(" is not a JSON object"));
    co_return doc;
}

} // namespace zd
