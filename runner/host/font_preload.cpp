#include "host/font_preload.h"

#include <QFontDatabase>

#ifdef ZD_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace zd::host {

FontPreload::FontPreload(std::function<void()> readConfiguration)
    : m_worker([this, read = std::move(readConfiguration)] { run(read); }) {}

FontPreload::~FontPreload() { join(); }

void FontPreload::run(const std::function<void()> &readConfiguration) {
    // The configuration files and font caches; Qt's own set-up later finds them read.
    if (readConfiguration)
        readConfiguration();
#ifdef ZD_HAVE_FONTCONFIG
    else
        FcInit();
#endif
    std::unique_lock lock(m_mutex);
    m_configured = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_applicationReady || m_stop; });
    if (m_stop)
        return;
    lock.unlock();
    // Fills the database under its lock; the list itself is not needed.
    (void)QFontDatabase::families();
}

void FontPreload::applicationReady() {
    std::lock_guard lock(m_mutex);
    m_applicationReady = true;
    m_changed.notify_all();
}

void FontPreload::waitForConfiguration() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_configured; });
}

void FontPreload::join() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace zd::host
