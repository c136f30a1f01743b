#pragma once
// The Markdown export of the open note's rich document. A note whose file does not end in
// ".md.enc" keeps its content as Markdown text in its body: what is edited in the rich
// editor is turned back into Markdown and written into that body, after the typing has
// paused (policy "onIdle", the default) or only when the note is left (policy
// "onLeaveOnly"). Leaving the note, closing the pane, Control+S and quitting flush a pending
// export at once, so nothing typed stays only in the editor. A ".md.enc" note is stored as a
// structured document by the save road and is never exported here.
#include "core/settings/app_settings.h"
#include "models/note/note_entry.h"
#include "utils/clock.h"

#include <QString>
#include <memory>
#include <optional>

namespace zd {

class PaneMarkdownExport {
public:
    // The idle delay used when the settings give none (or one below 1 ms).
    static constexpr int kDefaultIdleMs = 1200;

    // What the export needs of the pane around it.
    class Host {
    public:
        virtual ~Host() = default;
        // The note the pane shows now; none while it shows none.
        virtual std::shared_ptr<NoteEntry> exportedNote() const = 0;
        // The pane is still on screen (not being torn down).
        virtual bool exportMounted() const = 0;
        // Counts the pane's note switches.
        virtual int exportNoteGeneration() const = 0;
        // The pane shows the rich editor (not the Markdown source).
        virtual bool exportRichMode() const = 0;
        virtual const AppSettings &exportSettings() const = 0;
        // The rich document as Markdown; `preferCached` lets the editor answer with its last
        // export when the document has not changed since. None while no document is loaded.
        virtual std::optional<QString> exportMarkdownNow(bool preferCached) = 0;
        // The note's body was rewritten by an export (the page marks itself dirty).
        virtual void markdownApplied() = 0;
    };

    PaneMarkdownExport(Host &host, Clock *clock = nullptr);
    ~PaneMarkdownExport();
    PaneMarkdownExport(const PaneMarkdownExport &) = delete;
    PaneMarkdownExport &operator=(const PaneMarkdownExport &) = delete;

    // After each rich edit that changed the content: the export becomes pending and, under
    // the idle policy, runs once the delay has passed since this edit.
    void scheduleWysMarkdownExportOnIdle();
    // The document changed in a way the editor's cached export does not know of: the next
    // export converts the document afresh. A pasted picture ("pasteImage") or a picked asset
    // ("pickAsset") is in the document already and is exported at once; an image block's
    // new picture ("importAttachment") reaches its block only after this call, so its export
    // waits for the idle delay (or the next flush).
    void scheduleFreshExport(const QString &reason);
    // Runs a pending export now; true when the note body was changed. `reason` ("switch-note",
    // "dispose", "ctrl-s", ...) only labels the diagnostics.
    bool flushWysMarkdownExport(const QString &reason);
    // Before the workspace shows another note: flushes a pending export ("switch-note");
    // true when the note body was changed.
    bool flushWysMarkdownBeforeLeave();
    // Writes exported Markdown into the open note's body; false when nothing was written
    // (a masked note is never written, the refusal is logged).
    bool applyMarkdownFromWys(const QString &text);
    // The pane leaves its note or goes: a running idle timer is dropped.
    void cancelIdleTimer();
    // The rich document was built from the note's body and exports as `markdown` before any
    // edit (none: it was built from something else, a draft for one). An export that gives
    // this very text again holds no edit, and the body keeps its own spelling of it.
    void bodyOpenedAs(std::optional<QString> markdown) { m_bodyExport = std::move(markdown); }
    // What the document exported as when the body last matched it; none when not known.
    const std::optional<QString> &bodyExport() const { return m_bodyExport; }
    // A ".md.enc" note: kept as a structured document by the save road, never exported.
    static bool isStoredAsDocument(const NoteEntry &note);

    bool wysMdExportPending() const { return m_wysMdExportPending; }
    bool forceFreshMdExport() const { return m_forceFreshMdExport; }
    qint64 lastWysEditMs() const { return m_lastWysEditMs; }
    bool idleTimerRunning() const;

    // The policy as the settings give it ("onIdle" for an empty value) and the idle delay.
    static QString exportPolicy(const AppSettings &settings);
    static int idleDelayMs(const AppSettings &settings);

private:
    // The export itself, shared by the idle timer and the flushes: true when the body changed.
    bool exportNow(const QString &reason);
    void onIdleTimer(int generation, const QString &path, const QString &policy, int delay);
    // Starts the idle timer to fire after `waitMs`, for the note at `path` of `generation`.
    void startIdleTimer(qint64 waitMs, int generation, const QString &path, const QString &policy, int delay);

    Host &m_host;
    Clock &m_clock;
    bool m_wysMdExportPending = false;
    std::optional<Clock::TimerId> m_wysMdExportTimer;
    qint64 m_lastWysEditMs = 0;
    bool m_forceFreshMdExport = false;
    // What the document exported as when the body last matched it (opened from it, or
    // written by an export).
    std::optional<QString> m_bodyExport;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
