/*
 * Holds the vault's embedding vectors and their meta in two maps, `m_vectors` and `m_meta`, and
 * moves them to and from disk through the reader and writer given to `init`. Opening loads the
 * encrypted blobs, or else plaintext files of older versions, which are then rewritten as blobs.
 * Edits such as `put` and `remove` change memory and set dirty flags; a later `flush` encodes and
 * writes. `init`, `flush` and `dispose` take `m_chain`, and the methods ending in `Locked` expect
 * it to be held. `m_revision` tells `snapshot` when its cached copy is out of date, and
 * `m_readBlocked` stops a store that could not be read from being written over.
 */
#include "core/ai/embedding_store.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zd {

namespace {

// The two blob names are keys for the reader and writer. `kEncryptedFile` is a path under the
// vault root, used just to see whether the encrypted file exists and when it was last modified.
const QString kVectorsBlob = QStringLiteral("derived/emb/vectors");
const QString kMetaBlob = QStringLiteral("derived/emb/vectors.meta");
const QString kEncryptedFile = QStringLiteral("derived/emb/vectors.enc.json");
const QString kEmbJsonSuffix = QStringLiteral(".emb.json");

// Strict UTF-8: malformed bytes are an error, not a replacement character.
std::optional<QString> strictUtf8(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end of the input an error too, instead of holding
    // it back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A negative `topK` means no limit and 0 gives an empty list. The sort is not stable, so hits with
// equal scores may come in either order.
QList<std::pair<QString, double>> bestFirst(QList<std::pair<QString, double>> hits, int topK) {
    std::sort(hits.begin(), hits.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    if (topK >= 0 && hits.size() > topK)
        hits.resize(topK);
    return hits;
}

} // namespace

QByteArray utf8PrefixOnCharBoundary(const QString &id, int maxBytes) {
    QByteArray bytes = id.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // `bytes[end]` is the first byte to be dropped, and it exists because the size is over
    // `maxBytes`. With a limit of 36, 35 ASCII letters and then a two-byte character, byte 36 is a
    // continuation byte, so `end` steps back to 35 and the whole character goes.
    qsizetype end = maxBytes;
    // A continuation byte (10xxxxxx) at the cut means the character started before it.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

QByteArray encodeEmbeddingVectors(const OrderedMap<EmbeddingVector> &vectors) {
    const quint64 n = quint64(vectors.size());
    // The first vector sets the length for the whole file. The header has 16 bits for that length
    // and 32 for the count, hence the two limits checked next.
    const quint64 dims = vectors.isEmpty() ? 0 : quint64(vectors.begin()->second.size());
    if (dims > 0xFFFF)
        throw FormatError(QStringLiteral("embedding vectors of %1 floats do not fit the vector file").arg(dims));
    if (n > 0xFFFFFFFFull)
        throw FormatError(QStringLiteral("too many embedding vectors for the vector file"));
    const quint64 entry = BinFormat::entrySize(dims);
    // Zero filling matters for the ids: no id length is stored, so the zeros after an id shorter
    // than 36 bytes are what marks its end for the decoder. Two vectors of 768 floats take 12 + 2
    // * (36 + 3072) = 6228 bytes.
    QByteArray out(qsizetype(BinFormat::headerSize + n * entry), '\0');
    char *p = out.data();
    // Header layout: magic at 0, version at 4, vector length at 6, count at 8, entries from 12.
    // The explicit little-endian writes make the file the same on every host.
    std::memcpy(p, "TEVB", 4);
    qToLittleEndian<quint16>(BinFormat::version, p + 4);
    qToLittleEndian<quint16>(quint16(dims), p + 6);
    qToLittleEndian<quint32>(quint32(n), p + 8);
    char *e = p + BinFormat::headerSize;
    for (const auto &[id, v] : vectors) {
        const QByteArray idBytes = utf8PrefixOnCharBoundary(id, BinFormat::idBytes);
        std::memcpy(e, idBytes.constData(), size_t(idBytes.size()));
        // Every vector is written with the file's length: a shorter one padded with zeros,
        // a longer one cut, so the file always has the size its header announces.
        for (quint64 i = 0; i < dims; ++i)
            qToLittleEndian<float>(i < v.size() ? v[i] : 0.0f, e + BinFormat::idBytes + 4 * i);
        e += entry;
    }
    return out;
}

// Gives none when the bytes are not a complete vector file of this version, and raises FormatError
// for an id that is not UTF-8. `applySnapshot` treats both as a rejected file.
std::optional<OrderedMap<EmbeddingVector>> decodeEmbeddingVectors(const QByteArray &bytes) {
    if (bytes.size() < BinFormat::headerSize || std::memcmp(bytes.constData(), "TEVB", 4) != 0)
        return std::nullopt;
    const char *p = bytes.constData();
    if (qFromLittleEndian<quint16>(p + 4) != BinFormat::version)
        return std::nullopt;
    const quint64 dims = qFromLittleEndian<quint16>(p + 6);
    const quint64 count = qFromLittleEndian<quint32>(p + 8);
    // In 64 bits: count x entry size overflows 32 bits for a forged header.
    const quint64 entry = BinFormat::entrySize(dims);
    // Bytes after the last announced entry are tolerated; too few are not. The test must stay
    // ahead of `reserve` and the loop, so that a count the file cannot back neither sizes an
    // allocation nor leads to a read past the end.
    if (quint64(bytes.size()) < BinFormat::headerSize + count * entry)
        return std::nullopt;
    OrderedMap<EmbeddingVector> out;
    out.reserve(qsizetype(count));
    const char *e = p + BinFormat::headerSize;
    for (quint64 k = 0; k < count; ++k, e += entry) {
        // An id that fills all 36 bytes has no zero after it, so the search stops at the field's
        // end and the full width is taken.
        const char *zero = static_cast<const char *>(std::memchr(e, 0, BinFormat::idBytes));
        const qsizetype idLen = zero ? zero - e : BinFormat::idBytes;
        const std::optional<QString> id = strictUtf8(QByteArray(e, idLen));
        if (!id)
            throw FormatError(QStringLiteral("embedding vector file holds an id that is not UTF-8"));
        EmbeddingVector v(dims);
        for (quint64 i = 0; i < dims; ++i)
            v[i] = qFromLittleEndian<float>(e + BinFormat::idBytes + 4 * i);
        out.insert(*id, std::move(v));
    }
    return out;
}

double cosineSimilarityF32(const float *a, qsizetype aLen, const float *b, qsizetype bLen) {
    if (aLen == 0)
        return 0;
    if (bLen < aLen)
        throw FormatError(QStringLiteral("cosine similarity of a %1-float vector with a %2-float one").arg(aLen).arg(bLen));
    // Both norms run over `aLen` elements, so extra elements of b count neither here nor in the
    // dot product. For a = (3, 4) and b = (4, 3, 9) the result is 24 / (5 * 5) = 0.96.
    const double norms = std::sqrt(embeddingSumSquares(a, aLen)) * std::sqrt(embeddingSumSquares(b, aLen));
    return norms == 0 ? 0 : embeddingDot(a, b, aLen) / norms;
}

double cosineSimilarityF32(const EmbeddingVector &a, const EmbeddingVector &b) {
    return cosineSimilarityF32(a.data(), qsizetype(a.size()), b.data(), qsizetype(b.size()));
}

EmbeddingVector toFloat32(const QList<double> &values) {
    EmbeddingVector out(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i)
        out[size_t(i)] = float(values[i]);
    return out;
}

// ---------------------------------------------------------------- the store

EmbeddingStore &EmbeddingStore::instance() {
    static EmbeddingStore store;
    return store;
}

EmbeddingStore::EmbeddingStore() = default;

// Leaves `m_revision` alone: it must keep rising across vaults, or a number could repeat. The
// callers raise it themselves. Clearing `m_directory` is what makes `isOpen()` false.
void EmbeddingStore::resetState() {
    m_vectors.clear();
    m_meta.clear();
    m_metaDirty = false;
    m_directory.clear();
    m_rootPath.clear();
    m_reader = {};
    m_writer = {};
    m_readBlocked = false;
    m_vectorsDirty = false;
    m_snapshotCache.reset();
}

// The arguments are taken by value because the coroutine may wait for the lock after the caller's
// own objects are gone. The guard lives in the coroutine until the load has finished.
QCoro::Task<void> EmbeddingStore::init(QString rootPath, EmbeddingBlobReader reader, EmbeddingBlobWriter writer) {
    AsyncMutex::Guard guard = co_await m_chain.lock();
    co_await initLocked(std::move(rootPath), std::move(reader), std::move(writer));
}

QCoro::Task<bool> EmbeddingStore::flush() {
    AsyncMutex::Guard guard = co_await m_chain.lock();
    co_return co_await flushLocked();
}

QCoro::Task<void> EmbeddingStore::dispose() {
    AsyncMutex::Guard guard = co_await m_chain.lock();
    // The flush has to come before `resetState`, which drops the vectors and the writer. A failed
    // write is logged and the state is cleared all the same.
    if (isOpen() && !m_readBlocked)
        (void)co_await flushLocked();
    resetState();
    ++m_revision;
}

// The revision is raised twice because the load can suspend. The first marks the emptied store;
// the second discards a snapshot cached during the load, since `applySnapshot` and
// `migrateEmbJson` add rows without raising it.
QCoro::Task<void> EmbeddingStore::initLocked(QString rootPath, EmbeddingBlobReader reader, EmbeddingBlobWriter writer) {
    resetState();
    ++m_revision;
    m_directory = QDir(rootPath).filePath(QStringLiteral("derived/emb"));
    m_rootPath = rootPath;
    m_reader = std::move(reader);
    m_writer = std::move(writer);
    // A failed load does not fail the opening: the store stays open with whatever was loaded.
    try {
        co_await loadLocked();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EmbeddingStore] init failed: ") + errorMessage(e);
    }
    ++m_revision;
}

// Tries the sources in order: the encrypted blobs, `vectors.bin`, then single `.emb.json` files.
// Encrypted bytes that decrypt but are not a vector file fall through to the plaintext sources.
QCoro::Task<void> EmbeddingStore::loadLocked() {
    const QString encrypted = QDir(m_rootPath).filePath(kEncryptedFile);
    const QString plainBin = QDir(m_directory).filePath(QStringLiteral("vectors.bin"));
    if (QFileInfo::exists(encrypted)) {
        std::optional<QByteArray> vectors;
        std::optional<QByteArray> meta;
        try {
            // Raised to land in the catch below, so that a missing reader is handled like a locked
            // vault.
            if (!m_reader)
                throw StateError(QStringLiteral("no blob reader"));
            vectors = co_await m_reader(kVectorsBlob);
            if (vectors) {
                // Missing meta is accepted, and the vectors then load without model, hash or check
                // time. Meta that is not UTF-8 stops the load and blocks writing.
                meta = co_await m_reader(kMetaBlob);
                if (meta && !strictUtf8(*meta))
                    throw FormatError(QStringLiteral("the meta record is not UTF-8"));
            }
        } catch (const std::exception &e) {
            // Makes `flushLocked` refuse to write. Without it the store, empty in memory, would
            // replace vectors that exist but could not be read this time. Only `resetState` lifts
            // it, so it lasts until the next `init` or `dispose`.
            m_readBlocked = true;
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] encrypted vectors unreadable now (locked?): ") +
                                        errorMessage(e);
            co_return;
        }
        // No value, unlike an exception, means the blob cannot be recovered. Writing stays
        // allowed, so the next flush replaces it with newly made vectors.
        if (!vectors) {
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] encrypted vectors undecryptable, rebuilding");
            co_return;
        }
        if (applySnapshot(*vectors, meta ? &*meta : nullptr)) {
            bool keepPlain = false;
            try {
                const QFileInfo plain(plainBin);
                keepPlain = plain.exists() && plain.lastModified() > QFileInfo(encrypted).lastModified();
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[EmbeddingStore] comparing vectors.bin failed: ") + errorMessage(e);
            }
            // A newer plaintext file was written by an older version after this one last
            // ran; it stays for the user (or that version) rather than being lost unseen.
            if (!keepPlain)
                deletePlainResidue();
            co_return;
        }
    }
    if (QFileInfo::exists(plainBin)) {
        try {
            std::optional<QByteArray> metaText;
            QFile metaFile(QDir(m_directory).filePath(QStringLiteral("vectors.meta.json")));
            if (metaFile.exists()) {
                if (!metaFile.open(QIODevice::ReadOnly))
                    throw IoError(QStringLiteral("cannot open %1: %2").arg(metaFile.fileName(), metaFile.errorString()));
                metaText = metaFile.readAll();
            }
            QFile bin(plainBin);
            if (!bin.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("cannot open %1: %2").arg(plainBin, bin.errorString()));
            const QByteArray bytes = bin.readAll();
            if (!applySnapshot(bytes, metaText ? &*metaText : nullptr))
                qWarning().noquote() << QStringLiteral("[EmbeddingStore] legacy vectors.bin is not a vector file");
        } catch (const std::exception &e) {
            m_readBlocked = true;
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] legacy vectors.bin unreadable: ") + errorMessage(e);
            co_return;
        }
    } else {
        const std::optional<int> migrated = migrateEmbJson();
        if (!migrated) {
            m_readBlocked = true;
            co_return;
        }
        // With nothing migrated and no leftovers there is nothing to write. Leftovers alone still
        // go on to the flush, because that is what removes them.
        if (*migrated == 0 && plainResidue().isEmpty())
            co_return;
    }
    // The loaders set neither flag, and `flushLocked` returns early when both are clear. The
    // plaintext is deleted there only after both blobs are written, so a failed write leaves it in
    // place.
    m_vectorsDirty = true;
    m_metaDirty = true;
    (void)co_await flushLocked();
}

