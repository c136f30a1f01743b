// The store and its attachment registry: the registry is opened with the vault, takes in an
// older plain registry file, lets a write of content already stored be skipped and stores
// identical content of one note as an alias.
#include "services/resources/resource_registry.h"
#include "services/vault/note_files.h"

#include "../vault/vault_fixture.h"

#include <QCryptographicHash>

namespace zd::test {
namespace {

QString sha(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(VaultTest, OpenTakesInThePlainRegistryFile) {
    useFastKdf();
    writeBytes(path(QStringLiteral("resource_registry_v1.json")),
               R"({"version":1,"resources":{"old.png":{"resource_id":"old.png","byte_size":3,"last_seen_at":5,)"
               R"("storage_relpath":"notes/attachments/n1/old.png.enc"}}})");
    auto repo = open(QStringLiteral("pw"));
    ASSERT_NE(repo->resourceRegistry(), nullptr);
    wait(repo->resourceRegistry()->whenSaved());
    EXPECT_TRUE(repo->resourceRegistry()->get(QStringLiteral("old.png")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("resource_registry_v1.json"))));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("resource_registry_v1.enc.json"))));
    EXPECT_FALSE(readBytes(path(QStringLiteral("resource_registry_v1.enc.json"))).contains("old.png"));

    // A second open reads the entry back from the encrypted blob.
    repo.reset();
    auto again = open(QStringLiteral("pw"));
    EXPECT_TRUE(again->resourceRegistry()->get(QStringLiteral("old.png")));
}

TEST_F(VaultTest, IdenticalContentIsNotWrittenTwiceAndAliasedWithinTheNote) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString noteId = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Pictures"))).id;
    const QByteArray bytes = QByteArray("picture-bytes-").repeated(400);
    const QString file = wait(repo->saveAttachment(bytes, noteId, QStringLiteral("a.png")));
    const QByteArray stored = readBytes(file);
    const auto entry = repo->resourceRegistry()->get(QStringLiteral("a.png"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->sha256, sha(bytes));
    EXPECT_EQ(entry->byteSize, bytes.size());
    EXPECT_EQ(entry->storageRelpath, QStringLiteral("notes/attachments/%1/a.png.enc").arg(noteId));
    EXPECT_EQ(entry->noteRefs, QStringList{noteId});

    // The same bytes again under the same name: the file keeps its bytes (a rewrite would
    // seal them under a new nonce).
    EXPECT_EQ(wait(repo->saveAttachment(bytes, noteId, QStringLiteral("a.png"))), file);
    EXPECT_EQ(readBytes(file), stored);

    // Under another name of the same note: a small alias file that reads as the bytes.
    const QString aliasFile = wait(repo->saveAttachment(bytes, noteId, QStringLiteral("b.png")));
    EXPECT_LT(QFileInfo(aliasFile).size(), stored.size() / 4);
    EXPECT_EQ(wait(repo->notes().attachmentAliasTarget(noteId, QStringLiteral("b.png"))), QStringLiteral("a.png"));
    EXPECT_EQ(wait(repo->notes().readAttachment(noteId, QStringLiteral("b.png"))), bytes);

    // Without aliasing the bytes are stored in full.
    const QString fullFile = wait(repo->saveAttachment(bytes, noteId, QStringLiteral("c.png"), false));
    EXPECT_GE(QFileInfo(fullFile).size(), bytes.size());
    EXPECT_FALSE(wait(repo->notes().attachmentAliasTarget(noteId, QStringLiteral("c.png"))));
}

TEST_F(VaultTest, TheWrittenHookHearsOfAliasesButNotOfSkippedWrites) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString noteId = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Ink"))).id;
    auto told = std::make_shared<QStringList>();
    EncryptedRepo::setAttachmentWrittenHook([told](QString, QString name, QString, QByteArray) { told->append(name); });
    const QByteArray bytes = QByteArray("strokes-").repeated(100);
    wait(repo->saveAttachment(bytes, noteId, QStringLiteral("a.bin")));
    wait(repo->saveAttachment(bytes, noteId, QStringLiteral("a.bin"))); // skipped
    wait(repo->saveAttachment(bytes, noteId, QStringLiteral("b.bin"))); // an alias
    EncryptedRepo::setAttachmentWrittenHook({});
    EXPECT_EQ(*told, (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin")}));
}

TEST_F(VaultTest, ContentOfAnotherNoteIsStoredInFull) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString first = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("One"))).id;
    const QString second = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Two"))).id;
    const QByteArray bytes = QByteArray("shared-bytes-").repeated(300);
    wait(repo->saveAttachment(bytes, first, QStringLiteral("a.png")));
    const QString other = wait(repo->saveAttachment(bytes, second, QStringLiteral("b.png")));
    EXPECT_GE(QFileInfo(other).size(), bytes.size());
    const QList<ResourceHolder> holders = wait(repo->resourceRegistry()->findBySha256(sha(bytes)));
    EXPECT_EQ(holders, (QList<ResourceHolder>{{first, QStringLiteral("a.png")}, {second, QStringLiteral("b.png")}}));
}

} // namespace
} // namespace zd::test
