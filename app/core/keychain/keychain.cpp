#include "core/keychain/keychain.h"

#include "utils/first_call/first_call_library.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

ZD_DECLARE_FIRST_CALL_LIBRARY(keychain);

namespace zd {
namespace {

std::shared_ptr<KeychainBackend> &current() {
    static std::shared_ptr<KeychainBackend> backend = std::make_shared<QtKeychainBackend>();
    return backend;
}

// A secret service that never answers (one started for a session without a keyring, waiting
// on a prompt nobody can see) must not hold the vault's opening forever: past this time the
// keychain counts as unavailable, as when there is none.
constexpr std::chrono::milliseconds kJobTimeLimit{5000};

// The keychain library is bound on its first call: asked for before a job is made.
void requireKeychainLibrary() {
    if (const std::string why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(keychain)); !why.empty())
        throw KeychainError(QStringLiteral("Keychain unavailable: %1").arg(QString::fromStdString(why)));
}

KeychainError timedOut() {
    return KeychainError(QStringLiteral("Keychain unavailable: no answer within %1 s").arg(kJobTimeLimit.count() / 1000));
}

} // namespace

// Hears a job's end through its signal's name. The keychain library is bound on its first
// call, so the address of `QKeychain::Job::finished` seen here is not the one the library's
// signal table holds, and a connection made with it would never fire.
class KeychainJobEnd : public QObject {
    Q_OBJECT
public:
    explicit KeychainJobEnd(QKeychain::Job *job) {
        connect(job, SIGNAL(finished(QKeychain::Job*)), this, SLOT(hear()));
    }
signals:
    void finished();
private slots:
    void hear() { emit finished(); }
};

namespace {

// Runs a job made with new; true when it finished in time. One that did not is left alive
// and deletes itself when the service answers at last, since the service's pending callback
// still points at it.
QCoro::Task<bool> runJob(QKeychain::Job *job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never fall back to a plain settings file
    KeychainJobEnd end(job);
    job->start();
    const auto finished = co_await qCoro(&end, &KeychainJobEnd::finished, kJobTimeLimit);
    if (!finished) {
        job->setAutoDelete(true);
        co_return false;
    }
    co_return true;
}

// Deletes a finished job after the current event.
struct FinishedJob {
    QKeychain::Job *job;
    ~FinishedJob() { job->deleteLater(); }
};

KeychainError failure(const QKeychain::Job &job) {
    return KeychainError(QStringLiteral("Keychain unavailable: %1").arg(job.errorString()));
}

} // namespace

QtKeychainBackend::QtKeychainBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> QtKeychainBackend::read(QString key) {
    requireKeychainLibrary();
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (!co_await runJob(job))
        throw timedOut();
    const FinishedJob done{job};
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
    co_return job->textData();
}

QCoro::Task<void> QtKeychainBackend::write(QString key, QString value) {
    requireKeychainLibrary();
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    if (!co_await runJob(job))
        throw timedOut();
    const FinishedJob done{job};
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
}

QCoro::Task<void> QtKeychainBackend::remove(QString key) {
    requireKeychainLibrary();
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    if (!co_await runJob(job))
        throw timedOut();
    const FinishedJob done{job};
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure(*job);
}

QCoro::Task<std::optional<QString>> MemoryKeychainBackend::read(QString key) {
    if (failing)
        throw KeychainError(QStringLiteral("Keychain unavailable: no service"));
    const auto it = items.find(key);
    co_return it == items.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> MemoryKeychainBackend::write(QString key, QString value) {
    if (failing)
        throw KeychainError(QStringLiteral("Keychain unavailable: no service"));
    items[key] = value;
    co_return;
}

QCoro::Task<void> MemoryKeychainBackend::remove(QString key) {
    if (failing)
        throw KeychainError(QStringLiteral("Keychain unavailable: no service"));
    items.erase(key);
    co_return;
}

KeychainBackend &keychain() {
    return *current();
}

void setKeychainBackendForTesting(std::shared_ptr<KeychainBackend> backend) {
    current() = backend ? std::move(backend) : std::make_shared<QtKeychainBackend>();
}

} // namespace zd

#include "keychain.moc"
