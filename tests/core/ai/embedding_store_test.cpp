// The vector file's bytes, the store's memory operations, its flushes through a blob writer
// of the test's own, and loading: encrypted blobs, locked vaults, plaintext left by older
// versions (kept when newer, moved and deleted otherwise) and vectors of mixed lengths.
#include "core/ai/embedding_store.h"
#include "utils/errors.h"

#include "support/qcoro_wait.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <thread>

using namespace zd;

namespace {

// Gives 36 characters, the full width of an id in the file, so these ids are neither padded nor
// cut.
QString uuid(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

EmbeddingVector vec(std::initializer_list<float> v) { return EmbeddingVector(v); }

// Insertion order is kept and becomes the order of the rows in the encoded file, which the tests
// that look at single rows rely on.
OrderedMap<EmbeddingVector> mapOf(std::initializer_list<std::pair<QString, EmbeddingVector>> items) {
    OrderedMap<EmbeddingVector> m;
    for (const auto &[k, v] : items)
        m.insert(k, v);
    return m;
}

// Blobs in memory, as the encrypted store would keep them; the file that marks an encrypted
// vector file is written beside them so the loader sees it.
struct Blobs {
    QString root;
    QHash<QString, QByteArray> data;
    QStringList writes;
    // Makes the reader throw, which is different from a missing key: the store then knows that
    // data exists but cannot be read, and refuses to write over it.
    bool locked = false;
    bool failWrites = false;

    // The lambda keeps a pointer to this object and looks at the flags on each call, so a test can
    // change them after the store is opened. This object must outlive the store's use of it.
    EmbeddingBlobReader reader() {
        return [this](QString key) -> QCoro::Task<std::optional<QByteArray>> {
            if (locked)
                throw StateError(QStringLiteral("vault locked"));
            if (!data.contains(key))
                co_return std::nullopt;
            co_return data.value(key);
        };
    }
    EmbeddingBlobWriter writer() {
        return [this](QString key, QByteArray bytes) -> QCoro::Task<void> {
            // Checked before anything is recorded, so a failed write leaves no entry in writes, no
            // data and no file.
            if (failWrites)
                throw IoError(QStringLiteral("disk full"));
            // Keeps the order of the writes as well as their keys, so a test can tell that vectors
            // are written before their meta.
            writes << key;
            data.insert(key, bytes);
            // Stands for the ciphertext: never the plain bytes.
            QDir().mkpath(QFileInfo(QDir(root).filePath(key)).path());
            QFile f(QDir(root).filePath(key + QStringLiteral(".enc.json")));
            if (!f.open(QIODevice::WriteOnly))
                throw IoError(QStringLiteral("cannot write"));
            f.write("{\"ct\":\"opaque\"}");
            // Without a co_return the lambda would not be a coroutine and could not produce the
            // Task it declares.
            co_return;
        };
    }
};

// The store is declared last and so destroyed first, while the blobs and the folder that its
// reader and writer use still exist.
class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Blobs blobs;
    EmbeddingStore store;

    void SetUp() override { blobs.root = dir.path(); }
    QString emb(const QString &name = {}) const { return QDir(dir.path()).filePath(QStringLiteral("derived/emb/") + name); }
    // Creates the parent folders first, since QFile does not. The file is closed when f goes out
    // of scope, so the bytes are on disk before a following open(). A failed ASSERT here leaves
    // this helper and not the calling test.
    void writeFile(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // May be called more than once in a test: init loads again from the folder and the blobs as
    // they are at that moment.
    void open() { test::wait(store.init(dir.path(), blobs.reader(), blobs.writer())); }
};

// ---------------------------------------------------------------- the file

TEST(EmbeddingVectorFile, EmptyStoreIsTheTwelveByteHeader) {
    const QByteArray bytes = encodeEmbeddingVectors({});
    // The length is passed because the literal contains zero bytes, and the constructor without
    // one would stop at the first. After the magic comes version 1, and both the vector length and
    // the count are zero.
    EXPECT_EQ(bytes, QByteArray("TEVB\x01\x00\x00\x00\x00\x00\x00\x00", 12));
    const auto back = decodeEmbeddingVectors(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEmpty());
}

TEST(EmbeddingVectorFile, RoundTripsIdsAndFloatsAtTheAnnouncedSize) {
    const auto m = mapOf({{uuid(1), vec({0.5f, -1.25f, 3.0f})}, {QStringLiteral("short-id.."), vec({1, 2, 3})}});
    const QByteArray bytes = encodeEmbeddingVectors(m);
    // A 12-byte header, then for each row a 36-byte id and three 4-byte floats: 12 + 2 * 48 = 108.
    // The header has one length for all rows, which is why both vectors have three numbers.
    EXPECT_EQ(bytes.size(), 12 + 2 * (36 + 4 * 3));
    // The vector length is a 16-bit number at offset 6 and the count a 32-bit number at offset 8,
    // both little-endian whatever the machine.
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 6), 3);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 8), 2u);
    // The 10-character id is followed by 26 zero bytes.
    const QByteArray second = bytes.mid(12 + 48, 36);
    EXPECT_EQ(second.left(10), QByteArray("short-id.."));
    EXPECT_EQ(second.mid(10), QByteArray(26, '\0'));
    const auto back = decodeEmbeddingVectors(bytes);
    ASSERT_TRUE(back);
    // Equality also shows that the zero bytes after the short id are removed on reading and do not
    // become part of the key.
    EXPECT_TRUE(*back == m);
}