// Decodes everything before touching a member, so a false result leaves the store as it was.
bool EmbeddingStore::applySnapshot(const QByteArray &bytes, const QByteArray *metaJson) {
    std::optional<OrderedMap<EmbeddingVector>> decoded;
    try {
        decoded = decodeEmbeddingVectors(bytes);
    } catch (const std::exception &e) {
        // A malformed id makes the whole file unusable, as a bad header does.
        qWarning().noquote() << QStringLiteral("[EmbeddingStore] vector file rejected: ") + errorMessage(e);
        return false;
    }
    if (!decoded)
        return false;
    Json meta = Json::object();
    if (metaJson) {
        // With exceptions off, broken JSON comes back as a discarded value, which is not an object
        // and so becomes an empty one. The vectors are kept even when their meta is lost.
        meta = Json::parse(metaJson->constBegin(), metaJson->constEnd(), nullptr, false);
        if (!meta.is_object())
            meta = Json::object();
    }
    const auto objectAt = [&](const char *key) -> const Json * {
        const auto it = meta.find(key);
        return it != meta.end() && it->is_object() ? &*it : nullptr;
    };
    const Json *models = objectAt("models");
    const int n = int(decoded->size());
    for (auto &[id, v] : *decoded) {
        m_vectors.insert(id, std::move(v));
        Meta &m = m_meta[id];
        m = Meta();
        if (models) {
            const auto it = models->find(id.toStdString());
            // A model that is not a string is kept as its JSON text: the number 7 becomes "7".
            if (it != models->end())
                m.model = it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
        }
    }
    // Runs after the vectors are in, so that entries for ids without a vector can be dropped and
    // `m_meta` gains no orphans.
    for (const char *key : {"hashes", "checked"}) {
        const Json *values = objectAt(key);
        if (!values)
            continue;
        for (auto it = values->begin(); it != values->end(); ++it) {
            if (!it.value().is_number())
                continue;
            const QString id = fromStd(it.key());
            Meta *m = m_vectors.contains(id) ? &m_meta[id] : nullptr;
            if (!m)
                continue;
            const double value = it.value().get<double>();
            if (!std::isfinite(value))
                continue;
            // The step through `qint64` gives a negative number a defined result: -1 becomes
            // 4294967295. Casting a negative double straight to an unsigned type is undefined.
            if (std::strcmp(key, "hashes") == 0)
                m->hash = quint32(qint64(value));
            else
                m->checked = qint64(value);
        }
    }
    qInfo().noquote() << QStringLiteral("[EmbeddingStore] loaded %1 embeddings").arg(n);
    return true;
}

