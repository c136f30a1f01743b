// The migrations every open runs over folders of older versions: loose backups into the key
// guard, plaintext derived files into encrypted blobs, derived blobs re-keyed under the vault
// data key, decoration images moved to the master key; each safe to repeat.
#include "services/vault/vault_migrations.h"

#include "vault_fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

// Each test starts from a vault that has already been opened once, with its master key in mk. A
// test then plants files in the folder and opens the vault again, which runs the migrations over
// them.
class MigrationsTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        // Has to come before the first open, so that the vault is laid out with these parameters;
        // masterKeyFor() later derives from the same file.
        useFastKdf();
        open(QStringLiteral("pw")).reset(); // a laid-out vault with its data key
        mk = masterKeyFor(QStringLiteral("pw"));
    }
    // The marker as stored: a cipher box under the master key.
    Json marker() const {
        // A missing file reads as empty bytes, so it gives a null Json, as does content that is
        // not a box. A box sealed under another key makes the decryption throw instead.
        const QByteArray box = readBytes(path(QStringLiteral(".keyguard/migrations.json")));
        if (!crypto::looksLikeBox(box))
            return Json();
        const auto j = parseJson(wait(decryptBytesWithDek(mk, QString::fromUtf8(box))));
        return j ? *j : Json();
    }
    // Relies on decryption throwing when the key does not fit. Any std::exception counts as not
    // opening, so false alone does not tell a wrong key from damaged content.
    bool opensWith(const QByteArray &key, const QString &rel) const {
        try {
            (void)wait(decryptBytesWithDek(key, QString::fromUtf8(readBytes(path(rel)))));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    QByteArray mk;
};

// Gives 64 lowercase hex digits, the form that the decoration blob names are built from.
QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(MigrationsTest, LooseBackupsMoveIntoTheKeyGuardOnceThePasswordIsAccepted) {
    // The number after "bak." becomes the snapshot's name: 1700000000 ends up as
    // index_snapshots/1700000000.enc.
    writeBytes(path(QStringLiteral("index.json.enc.bak.1700000000")), "index-copy");
    // A snapshot with this number exists already, so the loose copy is removed and the stored
    // "kept" must not be overwritten.
    writeBytes(path(QStringLiteral("index.json.enc.bak.1600000000")), "duplicate");
    writeBytes(path(QStringLiteral(".keyguard/index_snapshots/1600000000.enc")), "kept");
    writeBytes(path(QStringLiteral("mk.json.bak.2")), "mk-copy");
    // Has no suffix after "bak", so it does not count as a loose backup and stays in place.
    writeBytes(path(QStringLiteral("mk.json.bak")), "no dot after bak");

    // A refused password leaves them where they are.
    auto refused = makeRepo({QStringLiteral("wrong")});
    EXPECT_THROW(wait(refused->init(vault)), StateError);
    refused.reset();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("index.json.enc.bak.1700000000"))));

    open(QStringLiteral("pw")).reset();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("index.json.enc.bak.1700000000"))));
    EXPECT_EQ(readBytes(path(QStringLiteral(".keyguard/index_snapshots/1700000000.enc"))), "index-copy");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("index.json.enc.bak.1600000000"))));
    EXPECT_EQ(readBytes(path(QStringLiteral(".keyguard/index_snapshots/1600000000.enc"))), "kept");
    // Copies of mk.json keep their whole name and go directly into .keyguard, unlike the index
    // copies, which are renamed.
    EXPECT_EQ(readBytes(path(QStringLiteral(".keyguard/mk.json.bak.2"))), "mk-copy");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("mk.json.bak.2"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("mk.json.bak"))));
}

TEST_F(MigrationsTest, PlaintextDerivedFilesBecomeBlobsAndAFailureWithholdsTheMarker) {
    // The open in SetUp() ran the migrations already. An array holds no marker entries, so nothing
    // counts as done and the next open runs them again.
    writeBytes(path(QStringLiteral(".keyguard/migrations.json")), "[]");
    writeBytes(path(QStringLiteral("derived_index.json")), "{}");
    writeBytes(path(QStringLiteral("derived/ai_topic_cache.json")), R"({"topics":[1]})");
    // Does not parse as JSON, so it is left untouched and gets no encrypted counterpart, while the
    // other two files are still converted.
    writeBytes(path(QStringLiteral("derived/agent_audit.json")), "not json");
    {
        auto repo = open(QStringLiteral("pw"));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("derived_index.json"))));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("derived/ai_topic_cache.json"))));
        EXPECT_EQ(wait(repo->readVaultBlob(QStringLiteral("derived/ai_topic_cache"))), QByteArray(R"({"topics":[1]})"));
        EXPECT_EQ(readBytes(path(QStringLiteral("derived/agent_audit.json"))), "not json");
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("derived/agent_audit.enc.json"))));
    }
    // A marker that is no object and one without the entry both mean that the migration is not
    // complete: one failed file is enough to withhold it.
    EXPECT_FALSE(marker().is_object() && marker().contains("derived_encryption_v1"));

    // Once the file is mended the next open completes the migration.
    writeBytes(path(QStringLiteral("derived/agent_audit.json")), R"({"entries":[]})");
    open(QStringLiteral("pw")).reset();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("derived/agent_audit.json"))));
    const Json m = marker();
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(m["derived_encryption_v1"], true);
    EXPECT_TRUE(m["derived_encryption_v1_ts"].is_number_integer());
    // rfind with position 0 tests for a prefix. Keys of the v1 and v2 migrations both pass;
    // anything else in the marker fails the test.
    for (auto it = m.begin(); it != m.end(); ++it)
        EXPECT_EQ(it.key().rfind("derived_encryption_v", 0), 0u) << it.key();
}