TEST(EmbeddingVectorFile, LongIdsAreCutOnACharacterBoundary) {
    struct Case {
        QString id;
        QString stored;
    };
    const QString forty = QStringLiteral("abcdefghij").repeated(4);
    // 35 ASCII bytes then a two-byte "é": the 36th byte would split it.
    const QString split = QStringLiteral("a").repeated(35) + QStringLiteral("éz");
    // Twelve three-byte characters fill 36 bytes exactly; a thirteenth is dropped whole.
    const QString cjk = QStringLiteral("语").repeated(13);
    for (const Case &c : {Case{forty, forty.left(36)}, Case{split, QStringLiteral("a").repeated(35)},
                          Case{cjk, QStringLiteral("语").repeated(12)}}) {
        const auto back = decodeEmbeddingVectors(encodeEmbeddingVectors(mapOf({{c.id, vec({1})}})));
        ASSERT_TRUE(back) << c.id.toStdString();
        EXPECT_EQ(back->keys(), QStringList{c.stored}) << c.id.toStdString();
    }
}

TEST(EmbeddingVectorFile, MalformedBuffersDecodeToNothing) {
    const QByteArray good = encodeEmbeddingVectors(mapOf({{uuid(1), vec({1, 2})}, {uuid(2), vec({3, 4})}}));
    QByteArray v2 = good;
    // Offset 4 holds the version, just after the four magic bytes. A version other than the known
    // one is refused, not read as if it were the same layout.
    v2[4] = 2;
    QByteArray magic = good;
    magic[0] = 'X';
    // A forged header whose size is a multiple of 2^32: in 32 bits it would claim 12 bytes.
    QByteArray forged = encodeEmbeddingVectors({});
    // A length of 65,535 makes a row of 36 + 262,140 = 262,176 bytes, which is 32 * 8193. Times
    // 2^27 rows that is 8193 * 2^32, so the product is zero when kept in 32 bits.
    qToLittleEndian<quint16>(0xFFFF, forged.data() + 6);
    qToLittleEndian<quint32>(0x08000000u, forged.data() + 8);
    // Makes the buffer 76 bytes long. A wrapped size of 12 would pass a length check here, and
    // reading the claimed rows would then run past the end.
    forged += QByteArray(64, '\0');
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"version 2", v2}, {"wrong magic", magic}, {"under 12 bytes", good.left(11)},
                 {"one byte short", good.left(good.size() - 1)}, {"forged count", forged}};
    for (const Case &c : cases)
        EXPECT_FALSE(decodeEmbeddingVectors(c.bytes)) << c.name;
    // The buffer has to hold at least the announced size. Bytes after the last row are ignored,
    // while a single missing byte is refused above.
    const auto trailing = decodeEmbeddingVectors(good + QByteArray("junk"));
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->size(), 2);
}

TEST(EmbeddingVectorFile, CosineOfZeroAndSelf) {
    // A zero vector has no direction and a norm of zero, so dividing by it would give NaN. The
    // result is defined as 0 instead.
    EXPECT_EQ(cosineSimilarityF32(vec({0, 0, 0}), vec({0, 0, 0})), 0.0);
    // An empty vector gives 0 even though the lengths differ. The exception further down is for
    // two filled vectors of different length.
    EXPECT_EQ(cosineSimilarityF32(EmbeddingVector{}, vec({1})), 0.0);
    EXPECT_NEAR(cosineSimilarityF32(vec({0.3f, -2, 5}), vec({0.3f, -2, 5})), 1.0, 1e-12);
    EXPECT_NEAR(cosineSimilarityF32(vec({1, 0}), vec({0, 1})), 0.0, 1e-12);
    EXPECT_THROW(cosineSimilarityF32(vec({1, 2, 3}), vec({1, 2})), FormatError);
}