std::optional<int> EmbeddingStore::migrateEmbJson() {
    int migrated = 0;
    QDirIterator it(m_directory, {QStringLiteral("*") + kEmbJsonSuffix}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // An unreadable file ends the whole migration, whereas a malformed one is skipped below.
        // Going on would lead to the flush, which deletes these files, including the one not yet
        // read.
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] legacy %1 unreadable: %2").arg(path, f.errorString());
            return std::nullopt;
        }
        const QByteArray text = f.readAll();
        const QString name = it.fileName();
        // "abc.emb.json" gives the id "abc".
        const QString id = name.left(name.size() - kEmbJsonSuffix.size());
        try {
            const Json j = Json::parse(text.constBegin(), text.constEnd());
            if (!j.is_object() || !j.contains("v") || !j["v"].is_array())
                throw FormatError(QStringLiteral("no vector"));
            // The vector and model are built in locals first, so a file that fails halfway, such
            // as on an element that is not a number, adds nothing to the store.
            EmbeddingVector v;
            v.reserve(j["v"].size());
            for (const Json &x : j["v"])
                v.push_back(x.get<float>());
            QString model;
            if (j.contains("model"))
                model = fromStd(j["model"].get<std::string>());
            m_vectors.insert(id, std::move(v));
            Meta m;
            m.model = model;
            m_meta.insert(id, m);
            ++migrated;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] failed to migrate %1: %2").arg(path, errorMessage(e));
        }
    }
    if (migrated > 0)
        qInfo().noquote() << QStringLiteral("[EmbeddingStore] migrated %1 legacy .emb.json").arg(migrated);
    return migrated;
}

