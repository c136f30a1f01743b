// Draft files of notes over a real encrypted vault: a vault note's draft is encrypted with
// its key and stamped with the note's text hash; a plain draft is refused for any note of
// the vault; older draft names are moved into place; broken drafts read as none.
#include "core/diagnostics/diagnostic_log.h"
#include "services/files/file_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "started.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <limits>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::start;

namespace {

const QString kDraft = QStringLiteral(
    R"({"payload_kind":"blocks_v2_draft","doc":{"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph","content":{"text":"Secret words","spans":[]}}}}})");

class NoteDraftsTest : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        ASSERT_TRUE(drafts.isValid());
        store = std::make_unique<NoteDrafts>(DraftCipher::forStore(EncryptedRepo::to()), std::make_unique<SaveManager>(800, 2000, SaveManager::AfterWrite(), &clock));
        store->setRootDirForTesting(drafts.path());
    }
    void TearDown() override {
        store.reset();
        UnlockedVaultTest::TearDown();
    }
    std::shared_ptr<NoteEntry> newNote(const QString &title, const QString &text) {
        auto &creation = NoteCreationService::instance();
        NoteCreationResult r = test::wait(
            creation.createInMemory("note", masterKeyFor(QStringLiteral("pw")), {}, title, repo->rootPath()));
        NotePersistOptions p;
        p.initialContent = text;
        test::wait(creation.persistToStorage(r, p));
        return r.entry;
    }
    // Saves through the debounced writer and lets its quiet time pass.
    void save(std::shared_ptr<NoteEntry> entry, const QString &json, bool encrypt) {
        auto s = start(store->saveDraftPayloadJson(entry, json, encrypt));
        for (int i = 0; i < 50 && !s.state->done; ++i) {
            clock.advance(100);
            s.done();
        }
        ASSERT_TRUE(s.done());
        if (s.state->error)
            std::rethrow_exception(s.state->error);
    }
    QStringList draftFiles() const { return QDir(drafts.path()).entryList(QDir::Files | QDir::Hidden); }
    // Every byte under the folder, to look for plain text.
    QByteArray allBytes(const QString &folder) const {
        QByteArray out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out += test::readBytes(it.next());
        return out;
    }

    ManualClock clock{1'700'000'000'000};
    QTemporaryDir drafts;
    std::unique_ptr<NoteDrafts> store;
};

TEST_F(NoteDraftsTest, VaultDraftIsEncryptedStampedAndMatchesItsNote) {
    auto entry = newNote("Plan", "body text");
    ASSERT_TRUE(entry->file().endsWith(".md.enc")) << entry->file().toStdString();
    save(entry, kDraft, true);

    ASSERT_EQ(draftFiles().size(), 1);
    const QString file = drafts.path() + "/" + NoteDrafts::draftKeyForNote(*entry) + ".draft.json.enc";
    ASSERT_EQ(drafts.path() + "/" + draftFiles().first(), file);
    EXPECT_FALSE(allBytes(drafts.path()).contains("Secret words"));

    const auto box = test::wait(store->tryReadDraftPayloadJson(entry, false));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->toUtf8(), test::readBytes(file)) << "without the decrypt flag the box comes back as stored";

    const auto plain = test::wait(store->tryReadDraftPayloadJson(entry, true));
    ASSERT_TRUE(plain);
    const Json d = *parseJson(*plain);
    QStringList keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, QStringList({"payload_kind", "doc", "format", "schema_version", "base_markdown_hash", "updated_at"}));
    EXPECT_EQ(d["format"], "qxnote.draft");
    EXPECT_EQ(d["doc"]["blocks"]["p"]["content"]["text"], "Secret words");
    EXPECT_TRUE(store->isDraftMatchingBase(*plain, *entry));

    entry->setBody("body text changed elsewhere");
    EXPECT_FALSE(store->isDraftMatchingBase(*plain, *entry));
    EXPECT_FALSE(store->isDraftMatchingBase(R"({"base_markdown_hash":""})", *entry));
    EXPECT_FALSE(store->isDraftMatchingBase("{}", *entry));
    EXPECT_FALSE(store->isDraftMatchingBase("not json", *entry));
}