// ---------------------------------------------------------------- memory

TEST_F(StoreTest, PutOfAnotherLengthDropsTheOldVectors) {
    open();
    store.put(uuid(1), EmbeddingVector(1536, 0.1f), QStringLiteral("big"), 1, 1);
    store.put(uuid(2), EmbeddingVector(1536, 0.2f), QStringLiteral("big"), 1, 1);
    // A length of 768 cannot share a file with rows of 1536, so this put empties the store first.
    // The hashes of the dropped notes go with their vectors.
    store.put(uuid(3), EmbeddingVector(768, 0.3f), QStringLiteral("small"), 1, 1);
    EXPECT_EQ(store.noteIds(), QStringList{uuid(3)});
    EXPECT_FALSE(store.storedHash(uuid(1)));
    EXPECT_EQ(store.modelOf(uuid(3)), QStringLiteral("small"));
}

TEST_F(StoreTest, RemoveAndMarkCheckedOfUnknownIdsChangeNothing) {
    open();
    store.put(uuid(1), vec({1, 0}), QStringLiteral("m"), 5, 7);
    // Clears both dirty flags first. Otherwise they would still be set from the put, and the
    // checks below could not tell whether the two calls had changed anything.
    ASSERT_TRUE(test::wait(store.flush()));
    const qint64 rev = store.revision();
    store.remove(uuid(9));
    // Must not create an entry for a note without a vector, which the lookup of its check time
    // below confirms.
    store.markChecked(uuid(9), 1, 2);
    EXPECT_EQ(store.revision(), rev);
    EXPECT_FALSE(store.vectorsDirty());
    EXPECT_FALSE(store.metaDirty());
    EXPECT_FALSE(store.lastCheckedMs(uuid(9)));
    store.remove(uuid(1));
    EXPECT_EQ(store.revision(), rev + 1);
    EXPECT_TRUE(store.vectorsDirty());
}

TEST_F(StoreTest, SearchKeepsTheBestAboveTheMinimumAndHonoursTheSets) {
    open();
    const EmbeddingVector q = vec({1, 0, 0});
    // Scores 1, ~0.995, ~0.98, ~0.83 and 0.
    store.put(QStringLiteral("a"), vec({1, 0, 0}), QStringLiteral("m"), 0, 0);
    store.put(QStringLiteral("b"), vec({10, 1, 0}), QStringLiteral("m"), 0, 0);
    store.put(QStringLiteral("c"), vec({5, 1, 0}), QStringLiteral("m"), 0, 0);
    store.put(QStringLiteral("d"), vec({1.5f, 1, 0}), QStringLiteral("m"), 0, 0);
    store.put(QStringLiteral("e"), vec({0, 0, 1}), QStringLiteral("m"), 0, 0);
    // The limit of three leaves out d, although its score of about 0.83 is well above the minimum.
    const auto top = store.search(q, std::nullopt, 3);
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0].first, QStringLiteral("a"));
    EXPECT_EQ(top[1].first, QStringLiteral("b"));
    EXPECT_EQ(top[2].first, QStringLiteral("c"));
    // An empty set of allowed ids allows nothing. Leaving the argument out, as above, means no
    // restriction.
    EXPECT_TRUE(store.search(q, std::nullopt, 3, 0.55, QSet<QString>{}).isEmpty());
    // The first set excludes and the last one allows. Being in both, a is left out, b and c are
    // not allowed, and d passes the minimum of 0.55 with 1.5 / sqrt(3.25), about 0.83.
    const auto without = store.search(q, QSet<QString>{QStringLiteral("a")}, 10, 0.55, QSet<QString>{QStringLiteral("a"), QStringLiteral("d")});
    ASSERT_EQ(without.size(), 1);
    EXPECT_EQ(without[0].first, QStringLiteral("d"));
}

// ---------------------------------------------------------------- flushes