QStringList EmbeddingStore::plainResidue() const {
    QStringList out;
    // An empty path would make QDir mean the current working directory, and the caller deletes
    // what is listed here.
    if (m_directory.isEmpty())
        return out;
    const QDir dir(m_directory);
    for (const char *name : {"vectors.bin", "vectors.meta.json", "vectors.bin.tmp", "vectors.meta.json.tmp", "_legacy"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(path))
            out << path;
    }
    if (!dir.exists())
        return out;
    // The pattern does not match `vectors.enc.json`, which lies in the same directory and must
    // survive.
    QDirIterator it(m_directory, {QStringLiteral("*") + kEmbJsonSuffix}, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        out << it.next();
    return out;
}

void EmbeddingStore::deletePlainResidue() const {
    for (const QString &path : plainResidue()) {
        // `_legacy` may be a directory, which `QFile::remove` cannot delete.
        const QFileInfo info(path);
        const bool ok = info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!ok)
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] delete plaintext %1 failed: could not remove it").arg(path);
    }
}

QByteArray EmbeddingStore::encodeMeta() const {
    Json models = Json::object();
    Json hashes = Json::object();
    Json checked = Json::object();
    // Walks the vectors rather than `m_meta`, so just the ids that have a vector are written. A
    // hash or check time that is not known is left out instead of being written as 0.
    for (const auto &[id, v] : m_vectors) {
        const std::string key = id.toStdString();
        const Meta m = m_meta.value(id);
        models[key] = m.model.toStdString();
        if (m.hash)
            hashes[key] = *m.hash;
        if (m.checked)
            checked[key] = *m.checked;
    }
    Json j = Json::object();
    j["version"] = 1;
    j["updatedAt"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    j["models"] = std::move(models);
    j["hashes"] = std::move(hashes);
    j["checked"] = std::move(checked);
    return QByteArray::fromStdString(j.dump());
}

// True means that nothing was waiting or that all of it was written; false means that writing was
// refused or failed.
QCoro::Task<bool> EmbeddingStore::flushLocked() {
    if (!isOpen() || !m_writer || m_readBlocked)
        co_return false;
    if (!m_vectorsDirty && !m_metaDirty)
        co_return true;
    // The meta is written in both cases, because `put` and `remove` change it while setting only
    // the vector flag. Both blobs are encoded before the first wait, so they describe the same
    // state.
    const bool withVectors = m_vectorsDirty;
    QByteArray vectorBytes;
    QByteArray metaBytes;
    try {
        if (withVectors)
            vectorBytes = encodeEmbeddingVectors(m_vectors);
        metaBytes = encodeMeta();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EmbeddingStore] encode failed: ") + errorMessage(e);
        co_return false;
    }
    // Cleared before the writes, not after: a `put` that runs while the writer waits sets the flag
    // again, and its change is saved by the next flush.
    m_vectorsDirty = false;
    m_metaDirty = false;
    // Kept: the writer may outlive a dispose that runs while it waits.
    const EmbeddingBlobWriter writer = m_writer;
    if (withVectors) {
        try {
            co_await writer(kVectorsBlob, vectorBytes);
        } catch (const std::exception &e) {
            // Both flags return because the meta has not been written either. When just the meta
            // write fails, the vectors are already stored and only `m_metaDirty` is set.
            m_vectorsDirty = true;
            m_metaDirty = true;
            qWarning().noquote() << QStringLiteral("[EmbeddingStore] flush vectors failed: ") + errorMessage(e);
            co_return false;
        }
    }
    try {
        co_await writer(kMetaBlob, metaBytes);
    } catch (const std::exception &e) {
        m_metaDirty = true;
        qWarning().noquote() << QStringLiteral("[EmbeddingStore] flush meta failed: ") + errorMessage(e);
        co_return false;
    }
    deletePlainResidue();
    co_return true;
}