// The application's draft writer: a process killed a second after the last key must find that
// key's draft on disk. The editor hands a draft over once typing pauses (about 0.4 s), so the
// writer may wait neither for a quiet time of its own nor for a gap after the previous write.
// How long the writer takes is set against a writer told to wait for nothing, timed the same
// way in the same test: a slow or busy machine slows both, and any quiet time or gap of the
// application's writer comes on top of every one of its runs.
TEST_F(NoteDraftsTest, TheApplicationsWriterPutsEachDraftOnDiskAtOnce) {
    auto entry = newNote("Crash", "body text");
    NoteDrafts application(DraftCipher::forStore(EncryptedRepo::to()));
    application.setRootDirForTesting(drafts.path());
    QTemporaryDir quickDrafts;
    ASSERT_TRUE(quickDrafts.isValid());
    NoteDrafts quick(DraftCipher::forStore(EncryptedRepo::to()),
                     std::make_unique<SaveManager>(0, 0, SaveManager::AfterWrite(), nullptr, [](QString path, QByteArray bytes) {
                         return FileService::instance().writeAtomicOffThreadFlushedAfter(std::move(path), std::move(bytes));
                     }));
    quick.setRootDirForTesting(quickDrafts.path());
    // A draft and the next one right after it, each pair new to the writer.
    auto twoDrafts = [&](NoteDrafts &writer, int round) {
        QString first = kDraft;
        first.replace(QStringLiteral("Secret words"), QStringLiteral("Secret words %1").arg(round));
        QString latest = kDraft;
        latest.replace(QStringLiteral("Secret words"), QStringLiteral("Latest words %1").arg(round));
        QElapsedTimer elapsed;
        elapsed.start();
        test::wait(writer.saveDraftPayloadJson(entry, first, true));
        test::wait(writer.saveDraftPayloadJson(entry, latest, true));
        return elapsed.elapsed();
    };
    // The fastest of a few rounds each, interleaved: a moment in which the machine was busy
    // elsewhere slows one round, not the best of them.
    qint64 applicationMs = std::numeric_limits<qint64>::max();
    qint64 quickMs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        quickMs = std::min(quickMs, twoDrafts(quick, round));
        applicationMs = std::min(applicationMs, twoDrafts(application, round));
    }
    EXPECT_LT(applicationMs, 3 * quickMs + 250)
        << "the drafts waited before they were written: " << applicationMs << " ms against " << quickMs
        << " ms for a writer that waits for nothing";
    const auto plain = test::wait(application.tryReadDraftPayloadJson(entry, true));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->contains(QStringLiteral("Latest words 2"))) << plain->toStdString();
}

// The application's draft writer works off the event loop and puts the draft in place before
// it is flushed to disk: while the disk is slow to flush, the event loop goes on, and a process
// killed meanwhile finds the new draft.
TEST_F(NoteDraftsTest, TheApplicationsDraftIsInPlaceWhileTheDiskFlushesIt) {
    auto entry = newNote("Crash", "body text");
    NoteDrafts application(DraftCipher::forStore(EncryptedRepo::to()));
    application.setRootDirForTesting(drafts.path());
    const QString file = drafts.path() + "/" + NoteDrafts::draftKeyForNote(*entry) + ".draft.json.enc";
    std::atomic<bool> loopRan = false;
    std::atomic<bool> inPlaceAtFlush = false;
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &) {
        if (step != AtomicWriteStep::TempSynced)
            return true;
        inPlaceAtFlush = QFileInfo(file).size() > 0;
        // A slow flush: it ends once the event loop has run a timer, or fails after 3 s.
        QElapsedTimer waited;
        waited.start();
        while (!loopRan && waited.elapsed() < 3000)
            QThread::msleep(2);
        return loopRan.load();
    });
    QTimer::singleShot(20, [&loopRan] { loopRan = true; });
    EXPECT_NO_THROW(test::wait(application.saveDraftPayloadJson(entry, kDraft, true)));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_TRUE(inPlaceAtFlush) << "the draft was flushed before it was put in place";
    EXPECT_TRUE(loopRan);
    const auto plain = test::wait(application.tryReadDraftPayloadJson(entry, true));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->contains(QStringLiteral("Secret words")));
}