TEST_F(StoreTest, FlushWritesOnlyWhatIsDirty) {
    open();
    // A flush with nothing to do counts as a success, so false always stands for data that was not
    // written.
    EXPECT_TRUE(test::wait(store.flush()));
    EXPECT_TRUE(blobs.writes.isEmpty()) << "nothing dirty, nothing written";
    store.put(uuid(1), vec({1, 2}), QStringLiteral("m"), 5, 7);
    EXPECT_TRUE(test::wait(store.flush()));
    EXPECT_EQ(blobs.writes, (QStringList{QStringLiteral("derived/emb/vectors"), QStringLiteral("derived/emb/vectors.meta")}));
    blobs.writes.clear();
    // Changes the hash and the check time but no vector, so the large vector file is not written
    // again. The model recorded by the put is kept.
    store.markChecked(uuid(1), 8, 9);
    EXPECT_TRUE(test::wait(store.flush()));
    EXPECT_EQ(blobs.writes, QStringList{QStringLiteral("derived/emb/vectors.meta")});
    const auto meta = nlohmann::json::parse(blobs.data.value(QStringLiteral("derived/emb/vectors.meta")).toStdString());
    EXPECT_EQ(meta["hashes"][uuid(1).toStdString()], 8);
    EXPECT_EQ(meta["checked"][uuid(1).toStdString()], 9);
    EXPECT_EQ(meta["models"][uuid(1).toStdString()], "m");
}

TEST_F(StoreTest, AFailedWriteStaysDirtyAndTheNextFlushRetries) {
    open();
    store.put(uuid(1), vec({1, 2}), QStringLiteral("m"), 5, 7);
    blobs.failWrites = true;
    EXPECT_FALSE(test::wait(store.flush()));
    // The flag may be cleared only once the write has succeeded. Cleared earlier, the vectors
    // would exist in memory alone and the next flush would skip them.
    EXPECT_TRUE(store.vectorsDirty());
    blobs.failWrites = false;
    // No further put is made, so this flush has work only because the failed one left its data
    // marked.
    EXPECT_TRUE(test::wait(store.flush()));
    EXPECT_FALSE(store.vectorsDirty());
    EXPECT_TRUE(blobs.data.contains(QStringLiteral("derived/emb/vectors")));
}

TEST_F(StoreTest, ALockedVaultBlocksEveryWrite) {
    blobs.data.insert(QStringLiteral("derived/emb/vectors"), encodeEmbeddingVectors(mapOf({{uuid(1), vec({1})}})));
    // The file shows that encrypted vectors exist, so the loader asks the reader, which throws
    // while the vault is locked.
    writeFile(QDir(dir.path()).filePath(QStringLiteral("derived/emb/vectors.enc.json")), "{}");
    blobs.locked = true;
    open();
    EXPECT_TRUE(store.readBlocked());
    // The store still accepts vectors in memory. What is blocked is writing them, since that would
    // replace the stored note 1 with a file holding note 2 alone.
    store.put(uuid(2), vec({1}), QStringLiteral("m"), 1, 1);
    EXPECT_FALSE(test::wait(store.flush()));
    // Closing must not write the pending vector either.
    test::wait(store.dispose());
    EXPECT_TRUE(blobs.writes.isEmpty()) << "data that could not be read was overwritten";
}

// ---------------------------------------------------------------- loading

TEST_F(StoreTest, LoadsTheEncryptedBlobsWithTheirMeta) {
    blobs.data.insert(QStringLiteral("derived/emb/vectors"),
                      encodeEmbeddingVectors(mapOf({{uuid(1), vec({1, 0})}, {uuid(2), vec({0, 1})}})));
    // Each map is incomplete in its own way: a model for the first note only, a hash for the
    // second and for an id without a vector, and one check time that is text and not a number.
    blobs.data.insert(QStringLiteral("derived/emb/vectors.meta"),
                      QByteArray("{\"version\":1,\"models\":{\"") + uuid(1).toUtf8() +
                          "\":\"m1\"},\"hashes\":{\"" + uuid(2).toUtf8() + "\":42,\"gone\":3},\"checked\":{\"" +
                          uuid(1).toUtf8() + "\":77,\"" + uuid(2).toUtf8() + "\":\"x\"}}");
    writeFile(QDir(dir.path()).filePath(QStringLiteral("derived/emb/vectors.enc.json")), "{}");
    open();
    EXPECT_EQ(store.noteIds(), (QStringList{uuid(1), uuid(2)}));
    EXPECT_EQ(store.modelOf(uuid(1)), QStringLiteral("m1"));
    // A note without a recorded model is still loaded and reports an empty model name.
    EXPECT_EQ(store.modelOf(uuid(2)), QString());
    EXPECT_EQ(store.storedHash(uuid(2)), 42u);
    EXPECT_EQ(store.lastCheckedMs(uuid(1)), 77);
    // The value of the wrong type is dropped by itself, while the rest of the meta remains in use.
    EXPECT_FALSE(store.lastCheckedMs(uuid(2)));
    EXPECT_FALSE(store.readBlocked());
}