TEST_F(MigrationsTest, DerivedBlobsUnderTheMasterKeyAreRekeyed) {
    const QString rel = QStringLiteral("derived_index.enc.json");
    writeBytes(path(rel), wait(encryptWithDek(mk, QByteArray("derived-under-mk"))).toUtf8());
    // Without a v2 entry the re-keying runs on the next open. This marker is plain JSON rather
    // than a box, and its other entry still has to be carried over.
    writeBytes(path(QStringLiteral(".keyguard/migrations.json")), R"({"other":"kept"})");
    {
        auto repo = open(QStringLiteral("pw"));
        EXPECT_EQ(wait(repo->readVaultBlob(QStringLiteral("derived_index"))), QByteArray("derived-under-mk"));
    }
    // The read above returned the right content and the master key no longer opens the file, so
    // the blob was sealed anew and not just left readable.
    EXPECT_FALSE(opensWith(mk, rel)); // now under the vault data key
    const Json m = marker();
    EXPECT_EQ(m["derived_encryption_v2"], true);
    EXPECT_EQ(m["other"], "kept");
    const QString fp = fromStd(m["derived_encryption_v2_dek_fp"].get<std::string>());
    // The anchors cover the whole value, so a longer hex string, such as a full SHA-256, would
    // fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(fp).hasMatch()) << fp.toStdString();

    // Done once: a blob under the master key written later is left for the data key's own readers.
    const QByteArray later = wait(encryptWithDek(mk, QByteArray("later"))).toUtf8();
    // The v2 entry is in place by now, so the open below must leave these bytes exactly as they
    // are.
    writeBytes(path(rel), later);
    open(QStringLiteral("pw")).reset();
    EXPECT_EQ(readBytes(path(rel)), later);
}

TEST_F(MigrationsTest, DecorationBlobsMoveToTheMasterKeyWithTheirNamesNonce) {
    const QByteArray image("png-bytes");
    const QString hash = hexOf(image);
    const QString rel = QStringLiteral("decoration_blobs/%1.png.enc.json").arg(hash);
    // This name and the next break the form of 64 lowercase hex digits, one by its case and the
    // other by being a digit short.
    const QString upper = QStringLiteral("decoration_blobs/%1.png.enc.json").arg(hash.toUpper());
    const QString shortName = QStringLiteral("decoration_blobs/%1.png.enc.json").arg(hash.left(63));
    {
        auto repo = open(QStringLiteral("pw"));
        // The vault-blob writer seals under the vault data key: the older shape.
        wait(repo->writeVaultBlob(QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png"), image));
    }
    EXPECT_FALSE(opensWith(mk, rel));
    // Both copies hold the same sealed bytes as the valid blob, so only their names can keep them
    // from being migrated.
    writeBytes(path(upper), readBytes(path(rel)));
    writeBytes(path(shortName), readBytes(path(rel)));
    const QByteArray upperBefore = readBytes(path(upper));

    open(QStringLiteral("pw")).reset();
    EXPECT_TRUE(opensWith(mk, rel));
    EXPECT_EQ(wait(decryptBytesWithDek(mk, QString::fromUtf8(readBytes(path(rel))))), image);
    // The nonce is the first 24 hex digits of the name, which make 12 bytes.
    EXPECT_EQ(crypto::parseBox(readBytes(path(rel))).nonce, QByteArray::fromHex(hash.left(24).toLatin1()));
    EXPECT_EQ(readBytes(path(upper)), upperBefore);
    EXPECT_FALSE(opensWith(mk, shortName));

    // A second run writes nothing: every blob is under the master key already.
    const QByteArray moved = readBytes(path(rel));
    // With the nonce fixed by the name, sealing the same image under the same key again would give
    // the same bytes. Comparing content alone would miss such a rewrite; the modification time
    // shows it.
    const QDateTime stamp = QFileInfo(path(rel)).lastModified();
    open(QStringLiteral("pw")).reset();
    EXPECT_EQ(readBytes(path(rel)), moved);
    EXPECT_EQ(QFileInfo(path(rel)).lastModified(), stamp);
}

TEST_F(MigrationsTest, HealMarkerQuery) {
    auto repo = open(QStringLiteral("pw"));
    EXPECT_FALSE(wait(repo->isDecorationHealPending()));
    // An empty file is enough: its presence counts, not its content.
    writeBytes(path(QStringLiteral(".keyguard/decoration_heal_pending")), "");
    EXPECT_TRUE(wait(repo->isDecorationHealPending()));
    EXPECT_FALSE(VaultMigrations::isDecorationHealPending(QString()));
}

} // namespace
} // namespace zd::test
