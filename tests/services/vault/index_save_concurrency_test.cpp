// Index saves that overlap: a save overtaken by newer ones completes with them, each
// waiter is woken exactly once, and the deferred-record journal writes keep their order.
#include "vault_fixture.h"

#include "services/vault/vault_crypto.h"

#include <QCoroTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <coroutine>
#include <vector>

using namespace zd;
using namespace zd::test;

namespace {

// Holds writer coroutines until released; release resumes all of them in one go, so
// several writes finish within one turn of the event loop.
struct WriteGate {
    std::vector<std::coroutine_handle<>> held;
    bool open = false;

    struct Awaiter {
        WriteGate &gate;
        bool await_ready() const noexcept { return gate.open; }
        void await_suspend(std::coroutine_handle<> h) { gate.held.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter pass() { return Awaiter{*this}; }
    void releaseAll() {
        auto handles = std::move(held);
        held.clear();
        for (auto h : handles)
            h.resume();
    }
};

QCoro::Task<void> yieldFor(int ms) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks, int *failures) {
    for (auto &t : tasks) {
        try {
            co_await t;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "save failed: " << e.what();
            ++*failures;
        }
    }
}

class IndexSaveConcurrency : public VaultTest {
protected:
    // A store whose index writes go through `slowWrite` first.
    std::unique_ptr<EncryptedRepo> openWith(std::function<QCoro::Task<void>(QString)> slowWrite) {
        useFastKdf();
        PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
        AtomicWriter writer = [slowWrite](QString p, QString text) -> QCoro::Task<void> {
            co_await slowWrite(p);
            writeFileAtomic(p, text.toUtf8());
        };
        auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
        wait(repo->init(vault));
        return repo;
    }

    // Enough records that the index is encrypted on a worker (over 5 KB of JSON).
    QStringList fillIndex(EncryptedRepo &repo, int notes) {
        QStringList ids;
        for (int i = 0; i < notes; ++i)
            ids.append(wait(repo.notes().create("note", {"tag"}, QStringLiteral("A note with a long enough title %1").arg(i))).id);
        return ids;
    }
};

} // namespace

TEST_F(IndexSaveConcurrency, SeveralNotesSavedConcurrentlyInALoopStayConsistent) {
    auto repo = openWith([](QString path) -> QCoro::Task<void> {
        if (path.endsWith("index.json.enc"))
            co_await yieldFor(static_cast<int>(QRandomGenerator::global()->bounded(3)));
    });
    const QStringList ids = fillIndex(*repo, 60);
    ASSERT_GT(readBytes(path("index.json.enc")).size(), 5 * 1024);
    std::map<QString, Json> docs;
    for (const QString &id : ids.mid(0, 4))
        docs[id] = *wait(repo->notes().readPrimaryJson(id));
    int failures = 0;
    for (int round = 0; round < 150; ++round) {
        std::vector<QCoro::Task<void>> saves;
        for (auto &[id, doc] : docs) {
            doc["meta"]["updated_at"] = round;
            PrimaryJsonWriteOptions o;
            const QString title = QStringLiteral("%1 round %2").arg(id.left(6)).arg(round);
            o.mutateMeta = [title](IndexRecord &r) { r.title = title; };
            saves.push_back(repo->notes().writePrimaryJson(id, doc, std::move(o)));
        }
        wait(all(std::move(saves), &failures));
        ASSERT_EQ(failures, 0) << "round " << round;
    }
    // What is on disk is the last round of every note.
    auto reopened = open("pw");
    for (const auto &[id, doc] : docs)
        EXPECT_EQ(wait(reopened->index().getRecord(id)).title, QStringLiteral("%1 round 149").arg(id.left(6)));
}

TEST_F(IndexSaveConcurrency, OvertakenSaveIsWokenOnceWhenTwoNewerSavesFinishTogether) {
    WriteGate gate;
    gate.open = true;
    auto repo = openWith([&gate](QString path) -> QCoro::Task<void> {
        if (path.endsWith("index.json.enc"))
            co_await gate.pass();
    });
    // An index large enough that its encryption on a worker outlasts starting the next save.
    const QByteArray mk = masterKeyFor(QStringLiteral("pw"));
    for (int i = 0; i < 2000; ++i)
        repo->index().insertIndexRecord(IndexRecord::make(QStringLiteral("record-%1").arg(i), "note",
                                                  QStringLiteral("Title %1").arg(i), {}, false, false, false, 1, 1,
                                                  wrapDekNow(mk, randBytes(32))));
    wait(repo->index().saveIndex());
    const qint64 before = repo->index().indexWritesDone();
    gate.open = false;
    auto heldUntil = [&](std::size_t n, int rounds = 400) {
        for (int i = 0; i < rounds && gate.held.size() < n; ++i)
            wait(yieldFor(5));
        return gate.held.size();
    };
    std::vector<QCoro::Task<void>> saves;
    saves.push_back(repo->index().saveIndex()); // first: reaches the writer and is held there
    ASSERT_EQ(heldUntil(1), 1u);
    saves.push_back(repo->index().saveIndex()); // second: overtaken by the third while it encrypts
    saves.push_back(repo->index().saveIndex()); // third: reaches the writer
    ASSERT_GE(heldUntil(2), 2u);
    // On a busy machine the second save's encryption may end before the third starts; then
    // it is not overtaken and reaches the writer itself, as the third does a moment later.
    const std::size_t reachedWriter = heldUntil(3, 60);
    // The first and third finish in one go, both before the second is resumed.
    gate.open = true;
    gate.releaseAll();
    int failures = 0;
    wait(all(std::move(saves), &failures));
    EXPECT_EQ(failures, 0);
    // Each save that reached the writer wrote once; an overtaken one wrote nothing.
    EXPECT_EQ(repo->index().indexWritesDone(), before + qint64(reachedWriter));
    wait(repo->index().saveIndex()); // the store keeps working
    EXPECT_EQ(repo->index().indexWritesDone(), before + qint64(reachedWriter) + 1);
}

TEST_F(IndexSaveConcurrency, JournalWritesQueuedBehindOneAnotherEachCompleteOnce) {
    WriteGate gate;
    gate.open = true;
    auto repo = openWith([&gate](QString path) -> QCoro::Task<void> {
        if (path.contains("pending_index_records"))
            co_await gate.pass();
    });
    const QByteArray mk = masterKeyFor(QStringLiteral("pw"));
    auto record = [&](const QString &id) {
        IndexRecord r = IndexRecord::make(id, "note", id, {}, false, false, false, 1, 1, wrapDekNow(mk, randBytes(32)));
        writeBytes(repo->notes().primaryJsonPath(id), "{}");
        repo->index().insertIndexRecord(r);
        return r;
    };
    gate.open = false;
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 4; ++i)
        writes.push_back(repo->index().journalDeferredIndexRecords({record(QStringLiteral("deferred-%1").arg(i))}));
    wait(yieldFor(20));
    ASSERT_EQ(gate.held.size(), 1u); // one write at a time
    // The first write ends and the queued ones then write without giving way.
    gate.open = true;
    gate.releaseAll();
    int failures = 0;
    wait(all(std::move(writes), &failures));
    EXPECT_EQ(failures, 0);
    const Json journal = wait(repo->index().loadDeferredIndexJournal());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(journal.contains(toStd(QStringLiteral("deferred-%1").arg(i))));
}
