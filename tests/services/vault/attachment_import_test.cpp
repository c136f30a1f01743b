// Pasted bytes go straight into a note's encrypted attachments, once per content.
#include "services/vault/attachment_import.h"
#include "services/vault/attachment_ids.h"

#include "vault_fixture.h"

#include "support/regular_files.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace zd::test {
namespace {

// Regular files under `root` changed since `since` whose bytes contain `needle`.
QStringList plainCopies(const QString &root, const QByteArray &needle, const QDateTime &since) {
    // The time is compared before a file is read, so older files cost no reading. The read limit
    // is one byte under 64 MiB, 67,108,863 bytes, and a file for which no bytes come back is
    // passed over.
    QStringList found;
    for (const QString &p : regularFilesUnder(root))
        if (QFileInfo(p).lastModified() >= since)
            if (const std::optional<QByteArray> bytes = readRegularFile(p, (64 << 20) - 1); bytes && bytes->contains(needle))
                found << p;
    return found;
}

// The resource an attachment link names, and the name its plain copy gets.
TEST(AttachmentLinks, ResourceIdAndCopyName) {
    struct IdCase {
        const char *link;
        const char *id;
    };
    // The query and the fragment are cut off and percent codes are decoded, so "f_a%20b.png#x"
    // gives "f_a b.png". A third slash is dropped. "%FF" is not valid UTF-8, and that id stays as
    // written. The scheme must be in small letters, and a link of another kind gives an empty id.
    for (const IdCase &c : {IdCase{"att://f_abc.pdf", "f_abc.pdf"}, IdCase{"att://f_abc.pdf?qx_name=Report.pdf", "f_abc.pdf"},
                            IdCase{"attachment://f_a%20b.png#x", "f_a b.png"}, IdCase{"att:///f_path.txt", "f_path.txt"},
                            IdCase{"att://f_bad%FF.txt", "f_bad%FF.txt"}, IdCase{"att://", ""}, IdCase{"https://x/y", ""},
                            IdCase{"ATT://f_abc.pdf", ""}}) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(attachmentResourceIdFromLink(QString::fromUtf8(c.link)), QString::fromUtf8(c.id));
    }
    struct NameCase {
        const char *imported;
        const char *id;
        const char *name;
    };
    // The imported name is used only when its suffix matches the id's, whatever the case:
    // Report.PDF stays, Photo.jpg gives way to the id. Slashes are removed rather than cut at, so
    // the dots of "../../" remain. U+202E reverses the text shown after it, so "agpj.exe" would
    // look like "aexe.jpg", and it is taken out of both names.
    for (const NameCase &c : {NameCase{"Report.pdf", "f_abc.pdf", "Report.pdf"}, NameCase{"Report.PDF", "f_abc.pdf", "Report.PDF"},
                              NameCase{"../../etc/passwd.pdf", "f_abc.pdf", "....etcpasswd.pdf"},
                              NameCase{"Photo.jpg", "f_abc.pdf", "f_abc.pdf"}, NameCase{"..", "f_abc", "f_abc"},
                              NameCase{"", "f_abc.pdf", "f_abc.pdf"}, NameCase{"a\u202Egpj.exe", "f_x.exe", "agpj.exe"},
                              NameCase{"x", "dir/f_\u202Ey.pdf", "f_y.pdf"}}) {
        SCOPED_TRACE(c.imported);
        EXPECT_EQ(attachmentTempFileName(QString::fromUtf8(c.imported), QString::fromUtf8(c.id)), QString::fromUtf8(c.name));
    }
}

TEST_F(VaultTest, PastedBytesAreStoredEncryptedOncePerNote) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString noteId = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Pictures"))).id;
    // One second back, so that a file time rounded down to the whole second still counts as after
    // the start.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray("distinctive-plain-image-bytes-").repeated(50);

    const QString first = wait(importAttachmentBytes(*repo, noteId, png, QStringLiteral("image.png")));
    ASSERT_TRUE(first.startsWith(QStringLiteral("att://"))) << first.toStdString();
    ASSERT_TRUE(first.endsWith(QStringLiteral(".png"))) << first.toStdString();
    const QString id = QUrl::fromPercentEncoding(first.mid(6).toUtf8());
    EXPECT_EQ(wait(repo->notes().readAttachment(noteId, id)), png);

    // The suggested name differs and the bytes don't, so reuse goes by content.
    EXPECT_EQ(wait(importAttachmentBytes(*repo, noteId, png, QStringLiteral("again.png"))), first) << "the same picture is reused";
    EXPECT_EQ(wait(repo->notes().listAttachmentNames(noteId)).size(), 1);
    // The reverse case: the same name with one more byte is a new attachment.
    const QString other = wait(importAttachmentBytes(*repo, noteId, png + "x", QStringLiteral("image.png")));
    EXPECT_NE(other, first);
    EXPECT_EQ(wait(repo->notes().listAttachmentNames(noteId)).size(), 2);

    // The run's own temporary folder and home (the test entry gives each run its own).
    for (const QString &root : {QDir::tempPath(), QDir::homePath()})
        EXPECT_TRUE(plainCopies(root, QByteArray("distinctive-plain-image-bytes-"), started).isEmpty()) << root.toStdString();
}

