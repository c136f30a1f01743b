/*
 * Prints the process's resident memory when the main window reaches certain stages. Two paths lead
 * to the printed line: an application-wide event filter catches the window's first expose, and a
 * timer polls the home page for the unlock screen or an open vault. The polled stages must hold
 * for a while first, whereas the first frame is reported on the next turn of the event loop.
 */
#include "main/startup/memory_report.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "ui/library/library_list_body.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace zd {

namespace {

// How long a stage must have held before it is reported: the paints and the work the stage
// started have run by then.
constexpr int kSettleMs = 1500;
constexpr int kPollMs = 50;

// A QObject child of the window, so the timer and the filter end with it.
class MemoryReport : public QObject {
public:
    explicit MemoryReport(QWidget &window) : QObject(&window), m_window(window) {
        // The filter sits on the application because the native window may not exist yet; its
        // handle is looked up at each event.
        QCoreApplication::instance()->installEventFilter(this);
        m_poll.setInterval(kPollMs);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Expose || !m_window.windowHandle() || watched != m_window.windowHandle()
            || !m_window.windowHandle()->isExposed())
            return false;
        // Removed at the first match, so later exposes print nothing.
        QCoreApplication::instance()->removeEventFilter(this);
        // The window paints its frame as it handles this expose; the line follows that.
        QTimer::singleShot(0, this, [] { report("first-frame"); });
        // The event is only observed: the window must still receive it to paint.
        return false;
    }

private:
    enum class Stage { none, unlockScreen, vaultOpen };

    Stage shownStage() const {
        const HomePage *page = m_window.findChild<HomePage *>();
        if (!page)
            return Stage::none;
        if (page->body() == HomePage::Body::Unlock) {
            const QWidget *unlock = page->findChild<QWidget *>(QStringLiteral("vaultUnlockCore"));
            return unlock && unlock->isVisible() ? Stage::unlockScreen : Stage::none;
        }
        const HomePageState &state = const_cast<HomePage *>(page)->state();
        if (page->body() == HomePage::Body::Vault && !state.bootstrapping() && state.currentNote()
            && page->libraryList() && page->libraryList()->isVisible() && !page->libraryList()->titles().isEmpty())
            return Stage::vaultOpen;
        return Stage::none;
    }

    // A change of stage restarts the count at 0, so a stage is reported on the 30th further poll
    // that still sees it (30 x 50 ms = 1500 ms). A brief flicker to another stage starts the wait
    // over.
    void poll() {
        const Stage stage = shownStage();
        if (stage != m_candidate) {
            m_candidate = stage;
            m_heldMs = 0;
            return;
        }
        if (stage == Stage::none || stage == m_reported)
            return;
        m_heldMs += kPollMs;
        if (m_heldMs < kSettleMs)
            return;
        m_reported = stage;
        report(stage == Stage::unlockScreen ? "unlock-screen" : "vault-open");
    }

    static void report(const char *stage) {
        std::printf("memory %s %ld\n", stage, residentKilobytes());
        // Standard output is usually block-buffered when piped; flushing lets a reader get the
        // line at once.
        std::fflush(stdout);
    }

    QWidget &m_window;
    QTimer m_poll;
    Stage m_candidate = Stage::none;
    Stage m_reported = Stage::none;
    int m_heldMs = 0;
};

} // namespace

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   51234 kB" loses its six-character label and the padding, then its
    // first word gives 51234.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void startMemoryReport(QWidget &window) {
    // An unset or non-numeric variable reads as 0, so nothing starts.
    if (qEnvironmentVariableIntValue("ZD_REPORT_MEMORY") == 1)
        new MemoryReport(window);
}

} // namespace zd
