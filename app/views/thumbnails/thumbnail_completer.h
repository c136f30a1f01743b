#pragma once
// A one-time signal a coroutine waits on: a generation slot passed on, a drawing done.
#include <QObject>

namespace zd {

class ThumbnailCompleter : public QObject {
    Q_OBJECT
public:
    bool completed() const { return m_done; }
    void complete() {
        if (m_done)
            return;
        m_done = true;
        emit done();
    }
signals:
    void done();

private:
    bool m_done = false;
};

} // namespace zd
