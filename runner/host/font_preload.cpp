/*
 * Warms up font data on a worker thread in two stages, and separately replaces the application
 * font's family with the one the configuration resolves it to. The worker reads the configuration,
 * announces that, then sleeps until the application is ready or a stop is requested; only
 * readiness lets it go on to fill Qt's font database. The flags are guarded by m_mutex, and
 * waiters are woken through m_changed.
 */
#include "host/font_preload.h"

#include <QFontDatabase>
#include <QApplication>
#include <QDebug>

#include "abi/cpu_placement.h"

#include <cstring>

#ifdef ZD_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace zd::host {

// The worker can run before this body does, so the members run uses must be declared ahead of
// m_worker.
FontPreload::FontPreload(std::function<void()> readConfiguration)
    : m_worker([this, read = std::move(readConfiguration)] { run(read); }) {
    keepWorkerOffThisCpu();
}

void FontPreload::keepWorkerOffThisCpu() {
    std::lock_guard lock(m_mutex);
    // run sets m_ended under this mutex, so a worker found not ended stays alive, and its handle
    // usable, while the lock is held.
    if (m_ended || !m_worker.joinable())
        return;
    const int placed = zd_keep_thread_off_this_cpu(m_worker.native_handle());
    // Placement only: the worker does the same work wherever it runs.
    if (placed != 0 && placed != ENOENT)
        qWarning().noquote() << "[FontPreload] the font worker could not be kept off the main thread's CPU:"
                             << std::strerror(placed);
}

std::vector<int> FontPreload::workerCpus() {
    std::lock_guard lock(m_mutex);
    std::vector<int> cpus;
    cpu_set_t set;
    if (m_ended || !m_worker.joinable())
        return cpus;
    if (const int failed = pthread_getaffinity_np(m_worker.native_handle(), sizeof(set), &set); failed != 0) {
        qWarning().noquote() << "[FontPreload] the font worker's CPUs could not be read:" << std::strerror(failed);
        return cpus;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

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
    // The predicate is tested before sleeping, so a signal sent while the configuration was being
    // read is not missed. With both flags set, stop wins and the database is not filled.
    m_changed.wait(lock, [this] { return m_applicationReady || m_stop; });
    if (m_stop) {
        m_ended = true;
        return;
    }
    // Unlocked so that applicationReady and workerCpus need not wait while Qt fills the database.
    lock.unlock();
    // Fills the database under its lock; the list itself is not needed.
    (void)QFontDatabase::families();
    lock.lock();
    m_ended = true;
}

void FontPreload::applicationReady() {
    // The main thread may have moved since the worker was made.
    keepWorkerOffThisCpu();
    std::lock_guard lock(m_mutex);
    m_applicationReady = true;
    m_changed.notify_all();
}

void FontPreload::waitForConfiguration() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_configured; });
}

// A stage already under way is finished, not interrupted. A repeated call, such as the
// destructor's after an explicit join, finds nothing joinable and returns.
void FontPreload::join() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
}

namespace {

#ifdef ZD_HAVE_FONTCONFIG
// The family the font configuration draws `family` with: its best match once the
// configuration's substitutions and defaults are applied, as Qt's own resolution orders it.
QString configuredFamily(const QString &family) {
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return {};
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    // matched points into match, so the name is copied out before match is destroyed.
    QString resolved;
    FcChar8 *matched = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
        resolved = QString::fromUtf8(reinterpret_cast<const char *>(matched));
    if (match)
        FcPatternDestroy(match);
    return resolved;
}
#endif

} // namespace

QString nameResolvedApplicationFontFamily(const std::function<QString(const QString &)> &resolvedAhead) {
#ifdef ZD_HAVE_FONTCONFIG
    QFont font = QApplication::font();
    const QStringList families = font.families();
    if (families.size() != 1)
        return {};
    QString resolved = resolvedAhead ? resolvedAhead(families.first()) : QString();
    if (resolved.isEmpty())
        resolved = configuredFamily(families.first());
    // An empty return means the font was left alone: "Sans Serif" resolved to "DejaVu Sans" is
    // applied, but "dejavu sans" resolved to "DejaVu Sans" differs only in case and is not.
    if (resolved.isEmpty() || resolved.compare(families.first(), Qt::CaseInsensitive) == 0)
        return {};
    font.setFamily(resolved);
    QApplication::setFont(font);
    return resolved;
#else
    return {};
#endif
}

} // namespace zd::host