TEST_F(NoteDraftsTest, PlainDraftIsNeverWrittenForAVaultNote) {
    auto entry = newNote("Plan", "body");
    // The caller's flag says plain, the path says vault note.
    EXPECT_THROW(save(entry, kDraft, false), StateError);
    // A note file inside the vault that fails the ".md.enc" test.
    auto odd = std::make_shared<NoteEntry>(vault + "/notes/odd.md", std::make_shared<NoteMeta>(), QString("x"));
    EXPECT_THROW(save(odd, kDraft, false), StateError);
    EXPECT_THROW(save(odd, kDraft, true), StateError);
    EXPECT_TRUE(draftFiles().isEmpty());
    EXPECT_FALSE(allBytes(drafts.path()).contains("Secret words"));

    // A note outside any vault keeps a plain draft under the same extension.
    QTemporaryDir outside;
    auto loose = std::make_shared<NoteEntry>(outside.path() + "/loose.md", std::make_shared<NoteMeta>(), QString("x"));
    save(loose, R"({"format":"custom","doc":{}})", false);
    const auto text = test::wait(store->tryReadDraftPayloadJson(loose, false));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(R"({"format":"custom","doc":{},"schema_version":1,"base_markdown_hash":")"));
}

TEST_F(NoteDraftsTest, BrokenDraftsReadAsNoneAndNonObjectsAreDropped) {
    auto entry = newNote("Plan", "body");
    EXPECT_THROW(save(entry, "[1,2]", true), StateError);
    EXPECT_THROW(save(entry, "truncated {", true), StateError);
    EXPECT_TRUE(draftFiles().isEmpty());

    save(entry, kDraft, true);
    const QString file = drafts.path() + "/" + draftFiles().first();
    QByteArray bytes = test::readBytes(file);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"truncated", bytes.left(bytes.size() / 2)}, {"empty", QByteArray()}, {"garbage", "{\"not\":\"a box\"}"}};
    for (const auto &c : cases) {
        test::writeBytes(file, c.bytes);
        EXPECT_FALSE(test::wait(store->tryReadDraftPayloadJson(entry, true))) << c.name;
    }
    // Another note's draft moved over this one does not decrypt with this note's key.
    auto other = newNote("Other", "b");
    save(other, kDraft, true);
    test::writeBytes(file, test::readBytes(drafts.path() + "/" + NoteDrafts::draftKeyForNote(*other) + ".draft.json.enc"));
    EXPECT_FALSE(test::wait(store->tryReadDraftPayloadJson(entry, true)));

    test::wait(store->deleteDraft(entry));
    EXPECT_FALSE(QFileInfo::exists(file));
    test::wait(store->deleteDraft(entry)); // nothing to delete

    // A draft still waiting for its debounce does not come back after the delete.
    auto late = start(store->saveDraftPayloadJson(entry, kDraft, true));
    test::wait(store->deleteDraft(entry));
    clock.advance(5000);
    EXPECT_TRUE(late.done());
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A draft the writer refuses or fails to write is never lost without a word: the caller is
// told and the diagnostics log has a line naming the note.
TEST_F(NoteDraftsTest, RefusedOrFailedDraftWritesAreReportedAndLogged) {
    QTemporaryDir outside;
    auto loose = std::make_shared<NoteEntry>(outside.path() + "/loose.md", std::make_shared<NoteMeta>(), QString("x"));
    const auto failingWriter = [](QString, QByteArray) -> QCoro::Task<void> {
        throw IoError(QStringLiteral("disk full"));
        co_return;
    };
    const struct {
        const char *name;
        bool failingDisk;
        // When the writer is disposed: 0 never, 1 before the save, 2 while it waits.
        int disposeAt;
        const char *expected;
    } cases[] = {
        {"disposed before", false, 1, "draft writer is closed"},
        {"disposed while waiting", false, 2, "draft writer was closed"},
        {"write fails", true, 0, "disk full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto saver = std::make_unique<SaveManager>(800, 2000, SaveManager::AfterWrite(), &clock,
                                                   c.failingDisk ? SaveManager::Writer(failingWriter) : SaveManager::Writer());
        SaveManager *raw = saver.get();
        NoteDrafts local(DraftCipher::forStore(EncryptedRepo::to()), std::move(saver));
        local.setRootDirForTesting(drafts.path());
        if (c.disposeAt == 1)
            raw->dispose();
        const auto logged = [&c] { return DiagnosticLog::instance().entries().filter("not written").filter(c.expected); };
        const qsizetype logBefore = logged().size();
        auto s = start(local.saveDraftPayloadJson(loose, kDraft, false));
        if (c.disposeAt == 2) {
            EXPECT_FALSE(s.done()) << "the draft waits for its debounce";
            raw->dispose();
        }
        for (int i = 0; i < 50 && !s.done(); ++i)
            clock.advance(100);
        ASSERT_TRUE(s.done());
        ASSERT_TRUE(s.state->error) << "the caller is told";
        try {
            std::rethrow_exception(s.state->error);
        } catch (const std::exception &e) {
            EXPECT_TRUE(errorMessage(e).contains(c.expected)) << errorMessage(e).toStdString();
        }
        EXPECT_EQ(logged().size(), logBefore + 1) << DiagnosticLog::instance().entries().join('\n').toStdString();
        EXPECT_TRUE(draftFiles().isEmpty());
    }
}

