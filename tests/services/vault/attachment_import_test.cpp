// Pasted bytes go straight into a note's encrypted attachments, once per content.
#include "services/vault/attachment_import.h"

#include "vault_fixture.h"

#include <QDateTime>

namespace zd::test {
namespace {

// Files under `root` changed since `since` whose bytes contain `needle`.
QStringList plainCopies(const QString &root, const QByteArray &needle, const QDateTime &since) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (it.fileInfo().lastModified() >= since && it.fileInfo().size() < (64 << 20) && readBytes(p).contains(needle))
            found << p;
    }
    return found;
}

TEST_F(VaultTest, PastedBytesAreStoredEncryptedOncePerNote) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString noteId = wait(repo->create(QStringLiteral("note"), {}, QStringLiteral("Pictures"))).id;
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray("distinctive-plain-image-bytes-").repeated(50);

    const QString first = wait(importAttachmentBytes(*repo, noteId, png, QStringLiteral("image.png")));
    ASSERT_TRUE(first.startsWith(QStringLiteral("att://"))) << first.toStdString();
    ASSERT_TRUE(first.endsWith(QStringLiteral(".png"))) << first.toStdString();
    const QString id = QUrl::fromPercentEncoding(first.mid(6).toUtf8());
    EXPECT_EQ(wait(repo->readAttachment(noteId, id)), png);

    EXPECT_EQ(wait(importAttachmentBytes(*repo, noteId, png, QStringLiteral("again.png"))), first) << "the same picture is reused";
    EXPECT_EQ(wait(repo->listAttachmentNames(noteId)).size(), 1);
    const QString other = wait(importAttachmentBytes(*repo, noteId, png + "x", QStringLiteral("image.png")));
    EXPECT_NE(other, first);
    EXPECT_EQ(wait(repo->listAttachmentNames(noteId)).size(), 2);

    for (const QString &root : {QDir::tempPath(), QDir::homePath()})
        EXPECT_TRUE(plainCopies(root, QByteArray("distinctive-plain-image-bytes-"), started).isEmpty()) << root.toStdString();
}

TEST_F(VaultTest, ImportIntoALockedVaultRaises) {
    useFastKdf();
    auto repo = makeRepo({});
    EXPECT_ANY_THROW(wait(importAttachmentBytes(*repo, QStringLiteral("n"), QByteArray("x"), QStringLiteral("a.png"))));
}

} // namespace
} // namespace zd::test
