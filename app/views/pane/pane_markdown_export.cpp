/*
 * Turns a stream of rich edits into few body writes by means of a pending flag, the time of the
 * last edit and one timer. An edit sets the flag and restarts the timer. The timer and the flushes
 * meet in exportNow, which gets the text from the host, compares it with the body and writes it
 * through applyMarkdownFromWys. No note is kept between calls: each step asks the host again, and
 * the timer carries the generation and path it was started for.
 */
#include "views/pane/pane_markdown_export.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/errors.h"

#include <QDebug>

#include <algorithm>

namespace zd {

// Host and clock are held by reference, so both must outlive this object; a null clock means the
// system clock.
PaneMarkdownExport::PaneMarkdownExport(Host &host, Clock *clock) : m_host(host), m_clock(clock ? *clock : Clock::system()) {}

PaneMarkdownExport::~PaneMarkdownExport() {
    *m_alive = false;
    // The timer's callback captures `this`, so a running timer is stopped before the members go.
    cancelIdleTimer();
}

QString PaneMarkdownExport::exportPolicy(const AppSettings &settings) {
    return settings.markdownExportPolicy.isEmpty() ? QStringLiteral("onIdle") : settings.markdownExportPolicy;
}

int PaneMarkdownExport::idleDelayMs(const AppSettings &settings) {
    return settings.markdownExportIdleMs < 1 ? kDefaultIdleMs : settings.markdownExportIdleMs;
}

bool PaneMarkdownExport::isStoredAsDocument(const NoteEntry &note) { return note.file().endsWith(QStringLiteral(".md.enc")); }

bool PaneMarkdownExport::idleTimerRunning() const { return m_wysMdExportTimer && m_clock.isActive(*m_wysMdExportTimer); }

// The member is emptied before the clock is called, so the same id is not cancelled twice.
void PaneMarkdownExport::cancelIdleTimer() {
    if (m_wysMdExportTimer)
        m_clock.cancelTimer(*std::exchange(m_wysMdExportTimer, std::nullopt));
}

void PaneMarkdownExport::scheduleWysMarkdownExportOnIdle() {
    const std::shared_ptr<NoteEntry> note = m_host.exportedNote();
    if (!note || isStoredAsDocument(*note))
        return;
    // Set under "onLeaveOnly" as well, because a flush does nothing without this flag.
    m_wysMdExportPending = true;
    m_lastWysEditMs = m_clock.nowMs();
    const QString policy = exportPolicy(m_host.exportSettings());
    // Left alone, the export waits for the note to be left, saved or closed.
    if (policy == QLatin1String("onLeaveOnly"))
        return;
    const int delay = idleDelayMs(m_host.exportSettings());
    // Each edit starts the full wait anew, so steady typing keeps pushing the export back.
    startIdleTimer(delay, m_host.exportNoteGeneration(), note->file(), policy, delay);
}

void PaneMarkdownExport::startIdleTimer(qint64 waitMs, int generation, const QString &path, const QString &policy, int delay) {
    cancelIdleTimer();
    m_wysMdExportTimer = m_clock.startTimer(waitMs, [this, alive = std::weak_ptr<bool>(m_alive), generation, path, policy, delay] {
        if (alive.expired())
            return;
        // The fired id is forgotten first: onIdleTimer may start a new timer, and startIdleTimer
        // would otherwise cancel an id that has already run.
        m_wysMdExportTimer.reset();
        try {
            onIdleTimer(generation, path, policy, delay);
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[MarkdownExport] idle export failed: ") + errorMessage(e));
        }
    });
}

void PaneMarkdownExport::scheduleFreshExport(const QString &reason) {
    const std::shared_ptr<NoteEntry> note = m_host.exportedNote();
    if (!note || isStoredAsDocument(*note))
        return;
    m_forceFreshMdExport = true;
    DiagnosticLog::instance().recordStorage(QStringLiteral("mdExport"), QStringLiteral("fresh-export-scheduled"), note->id(),
                                            std::nullopt, reason);
    // Comes before the flush because it sets the pending flag, without which the flush returns at
    // once.
    scheduleWysMarkdownExportOnIdle();
    if (reason != QLatin1String("importAttachment"))
        flushWysMarkdownExport(reason);
}

void PaneMarkdownExport::onIdleTimer(int generation, const QString &path, const QString &policy, int delay) {
    const std::shared_ptr<NoteEntry> note = m_host.exportedNote();
    // The pane may show another note by now, or the file may have a new path. Nothing is exported
    // then, and the pending flag is left as it is.
    if (!m_host.exportMounted() || m_host.exportNoteGeneration() != generation || !note || note->file() != path ||
        !m_wysMdExportPending)
        return;
    // Under the idle policy the export waits until the delay has passed since the last edit.
    // A timer can fire a little before the wall clock says so (coarse timers, a clock set
    // back): it is started again for the rest, never dropped, or the edit would stay unexported.
    const qint64 idle = m_clock.nowMs() - m_lastWysEditMs;
    if (policy == QLatin1String("onIdle") && idle < delay) {
        // With a delay of 1200, a timer firing after 1195 ms is started again for 5 ms. If the
        // clock went back 10 s meanwhile, `idle` may be -8800 and the rest 10000; the clamp holds
        // it to 1200.
        startIdleTimer(std::clamp<qint64>(delay - idle, 1, delay), generation, path, policy, delay);
        return;
    }
    exportNow(QStringLiteral("idle"));
}

bool PaneMarkdownExport::flushWysMarkdownExport(const QString &reason) {
    if (!m_wysMdExportPending)
        return false;
    const std::shared_ptr<NoteEntry> note = m_host.exportedNote();
    if (!note || (m_host.exportRichMode() && isStoredAsDocument(*note))) {
        cancelIdleTimer();
        m_wysMdExportPending = false;
        return false;
    }
    cancelIdleTimer();
    return exportNow(reason);
}

bool PaneMarkdownExport::flushWysMarkdownBeforeLeave() {
    if (!m_wysMdExportPending)
        return false;
    return flushWysMarkdownExport(QStringLiteral("switch-note"));
}

bool PaneMarkdownExport::exportNow(const QString &reason) {
    const std::shared_ptr<NoteEntry> note = m_host.exportedNote();
    if (!note)
        return false;
    std::optional<QString> text;
    try {
        text = m_host.exportMarkdownNow(!m_forceFreshMdExport);
    } catch (const std::exception &e) {
        // The edits stay pending: the next flush or edit tries again.
        DiagnosticLog::instance().record(QStringLiteral("[MarkdownExport] export of %1 (%2) failed: %3")
                                             .arg(note->id(), reason, errorMessage(e)));
        return false;
    }
    if (!text) {
        // No document to export from (its body is gone or not built): the note keeps its body;
        // an empty text is never taken for the document.
        DiagnosticLog::instance().recordStorage(QStringLiteral("mdExport"), QStringLiteral("no-document"), note->id(),
                                                std::nullopt, reason);
        m_wysMdExportPending = false;
        return false;
    }
    // Cleared only once a text has arrived: after an exception or a missing document, the next
    // attempt still converts afresh.
    m_forceFreshMdExport = false;
    bool changed = false;
    // Two comparisons, since Markdown has several spellings. If the body says "* a" and the
    // unedited document exports as "- a", the text differs from the body but equals m_bodyExport,
    // so the body keeps "* a".
    if (*text != note->body() && text != m_bodyExport) {
        changed = applyMarkdownFromWys(*text);
        if (changed) {
            // Updated only after a real write, so a refused text is not taken for the body's
            // content.
            m_bodyExport = *text;
            m_host.markdownApplied();
        }
    }
    m_wysMdExportPending = false;
    DiagnosticLog::instance().recordStorage(QStringLiteral("mdExport"), changed ? QStringLiteral("written") : QStringLiteral("unchanged"),
                                            note->id(), std::nullopt,
                                            reason + QStringLiteral(" hash=") + QString::number(qHash(*text), 16));
    return changed;
}

bool PaneMarkdownExport::applyMarkdownFromWys(const QString &text) {
    const std::shared_ptr<NoteEntry> note = m_host.exportedNote();
    if (!note)
        return false;
    if (note->masked()) {
        const QString refusal = QStringLiteral("🛑 [Security] 拦截了 masked 状态下的数据回写！");
        qWarning().noquote() << refusal;
        DiagnosticLog::instance().record(refusal);
        return false;
    }
    note->setBody(text);
    return true;
}

} // namespace zd