void EmbeddingStore::put(const QString &noteId, EmbeddingVector vector, const QString &model, qint64 checkedMs,
                         quint32 textHash) {
    // A vector of a new length pushes out those of other lengths, since the file has one length
    // for all. Storing 1024 floats beside three vectors of 768 removes all three. The first
    // vector's length decides whether the scan runs.
    if (!m_vectors.isEmpty() && m_vectors.begin()->second.size() != vector.size()) {
        const size_t len = vector.size();
        m_vectors.removeIf([&](const QString &id, const EmbeddingVector &v) {
            if (v.size() == len)
                return false;
            // `removeIf` works on `m_vectors` alone, so the matching meta has to go here.
            m_meta.remove(id);
            return true;
        });
    }
    m_vectors.insert(noteId, std::move(vector));
    m_meta.insert(noteId, Meta{model, textHash, checkedMs});
    // Nothing is written yet; the caller has to flush.
    m_vectorsDirty = true;
    ++m_revision;
}

void EmbeddingStore::remove(const QString &noteId) {
    m_meta.remove(noteId);
    // Removing an id that has no vector causes no write and keeps the cached snapshot.
    if (m_vectors.remove(noteId)) {
        m_vectorsDirty = true;
        ++m_revision;
    }
}

// Leaves `m_revision` alone because no vector changes, so the cached snapshot stays valid and the
// next flush can write the meta without the vectors.
void EmbeddingStore::markChecked(const QString &noteId, quint32 textHash, qint64 checkedMs) {
    if (!m_vectors.contains(noteId))
        return;
    Meta &m = m_meta[noteId];
    m.hash = textHash;
    m.checked = checkedMs;
    m_metaDirty = true;
}

