#pragma once
// A background worker that answers one request at a time: the owner's side lives on the
// interface thread and awaits each reply; the worker's side runs a handler on its own thread.
// Messages are QVariant values; byte arrays move without a copy (implicit sharing). A closed
// worker sets a stop flag that running handlers check, and its handler is destroyed on its
// thread, which closes what it holds.
#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>

namespace zd {

// What a handler sees of its worker: the stop flag set when the owner closes the worker.
class ImportWorkerContext {
public:
    explicit ImportWorkerContext(const std::atomic<bool> *stop) : m_stop(stop) {}
    bool stopRequested() const { return m_stop->load(); }
    const std::atomic<bool> *stopFlag() const { return m_stop; }

private:
    const std::atomic<bool> *m_stop;
};

// Answers one request; a thrown error becomes an error reply and the worker keeps serving.
using ImportWorkerHandler = std::function<QVariant(const QVariant &request, const ImportWorkerContext &context)>;
// Runs on the worker's thread with the spawn argument and answers the handler; a thrown error
// fails the start.
using ImportWorkerEntry = std::function<ImportWorkerHandler(const QVariant &arg, const ImportWorkerContext &context)>;

class ImportWorker : public QObject {
    Q_OBJECT
public:
    ~ImportWorker() override;

    // Starts a worker thread named `name`; fails with "import worker failed to start: " + the
    // error when the entry routine throws.
    static QCoro::Task<std::shared_ptr<ImportWorker>> spawn(ImportWorkerEntry entry, QVariant arg, QString name);

    // One request; fails with "import worker closed" after close, with "import worker: request
    // already in flight" while another is awaited, and with "import worker: " + the handler's
    // error when it throws.
    QCoro::Task<QVariant> request(QVariant value);

    // Sets the stop flag, fails a request in flight with "import worker closed" and lets the
    // thread end. Safe to call more than once.
    void close();
    bool isClosed() const { return m_closed; }
    const QString &name() const { return m_name; }

    // Worker threads still running in this process (for shutdown and tests).
    static int runningThreads();

    struct Shared;
    struct Pending;

private:
    ImportWorker(QString name, std::shared_ptr<Shared> shared);
    void onMessage(int kind, const QVariant &value, const QString &error);
    void finish(const std::shared_ptr<Pending> &pending);

    QString m_name;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<Pending> m_startup;
    bool m_closed = false;
};

} // namespace zd
