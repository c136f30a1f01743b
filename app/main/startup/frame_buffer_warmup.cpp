#include "main/startup/frame_buffer_warmup.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include "abi/cpu_placement.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <semaphore>
#include <system_error>
#include <unistd.h>

namespace zd {

namespace {

// Events after which the buffer may be painted, resized, given up or the window made again.
bool mayTouchBuffer(QEvent::Type type) {
    switch (type) {
    case QEvent::Expose:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Paint:
    case QEvent::PlatformSurface:
    case QEvent::Close:
    case QEvent::Hide:
    case QEvent::ParentAboutToChange:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
    case QEvent::ScreenChangeInternal:
        return true;
    default:
        return false;
    }
}

std::size_t pageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

} // namespace

FrameBufferWarmUp *FrameBufferWarmUp::start(QWidget &window) {
    if (!window.isWindow() || window.isVisible() || !QCoreApplication::instance())
        return nullptr;
    // The native window and its buffer, made now instead of when the window is first shown.
    window.winId();
    QBackingStore *store = window.backingStore();
    if (!store)
        return nullptr;
    store->resize(window.size());
    QPaintDevice *device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    if (image->isNull() || image->sizeInBytes() <= 0)
        return nullptr;
    auto *warmUp = new FrameBufferWarmUp(window, image->bits(), static_cast<std::size_t>(image->sizeInBytes()));
    if (!warmUp->m_worker.joinable()) {
        delete warmUp;
        return nullptr;
    }
    return warmUp;
}

FrameBufferWarmUp::FrameBufferWarmUp(QWidget &window, unsigned char *buffer, std::size_t size)
    : QObject(&window), m_window(window), m_buffer(buffer), m_size(size) {
    // On the whole application: a filter there sees the window's events before the window
    // and before the application's filters installed earlier, any of which may paint it.
    QCoreApplication::instance()->installEventFilter(this);
    try {
        // The worker starts once placed, so it cannot have ended when it is placed.
        auto placedSignal = std::make_shared<std::binary_semaphore>(0);
        m_worker = std::thread([buffer, size, placedSignal] {
            placedSignal->acquire();
            const std::size_t page = pageSize();
            for (std::size_t at = 0; at < size; at += page)
                buffer[at] = 0;
            buffer[size - 1] = 0;
        });
        // Beside the main thread, not in turns with it (see cpu_placement.h).
        const int placed = zd_keep_thread_off_this_cpu(m_worker.native_handle());
        placedSignal->release();
        if (placed != 0 && placed != ENOENT)
            qWarning().noquote() << "[FrameBufferWarmUp] the worker could not be kept off the main thread's CPU:"
                                 << std::strerror(placed);
    } catch (const std::system_error &e) {
        // The first paint maps the pages itself, as without the warm-up.
        qWarning().noquote() << "[FrameBufferWarmUp] no worker for the window's buffer:" << e.what();
    }
}

FrameBufferWarmUp::~FrameBufferWarmUp() { finish(); }

void FrameBufferWarmUp::finish() {
    if (m_worker.joinable())
        m_worker.join();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool FrameBufferWarmUp::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == &m_window || (watched->isWindowType() && watched == m_window.windowHandle())) &&
        mayTouchBuffer(event->type()))
        finish();
    return QObject::eventFilter(watched, event);
}

} // namespace zd