TEST_F(StoreTest, ANewerPlaintextFileStaysAndAnOlderOneIsDeleted) {
    for (const bool plainNewer : {true, false}) {
        SCOPED_TRACE(plainNewer ? "plaintext newer" : "plaintext older");
        // Removes the files of the previous round, whose times would otherwise take part in the
        // comparison.
        QDir(emb()).removeRecursively();
        blobs.data.insert(QStringLiteral("derived/emb/vectors"), encodeEmbeddingVectors(mapOf({{uuid(1), vec({1})}})));
        const QString enc = QDir(dir.path()).filePath(QStringLiteral("derived/emb/vectors.enc.json"));
        const QString bin = emb(QStringLiteral("vectors.bin"));
        // Whichever file is written first is the older one. The pause gives the two files
        // different modification times, which is what the loader compares.
        writeFile(plainNewer ? enc : bin, "old");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The newer plaintext is a valid file with another id, so loading it by mistake would show
        // up as note 5 in the list.
        writeFile(plainNewer ? bin : enc, plainNewer ? encodeEmbeddingVectors(mapOf({{uuid(5), vec({2})}})) : QByteArray("{}"));
        open();
        EXPECT_EQ(store.noteIds(), QStringList{uuid(1)}) << "the encrypted data is the one used";
        // A newer plaintext file may hold vectors that the encrypted data lacks, so it is not
        // deleted, though it is not loaded either.
        EXPECT_EQ(QFileInfo::exists(bin), plainNewer);
    }
}

