#pragma once
// Wakes the coroutines waiting for one piece of work of the sticker stores to end (the
// library key load, a manifest change).
#include <QObject>

namespace zd {

class DoneNotifier : public QObject {
    Q_OBJECT
public:
    void finish() { emit finished(); }
signals:
    void finished();
};

} // namespace zd
