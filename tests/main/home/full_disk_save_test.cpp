// A vault on a disk that fills up while a note is written: the note's writes fail, the user
// is told where the note is written, nothing half-written stays behind to keep the disk full
// (a small save to another note still goes through), and once space is back the note is
// saved by itself, without another keystroke.
#include "support/small_disk.h"
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QStorageInfo>
#include <QTest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class FullDisk : public zd::test::VaultWindowTest {
protected:
    void SetUp() override {
        // The vault folder is the small disk itself, mounted before the vault is made in it.
        m_disk = std::make_unique<zd::test::SmallDisk>(m_root.filePath(QStringLiteral("vault")), QStringLiteral("size=4m"));
        if (!m_disk->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << m_disk->refusal();
        VaultWindowTest::SetUp();
    }
    void TearDown() override {
        if (!m_disk->mounted())
            return;
        // Whatever this test left unwritten is written before the window goes.
        QFile::remove(filler());
        VaultWindowTest::TearDown();
    }

    QString filler() const { return QDir(m_vault).filePath(QStringLiteral("filler.bin")); }

    // Takes all but `leave` bytes of the disk's free space.
    void fillDiskLeaving(qint64 leave) {
        const qint64 free = QStorageInfo(m_vault).bytesAvailable();
        ASSERT_GT(free, leave);
        QFile f(filler());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(free - leave, 'f')), free - leave);
        f.close();
    }

    // The temporary files of writes left in the vault's notes folder.
    QStringList leftTemporaries() const {
        QStringList out;
        QDirIterator it(QDir(m_vault).filePath(QStringLiteral("notes")), {QStringLiteral("*.tmp")},
                        QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QStringLiteral("%1 (%2 bytes)").arg(it.next()).arg(it.fileInfo().size());
        return out;
    }

    bool storedHolds(const QString &noteId, const QByteArray &text) const {
        try {
            const auto doc = QCoro::waitFor(FileService::instance().repo().notes().readPrimaryJson(noteId));
            return doc && QByteArray::fromStdString(doc->dump()).contains(text);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the stored document of " << noteId.toStdString() << " cannot be read: " << e.what();
            return false;
        }
    }

    QLabel *saveNotice() const { return pane() ? pane()->saveNotice() : nullptr; }
    bool noticeShown() const { return saveNotice() && saveNotice()->isVisible() && !saveNotice()->text().isEmpty(); }

    std::unique_ptr<zd::test::SmallDisk> m_disk;
};

TEST_F(FullDisk, FailedWritesAreToldLeaveNothingBehindAndResumeWhenSpaceIsBack) {
    // No backup of the opened vault: its flush of every pending write would stand in for the
    // writes being tried again by themselves.
    struct NoBackupHost : PageHomePageHost {
        QCoro::Task<AppSettings> loadSettings() override {
            AppSettings settings = co_await SettingsService::instance().loadApp();
            settings.autoBackupEnabled = false;
            co_return settings;
        }
    };
    openWindow(QSize(900, 700), std::make_unique<NoBackupHost>());
    const NoteCreationResult big = createNote(QStringLiteral("Big"));
    const NoteCreationResult small = createNote(QStringLiteral("Small"));
    makeCurrent(big.entry);
    type(QStringLiteral("start "));
    ASSERT_TRUE(waitUntil([&] { return storedHolds(big.record.id, "start"); }, 20s));

    // A long text pasted in lines of a few kilobytes; the disk has room for little of it.
    QString pasted;
    for (int line = 0; line < 40; ++line)
        pasted += QStringLiteral("line%1 ").arg(line) + QString(4000, QLatin1Char('x')) + QLatin1Char('\n');
    pasted += QStringLiteral("pastedEnd");
    fillDiskLeaving(96 * 1024);
    QGuiApplication::clipboard()->setText(pasted);
    key(Qt::Key_V, Qt::ControlModifier);

    // The failure shows above the note at once, while it is being written.
    ASSERT_TRUE(waitUntil([&] { return noticeShown(); }, 30s)) << "the failed save was never told in the pane";
    EXPECT_TRUE(saveNotice()->text().contains(QStringLiteral("No space left on device")))
        << saveNotice()->text().toStdString();
    EXPECT_TRUE(NoteService::instance().hasPendingPrimaryJson(big.record.id));
    EXPECT_EQ(leftTemporaries(), QStringList()) << "a failed write left its temporary file";

    // The space a failed write took is free again: a short edit of another note is saved.
    makeCurrent(small.entry);
    type(QStringLiteral("twenty-five bytes of text"));
    EXPECT_TRUE(waitUntil([&] { return storedHolds(small.record.id, "twenty-five bytes of text"); }, 20s))
        << "a small save fails after the big one did; left: " << leftTemporaries().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(leftTemporaries(), QStringList());
    EXPECT_TRUE(NoteService::instance().hasPendingPrimaryJson(big.record.id));

    // Space comes back: the pasted text is saved without another keystroke.
    ASSERT_TRUE(QFile::remove(filler()));
    EXPECT_TRUE(waitUntil([&] { return storedHolds(big.record.id, "pastedEnd"); }, 30s))
        << "the pasted text was not saved once space was back";
    EXPECT_TRUE(waitUntil([&] { return !noticeShown(); }, 10s)) << "the notice stays after the save succeeded";
    EXPECT_FALSE(NoteService::instance().savesFailing());
    EXPECT_EQ(leftTemporaries(), QStringList());
}

} // namespace
