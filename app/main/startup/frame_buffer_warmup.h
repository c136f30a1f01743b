#pragma once
// The pixels of a window's first frame are written into a buffer of the window's size (3.8
// MB at 1200 x 800) that the system maps page by page as it is first written: close to a
// thousand page faults that the first paint would otherwise take on the main thread.
// FrameBufferWarmUp sizes the window's buffer ahead and writes one zero into each of its
// pages on a worker while the main thread builds the window's first screen, so that the
// first paint writes into memory already mapped. The buffer's contents do not change: fresh
// pages read zero, and the first paint fills the whole window.
#include <QObject>

#include <cstddef>
#include <thread>

class QWidget;

namespace zd {

class FrameBufferWarmUp : public QObject {
public:
    // Starts on `window`, a top-level window not shown yet and already of the size it will
    // first be shown at: creates its native window and sizes its buffer. Returns the warm-up,
    // owned by the window, or nullptr when the window is shown already or its buffer is not
    // an image in this process's memory (nothing is started then).
    static FrameBufferWarmUp *start(QWidget &window);

    ~FrameBufferWarmUp() override;

    // Waits until every page has been written; at once when done. Runs by itself before the
    // window's buffer can be painted, resized or released.
    void finish();

    // True until finish() has run.
    bool running() const { return m_worker.joinable(); }
    // The buffer being written, for checks.
    const unsigned char *buffer() const { return m_buffer; }
    std::size_t size() const { return m_size; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrameBufferWarmUp(QWidget &window, unsigned char *buffer, std::size_t size);

    QWidget &m_window;
    unsigned char *m_buffer;
    std::size_t m_size;
    std::thread m_worker;
};

} // namespace zd