// Compares the model only. Whether the text has changed is judged from `storedHash`.
bool EmbeddingStore::hasUpToDate(const QString &noteId, const QString &model) const {
    return m_vectors.contains(noteId) && m_meta.value(noteId).model == model;
}

std::optional<qint64> EmbeddingStore::lastCheckedMs(const QString &noteId) const {
    const auto it = m_meta.constFind(noteId);
    return it == m_meta.cend() ? std::nullopt : it->checked;
}

std::optional<quint32> EmbeddingStore::storedHash(const QString &noteId) const {
    const auto it = m_meta.constFind(noteId);
    return it == m_meta.cend() ? std::nullopt : it->hash;
}

std::optional<EmbeddingVector> EmbeddingStore::get(const QString &noteId) const {
    const EmbeddingVector *v = m_vectors.find(noteId);
    return v ? std::optional<EmbeddingVector>(*v) : std::nullopt;
}

// None means there is no vector; an empty string means there is one whose model was not recorded.
std::optional<QString> EmbeddingStore::modelOf(const QString &noteId) const {
    if (!m_vectors.contains(noteId))
        return std::nullopt;
    return m_meta.value(noteId).model;
}

bool EmbeddingStore::anyModelMatches(const QString &model) const {
    for (const auto &[id, v] : m_vectors)
        if (m_meta.value(id).model == model)
            return true;
    return false;
}

