#pragma once
// A one-shot completion that any number of coroutines can wait for, carrying the
// failure of the work it stands for.
#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <memory>

namespace zd {

class Completion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void complete(std::exception_ptr error = nullptr);
    std::exception_ptr error() const { return m_error; }
    // Completes when done; never raises.
    static QCoro::Task<void> wait(std::shared_ptr<Completion> completion);

signals:
    void finished();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};

using CompletionPtr = std::shared_ptr<Completion>;

} // namespace zd