TEST_F(NoteDraftsTest, DraftUnderAnOlderNameIsMovedIntoPlace) {
    auto entry = std::make_shared<NoteEntry>("/tmp/zd-drafts-test/n.md", std::make_shared<NoteMeta>(), QString("x"));
    const QString older = QString::fromLatin1(
        QCryptographicHash::hash("/private/tmp/zd-drafts-test/n.md", QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(NoteDrafts::legacyDraftKeysFor(*entry).contains(older));
    test::writeBytes(drafts.path() + "/" + older + ".draft.json.enc", "{\"kept\":true}");
    const auto text = test::wait(store->tryReadDraftPayloadJson(entry, false));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\"kept\":true}");
    EXPECT_EQ(draftFiles(), QStringList{NoteDrafts::draftKeyForNote(*entry) + ".draft.json.enc"});
}

// A draft handed over right before a quit may still be in encryption (long drafts are sealed
// on a worker) when the flush of all drafts starts: the flush waits for it and writes it,
// and a draft that never got to the writer makes the flush fail.
TEST_F(NoteDraftsTest, FlushAllWaitsForDraftsStillBeingEncrypted) {
    auto entry = newNote("Plan", "body text");
    auto gate = std::make_shared<Completion>();
    DraftCipher cipher = DraftCipher::forStore(EncryptedRepo::to());
    cipher.encrypt = [gate, real = cipher.encrypt](QString text, QString id) -> QCoro::Task<QString> {
        co_await Completion::wait(gate);
        co_return co_await real(text, id);
    };
    store->setCipherForTesting(cipher);

    auto saving = start(store->saveDraftPayloadJson(entry, kDraft, true));
    auto flushing = start(store->flushAll());
    EXPECT_FALSE(flushing.done()) << "the flush waits for the draft in encryption";
    EXPECT_TRUE(draftFiles().isEmpty());
    gate->complete();
    ASSERT_TRUE(flushing.done());
    EXPECT_FALSE(flushing.failed());
    EXPECT_EQ(draftFiles().size(), 1) << "written by the flush, without waiting for the writer's quiet time";
    EXPECT_TRUE(saving.done());

    gate = std::make_shared<Completion>();
    cipher.encrypt = [gate, real = DraftCipher::forStore(EncryptedRepo::to()).encrypt](QString text, QString id) -> QCoro::Task<QString> {
        co_await Completion::wait(gate);
        throw IoError("sealing failed");
        co_return co_await real(text, id);
    };
    store->setCipherForTesting(cipher);
    auto failing = start(store->saveDraftPayloadJson(entry, kDraft, true));
    auto flushFailing = start(store->flushAll());
    EXPECT_FALSE(flushFailing.done());
    gate->complete();
    EXPECT_TRUE(flushFailing.failed()) << "the draft that never reached the writer is reported";
    EXPECT_TRUE(failing.failed());
    EXPECT_FALSE(start(store->flushAll()).failed()) << "reported once";
}

} // namespace
