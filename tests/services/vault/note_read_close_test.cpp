// A note read or write still waiting on a worker when its store goes away.
#include "vault_fixture.h"

#include "core/crypto/crypto.h"
#include "services/vault/vault_crypto.h"
#include "utils/errors.h"

#include <QCoroTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <chrono>
#include <optional>
#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

// Keeps every thread of the shared pool busy until it goes out of scope, so that work
// handed to the pool waits and a read cannot finish before the test has looked at it.
class PoolHold {
public:
    PoolHold() : m_threads(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_gate.acquire();
                m_left.release();
            });
        m_started.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    // Opens the gate and waits until every held thread is through it, so that none still
    // touches the semaphores once the hold is gone.
    void release() {
        if (const int held = std::exchange(m_threads, 0); held > 0) {
            m_gate.release(held);
            m_left.acquire(held);
        }
    }

private:
    int m_threads;
    QSemaphore m_started;
    QSemaphore m_gate;
    QSemaphore m_left;
};

} // namespace

TEST_F(VaultTest, NoteReadInFlightWhenTheStoreClosesEndsWithAnError) {
    useFastKdf();
    QString id;
    {
        auto repo = open(QStringLiteral("pw"));
        id = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Hello"))).id;
        // Large enough that its decryption runs on a worker.
        auto doc = wait(repo->notes().readPrimaryJson(id));
        ASSERT_TRUE(doc);
        (*doc)["meta"]["summary"] = std::string(std::size_t(2 * kBackgroundCipherBytes), 'x');
        wait(repo->notes().writePrimaryJson(id, *doc));
    }
    auto repo = open(QStringLiteral("pw"));
    PoolHold hold;
    auto read = repo->notes().readPrimaryJson(id);
    ASSERT_FALSE(read.isReady());
    repo.reset();
    hold.release();
    EXPECT_THROW(wait(std::move(read)), StateError);

    // The same read on an open store gives the note.
    repo = open(QStringLiteral("pw"));
    const auto doc = wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["meta"]["title"], "Hello");
    EXPECT_EQ((*doc)["meta"]["summary"].get_ref<const std::string &>().size(), std::size_t(2 * kBackgroundCipherBytes));
}

// A long note is sealed on a worker; a store closed meanwhile is not touched when the worker
// is done, and the write ends with an error. The stored note stays readable.
TEST_F(VaultTest, NoteWriteInFlightWhenTheStoreClosesEndsWithAnError) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    const QString id = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Hello"))).id;
    auto doc = wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(doc);
    (*doc)["meta"]["summary"] = std::string(std::size_t(2 * kBackgroundCipherBytes), 'x');
    std::optional<QCoro::Task<void>> write;
    {
        PoolHold hold;
        write.emplace(repo->notes().writePrimaryJson(id, *doc));
        ASSERT_FALSE(write->isReady());
        repo.reset();
    }
    EXPECT_THROW(wait(std::move(*write)), StateError);

    // The same with the sealed writes handed to an outside writer, as the application's store
    // does: the writer is done after the store has closed.
    repo = open(QStringLiteral("pw"));
    repo->setSealWriter([](QString path, QByteArray key, QByteArray plain) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        writeFileAtomic(path, crypto::sealBox(key, plain));
    });
    write.emplace(repo->notes().writePrimaryJson(id, *doc));
    ASSERT_FALSE(write->isReady());
    repo.reset();
    EXPECT_THROW(wait(std::move(*write)), StateError);

    repo = open(QStringLiteral("pw"));
    const auto after = wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["meta"]["title"], "Hello");
}

} // namespace zd::test