// Qt reads a name that begins with ":" as a resource path; such an attachment still belongs
// in its note's folder, not in the program's working directory.
TEST_F(VaultTest, AnAttachmentNamedLikeAResourcePathStaysInItsNotesFolder) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString noteId = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Odd names"))).id;
    const QString workDir = dir.filePath(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(workDir));
    // Remembers the working folder when it is created and restores it on leaving the test, even
    // through a failed assertion. Without that, later tests would run inside a temporary folder
    // that is about to be deleted.
    struct BackAfter {
        QString folder = QDir::currentPath();
        ~BackAfter() { QDir::setCurrent(folder); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(workDir));
    // In the second name the colon follows a backslash, so it comes first again if the backslash
    // is taken as a separator.
    for (const QString &name : {QStringLiteral(":x.bin"), QStringLiteral("sub\\:y.bin")}) {
        SCOPED_TRACE(name.toStdString());
        wait(repo->saveAttachment("odd bytes", noteId, name));
        EXPECT_TRUE(repo->notes().attPath(noteId, name).startsWith(vault + QLatin1Char('/'))) << repo->notes().attPath(noteId, name).toStdString();
        EXPECT_EQ(wait(repo->notes().readAttachment(noteId, name)), QByteArray("odd bytes"));
    }
    // The working folder began empty, so an entry here, hidden ones included, would be an
    // attachment written to a relative path.
    const QStringList stray = QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(stray.isEmpty()) << stray.join(u' ').toStdString();
    EXPECT_EQ(wait(repo->notes().listAttachmentNames(noteId)).size(), 2);
}

TEST_F(VaultTest, ImportIntoALockedVaultRaises) {
    useFastKdf();
    // The repository is made but not opened with a password, so it is still locked when the import
    // is tried.
    auto repo = makeRepo({});
    EXPECT_ANY_THROW(wait(importAttachmentBytes(*repo, QStringLiteral("n"), QByteArray("x"), QStringLiteral("a.png"))));
}

} // namespace
} // namespace zd::test

namespace zd::test {

TEST_F(VaultTest, EveryWrittenAttachmentReachesTheHookAfterItsFile) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString id = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Hello"))).id;
    struct Seen {
        QString note, name, sha;
        QByteArray bytes;
        // Recorded inside the hook, at the moment of the call. A check after the save could not
        // show that the file was there before the hook ran.
        bool fileThere = false;
    };
    QList<Seen> seen;
    EncryptedRepo *store = repo.get();
    // The hook is static and holds a reference to a local list, so it has to be cleared before
    // this test returns.
    EncryptedRepo::setAttachmentWrittenHook([&seen, store](QString noteId, QString name, QString sha, QByteArray bytes) {
        seen.append({noteId, name, sha, bytes, QFileInfo::exists(store->notes().attPath(noteId, name))});
        // Throws after the call has been recorded, so the failing call still counts among those
        // seen.
        if (name == QStringLiteral("res_ink_b"))
            throw StateError(QStringLiteral("listener broke"));
    });
    wait(repo->saveAttachment("ink bytes", id, QStringLiteral("res_ink_a")));
    // A failing listener does not fail the write.
    EXPECT_NO_THROW(wait(repo->saveAttachment("more", id, QStringLiteral("res_ink_b"))));
    EncryptedRepo::setAttachmentWrittenHook({});
    // Written with the hook cleared, so it must not be reported: the list stays at 2 after three
    // saves.
    wait(repo->saveAttachment("after", id, QStringLiteral("res_ink_c")));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].note, id);
    EXPECT_EQ(seen[0].name, "res_ink_a");
    // The hash is taken over the plain bytes, not the encrypted file, and written as hex in small
    // letters.
    EXPECT_EQ(seen[0].sha, QString::fromLatin1(QCryptographicHash::hash("ink bytes", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(seen[0].bytes, "ink bytes");
    EXPECT_TRUE(seen[0].fileThere);
    // The attachment whose listener threw is stored whole and can be read back.
    EXPECT_EQ(wait(repo->notes().readAttachment(id, QStringLiteral("res_ink_b"))), "more");
}

} // namespace zd::test
