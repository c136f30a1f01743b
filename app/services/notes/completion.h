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
    bool isDone() const { return done_; }
    void complete(std::exception_ptr error = nullptr);
    std::exception_ptr error() const { return error_; }
    // Completes when done; never raises.
    static QCoro::Task<void> wait(std::shared_ptr<Completion> completion);

signals:
    void finished();

private:
    bool done_ = false;
    std::exception_ptr error_;
};

using CompletionPtr = std::shared_ptr<Completion>;

} // namespace zd
