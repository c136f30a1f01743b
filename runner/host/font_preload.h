#pragma once
// Reads the system fonts on a worker thread while the main thread builds the application,
// loads App and builds its first screen. The first text laid out needs the whole font list
// (the fontconfig set-up, then Qt's record of every face); read on the main thread, it
// would sit whole on the way to the first frame.
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zd::host {

class FontPreload {
public:
    // Starts reading the font configuration at once; needs no QGuiApplication yet. The
    // reading is `readConfiguration` when given (a launcher that started it earlier passes
    // its wait for it), else the fontconfig set-up itself. The worker is kept off the CPU
    // of the thread that makes it (see cpu_placement.h).
    explicit FontPreload(std::function<void()> readConfiguration = {});
    // Joins the worker (see join()).
    ~FontPreload();
    FontPreload(const FontPreload &) = delete;
    FontPreload &operator=(const FontPreload &) = delete;

    // Once the QGuiApplication exists: the worker goes on to fill Qt's font database, off
    // the CPU the calling thread runs on now. A main thread that needs a font sooner waits
    // on the database's own lock instead of reading the fonts a second time.
    void applicationReady();
    // Waits until the font configuration has been read, so that text laid out afterwards
    // does not read it again. Call before the first text is laid out.
    void waitForConfiguration();
    // Waits for the worker to end; call before the QGuiApplication goes.
    void join();

    // The CPUs the worker may run on; empty once it has ended.
    std::vector<int> workerCpus();

private:
    void run(const std::function<void()> &readConfiguration);
    void keepWorkerOffThisCpu();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_configured = false;
    bool m_applicationReady = false;
    bool m_stop = false;
    bool m_ended = false; // the worker's function has returned
    std::thread m_worker;
};

// When the application font names a family that the font configuration substitutes with
// another (a generic name such as "Sans Serif", or one not installed), names the family it
// resolves to instead. Qt resolves a substituted family on the first text laid out, after
// sorting every installed face against it and failing once on the name itself; a family it
// holds is found at once. The face drawn is the same. Returns the family named, or an empty
// string when the font is left as it was. `resolvedAhead` answers for a family resolved
// ahead (empty when it was not). Call once the configuration has been read and before the
// first text is laid out.
QString nameResolvedApplicationFontFamily(const std::function<QString(const QString &)> &resolvedAhead = {});

} // namespace zd::host