// Also drops vectors with no recorded model, unless `model` is empty. It calls `flush` rather than
// `flushLocked` because it does not hold `m_chain`. The count covers what left memory, even if the
// write fails.
QCoro::Task<int> EmbeddingStore::purgeStaleModels(QString model) {
    const int removed = m_vectors.removeIf([&](const QString &id, const EmbeddingVector &) {
        if (m_meta.value(id).model == model)
            return false;
        m_meta.remove(id);
        return true;
    });
    if (removed > 0) {
        m_vectorsDirty = true;
        ++m_revision;
        qInfo().noquote() << QStringLiteral("[EmbeddingStore] purged %1 stale embeddings (model != %2)").arg(removed).arg(model);
        (void)co_await flush();
    }
    co_return removed;
}

QList<std::pair<QString, double>> EmbeddingStore::search(const EmbeddingVector &query,
                                                         const std::optional<QSet<QString>> &excludeIds, int topK,
                                                         double minScore,
                                                         const std::optional<QSet<QString>> &restrictToIds) const {
    QList<std::pair<QString, double>> hits;
    for (const auto &[id, v] : m_vectors) {
        // Must come before the cosine, which raises an error when the stored vector is shorter
        // than the query.
        if (v.size() != query.size())
            continue;
        if (excludeIds && excludeIds->contains(id))
            continue;
        // An empty set lets nothing through, whereas no set means no restriction. An id in both
        // sets is excluded.
        if (restrictToIds && !restrictToIds->contains(id))
            continue;
        const double score = cosineSimilarityF32(query, v);
        if (score >= minScore)
            hits.append({id, score});
    }
    return bestFirst(std::move(hits), topK);
}

std::optional<EmbeddingSnapshot> EmbeddingStore::snapshot(std::optional<int> dims) const {
    // Only an empty store gives none; asking for a length that no vector has gives a snapshot
    // without rows.
    if (m_vectors.isEmpty())
        return std::nullopt;
    const int want = dims ? *dims : int(m_vectors.begin()->second.size());
    // One snapshot is cached, so asking for another length replaces it. Returning it is cheap
    // because Qt's lists share their data until one is changed.
    if (m_snapshotCache && m_snapshotRevision == m_revision && m_snapshotCache->dims == want)
        return m_snapshotCache;
    EmbeddingSnapshot s;
    s.dims = want;
    // Rows are counted first so that the matrix gets its final size before `dst` points into it.
    // Lengths 3, 3 and 2 with `want` 3 give 2 rows and 6 floats, and `dst` moves from 0 to 3.
    qsizetype rows = 0;
    for (const auto &[id, v] : m_vectors)
        rows += int(v.size()) == want ? 1 : 0;
    s.ids.reserve(rows);
    s.matrix.resize(rows * want);
    s.sumSquares.reserve(rows);
    float *dst = s.matrix.data();
    for (const auto &[id, v] : m_vectors) {
        if (int(v.size()) != want)
            continue;
        s.ids.append(id);
        std::memcpy(dst, v.data(), sizeof(float) * size_t(want));
        s.sumSquares.append(embeddingSumSquares(v.data(), want));
        dst += want;
    }
    m_snapshotCache = s;
    m_snapshotRevision = m_revision;
    return s;
}

} // namespace zd