TEST_F(StoreTest, LegacyPlaintextMovesIntoTheBlobsAndLeavesNoFile) {
    // An older version's files: the binary file with its meta, a per-note file and leftovers.
    writeFile(emb(QStringLiteral("vectors.bin")), encodeEmbeddingVectors(mapOf({{uuid(1), vec({1, 0})}})));
    writeFile(emb(QStringLiteral("vectors.meta.json")), QByteArray("{\"models\":{\"") + uuid(1).toUtf8() + "\":\"old\"}}");
    writeFile(emb(QStringLiteral("vectors.bin.tmp")), "partial");
    writeFile(emb(QStringLiteral("_legacy/x.txt")), "residue");
    open();
    EXPECT_EQ(store.noteIds(), QStringList{uuid(1)});
    EXPECT_EQ(store.modelOf(uuid(1)), QStringLiteral("old"));
    EXPECT_TRUE(blobs.data.contains(QStringLiteral("derived/emb/vectors")));
    const QStringList left = QDir(emb()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // What is left are the two files made by the test's own writer. AllEntries includes folders,
    // so a remaining _legacy folder would show here as well.
    EXPECT_EQ(left, (QStringList{QStringLiteral("vectors.enc.json"), QStringLiteral("vectors.meta.enc.json")})) << left.join(QLatin1Char(',')).toStdString();
}

TEST_F(StoreTest, PerNoteLegacyFilesMigrateAndBrokenOnesAreSkipped) {
    writeFile(emb(uuid(1) + QStringLiteral(".emb.json")), "{\"v\":[1,2,3],\"model\":\"mx\"}");
    writeFile(emb(uuid(2) + QStringLiteral(".emb.json")), "{\"v\":[0.5,0.5,0.5]}");
    // Cannot be parsed, so it yields no vector and must not stop the other files from loading. It
    // is deleted all the same.
    writeFile(emb(uuid(3) + QStringLiteral(".emb.json")), "{not json");
    open();
    QStringList ids = store.noteIds();
    // The order in which files are found in the folder is not part of what this test checks.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{uuid(1), uuid(2)}));
    EXPECT_EQ(store.modelOf(uuid(2)), QString());
    // The old files carry no text hash, so nothing is recorded that could make the note look
    // unchanged.
    EXPECT_FALSE(store.storedHash(uuid(1)));
    EXPECT_FALSE(QFileInfo::exists(emb(uuid(1) + QStringLiteral(".emb.json"))));
    EXPECT_FALSE(QFileInfo::exists(emb(uuid(3) + QStringLiteral(".emb.json"))));
}

TEST_F(StoreTest, LegacyVectorsOfMixedLengthsNeverReadPastARow) {
    // Per-note files of two models: 4 floats and 2 floats.
    writeFile(emb(QStringLiteral("a.emb.json")), "{\"v\":[1,0,0,0],\"model\":\"m\"}");
    writeFile(emb(QStringLiteral("b.emb.json")), "{\"v\":[0,1],\"model\":\"m\"}");
    writeFile(emb(QStringLiteral("c.emb.json")), "{\"v\":[1,1,0,0],\"model\":\"m\"}");
    open();
    // Loading keeps vectors of different lengths side by side, unlike put, which drops the others.
    // Snapshots and searches therefore have to pick rows by length.
    ASSERT_EQ(store.count(), 3);
    const std::optional<EmbeddingSnapshot> four = store.snapshot(4);
    ASSERT_TRUE(four);
    // Two rows of four floats make eight. Including the row of b would break this product, and
    // every later row would be read from the wrong offset.
    EXPECT_EQ(four->matrix.size(), qsizetype(four->ids.size()) * 4);
    EXPECT_EQ(four->ids.size(), 2);
    const std::optional<EmbeddingSnapshot> two = store.snapshot(2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->ids, QStringList{QStringLiteral("b")});
    EXPECT_EQ(two->matrix, (QList<float>{0, 1}));
    // A query of either length finds the rows of its length only, and never fails.
    const auto long4 = store.search(vec({1, 0, 0, 0}), std::nullopt, 10, 0.5);
    // a scores 1 and c scores 1 / sqrt(2), about 0.71, so both pass 0.5. The two-number row is
    // passed over and does not raise the length error of the cosine function.
    ASSERT_EQ(long4.size(), 2);
    EXPECT_EQ(long4[0].first, QStringLiteral("a"));
    const auto short2 = store.search(vec({0, 1}), std::nullopt, 10, 0.5);
    ASSERT_EQ(short2.size(), 1);
    EXPECT_EQ(short2[0].first, QStringLiteral("b"));
}

TEST_F(StoreTest, AnUndecryptableBlobStartsEmptyAndTheNextFlushReplacesIt) {
    // The file exists but the reader has no data for it and returns nullopt. Unlike a throwing
    // reader, this does not block writing, since there is nothing readable to preserve.
    writeFile(QDir(dir.path()).filePath(QStringLiteral("derived/emb/vectors.enc.json")), "garbage");
    open();
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(store.readBlocked());
    store.put(uuid(1), vec({1}), QStringLiteral("m"), 1, 1);
    EXPECT_TRUE(test::wait(store.flush()));
    EXPECT_TRUE(blobs.data.contains(QStringLiteral("derived/emb/vectors")));
}

TEST_F(StoreTest, ReopeningAnotherVaultNeverMixesVectors) {
    open();
    store.put(uuid(1), vec({1, 0}), QStringLiteral("m"), 1, 1);
    QTemporaryDir other;
    Blobs otherBlobs;
    otherBlobs.root = other.path();
    // The vector above was not flushed before the switch. It must not be carried over into the new
    // vault, where the next flush would write it.
    test::wait(store.init(other.path(), otherBlobs.reader(), otherBlobs.writer()));
    EXPECT_EQ(store.count(), 0);
    // The store belongs to the fixture and outlives otherBlobs, so it is closed while its current
    // reader and writer still have something to point to.
    test::wait(store.dispose());
    EXPECT_FALSE(store.isOpen());
    // A closed store has nowhere to write, so a flush reports false even with nothing pending.
    EXPECT_FALSE(test::wait(store.flush()));
}

TEST_F(StoreTest, SnapshotIsSharedUntilTheStoreChanges) {
    open();
    store.put(QStringLiteral("a"), vec({1, 2}), QStringLiteral("m"), 0, 0);
    const auto s1 = store.snapshot();
    const auto s2 = store.snapshot();
    ASSERT_TRUE(s1 && s2);
    // Equal addresses mean both snapshots share one buffer, so repeated searches do not copy the
    // matrix. constData is used because it does not detach a shared list.
    EXPECT_EQ(s1->matrix.constData(), s2->matrix.constData());
    store.put(QStringLiteral("b"), vec({3, 4}), QStringLiteral("m"), 0, 0);
    const auto s3 = store.snapshot();
    // Rows follow the order of the puts, so the numbers of a come before those of b.
    EXPECT_EQ(s3->matrix, (QList<float>{1, 2, 3, 4}));
    EXPECT_EQ(s1->matrix, (QList<float>{1, 2})) << "an earlier snapshot changed under its reader";
}

} // namespace
