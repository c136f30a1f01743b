/*
 * Keeps the list of open note tabs in step with the page's current note. Opening or switching a
 * tab only asks the page state to switch notes; the state's signal then leads back here, where the
 * tab is added if needed and made active. For a note whose tab opens that way, the stored text is
 * remembered, and later comparisons with it decide the edited mark, the question on closing and
 * what a discard writes back. Tab paths and the active index are saved to the settings and
 * restored from there. Most work is in coroutines, so list positions and the object's own life are
 * checked again after waiting.
 */
#include "main/home/note_tabs.h"

#include "core/ai/ai_job_scheduler.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

NoteTabs::NoteTabs(HomePageState &state, QObject *parent) : QObject(parent), m_state(state), m_editCheck(new QTimer(this)) {
    // This connection is how a switched note becomes the active tab; the switching methods below
    // do not set the active index themselves.
    connect(&m_state, &HomePageState::currentNoteChanged, this, &NoteTabs::onCurrentNoteChanged);
    m_editCheck->setSingleShot(true);
    m_editCheck->setInterval(1'500);
    connect(m_editCheck, &QTimer::timeout, this, [this] {
        // The current note is read when the timer fires, not when the typing happened, so after a
        // switch it is the newly shown note that gets checked.
        if (const std::shared_ptr<NoteEntry> current = m_state.currentNote(); current && indexOf(current) >= 0)
            runDetachedTask([](QPointer<NoteTabs> self, std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
                // The comparison reads the stored document, so the editor's pending text has to be
                // written out first. Pointer and note are passed as parameters because a coroutine
                // keeps its parameters, while the captures of a temporary lambda would be gone
                // after the first wait.
                if (self && self->m_view)
                    co_await self->m_view->flushEditorOf(note);
                if (self)
                    (void)co_await self->changedSinceOpened(note);
            }(QPointer<NoteTabs>(this), current), QStringLiteral("[Tabs] checking a tab's edits"));
    });
}

bool NoteTabs::enabled() const { return m_state.settings().enableMultiTab; }

int NoteTabs::indexOf(const std::shared_ptr<NoteEntry> &note) const {
    return note ? indexOfFile(note->file()) : -1;
}

// Tabs are matched by file path, not by object, so another entry object for the same file finds
// the same tab. Gives -1 when no tab has the file.
int NoteTabs::indexOfFile(const QString &file) const {
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i]->file() == file)
            return i;
    return -1;
}

bool NoteTabs::edited(const std::shared_ptr<NoteEntry> &note) const { return note && m_edited.contains(note->file()); }

// The editor also hands on drafts that change nothing (its first one after loading), so an
// edit is what the stored text shows once the typing pauses.
void NoteTabs::noteEdited() {
    const std::shared_ptr<NoteEntry> &current = m_state.currentNote();
    if (!current || indexOf(current) < 0)
        return;
    // Starting a running timer restarts it, so the check comes 1.5 seconds after the last edit,
    // however long the typing goes on.
    m_editCheck->start();
}

namespace {

// Whether a member counts for the note's content: the editor writes empty members (an
// empty "attrs") that a new note lacks, so null, an empty list and an object with nothing
// but such members count for nothing.
bool vacant(const Json &j) {
    // Works recursively: {"attrs": {"x": null}} is vacant because its only member is. A list is
    // vacant only when it has no elements, so [null] counts as content, and so do 0, false and an
    // empty string.
    if (j.is_null())
        return true;
    if (j.is_array())
        return j.empty();
    if (j.is_object()) {
        for (const Json &v : j)
            if (!vacant(v))
                return false;
        return true;
    }
    return false;
}

// Whether two stored values hold the same content, member by member in their order, the
// vacant members left out; nothing is copied.
bool sameContent(const Json &a, const Json &b) {
    if (a.is_object() && b.is_object()) {
        // Two cursors walk the objects side by side, each skipping its own vacant members.
        // {"type": "p", "attrs": {}} equals {"type": "p"}: after "type" the first cursor skips
        // "attrs" and both reach the end together.
        auto i = a.begin();
        auto j = b.begin();
        while (true) {
            while (i != a.end() && vacant(*i))
                ++i;
            while (j != b.end() && vacant(*j))
                ++j;
            // Vacant members at the tail are already skipped here, so if just one side has ended,
            // the other still holds real content and the two differ.
            if (i == a.end() || j == b.end())
                return i == a.end() && j == b.end();
            if (i.key() != j.key() || !sameContent(*i, *j))
                return false;
            ++i;
            ++j;
        }
    }
    if (a.is_array() && b.is_array()) {
        // List elements are compared by position with nothing skipped, since an empty element
        // still takes up a place: [{}] and [] differ.
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (!sameContent(a[k], b[k]))
                return false;
        return true;
    }
    // One side is an object or a list and the other is not, so the kinds differ; only plain values
    // reach the comparison below.
    if (a.is_object() || b.is_object() || a.is_array() || b.is_array())
        return false;
    return a == b;
}

// The note's content in a stored document: its "doc" (times and the like left out).
const Json &contentOf(const SharedJson &stored) {
    // The result is a reference into the stored document, which must outlive its use. A document
    // without a "doc" member is compared whole.
    const Json &j = stored.get();
    if (j.is_object()) {
        const auto doc = j.find("doc");
        if (doc != j.end())
            return *doc;
    }
    return j;
}

} // namespace

// Compares the stored text with the one remembered at opening and brings the edited mark in line
// with the result. A note with no remembered text counts as unchanged. Text still in the editor is
// not seen, so callers flush it first.
QCoro::Task<bool> NoteTabs::changedSinceOpened(std::shared_ptr<NoteEntry> note) {
    const QString file = note->file();
    if (!m_openedDocuments.contains(file))
        co_return false;
    // A copy is held through the wait, since closing the tab meanwhile removes the remembered one.
    const SharedJson opened = m_openedDocuments.value(file);
    QPointer<NoteTabs> self(this);
    bool differs = false;
    try {
        const std::optional<SharedJson> now = co_await NoteService::instance().tryReadPrimaryJson(note->id());
        differs = now && !sameContent(contentOf(*now), contentOf(opened));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tabs] the stored text of %1 was not read: %2").arg(note->id(), errorMessage(e));
    }
    // The tab may have closed during the read; marking its file then would leave an entry behind
    // for a tab that no longer exists.
    if (!self || indexOfFile(file) < 0)
        co_return differs;
    // Listeners are told only when the mark really flips, so repeated checks while typing do not
    // cause needless updates.
    if (differs != m_edited.contains(file)) {
        if (differs)
            m_edited.insert(file);
        else
            m_edited.remove(file);
        emit changed();
    }
    co_return differs;
}

// Every flow that makes a note current (the library, links, search, new notes) lands here:
// the note gets a tab when it has none, and its tab becomes the active one.
void NoteTabs::onCurrentNoteChanged() {
    const std::shared_ptr<NoteEntry> current = m_state.currentNote();
    if (!enabled()) {
        // With tabs turned off no tab is active, but the list itself is left as it is.
        m_active = -1;
        emit changed();
        return;
    }
    // Tabs of notes the library no longer lists (moved to the trash, gone elsewhere) go.
    QSet<QString> listed;
    for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
        if (n)
            listed.insert(n->file());
    bool dropped = false;
    // Goes from the end so that removing a tab does not shift those still to be visited. The
    // current note keeps its tab even when the library does not list it.
    for (int i = int(m_tabs.size()) - 1; i >= 0; --i) {
        const std::shared_ptr<NoteEntry> tab = m_tabs[i];
        if ((!current || tab->file() != current->file()) && !listed.contains(tab->file())) {
            releaseTab(tab, true);
            m_tabs.removeAt(i);
            dropped = true;
        }
    }
    if (!current) {
        m_active = -1;
        if (dropped && !m_restoring)
            startSessionSave();
        emit changed();
        return;
    }
    // Looked up only after the removals, which may have moved the tab to a lower position.
    int index = indexOf(current);
    if (index < 0) {
        m_tabs.append(current);
        index = int(m_tabs.size()) - 1;
        m_edited.remove(current->file());
        // Cleared before the read starts, because the remembered text is stored only if none is
        // there yet; a leftover from an earlier opening would otherwise stay the baseline.
        m_openedDocuments.remove(current->file());
        runDetachedTask(rememberOpenedDocument(current), QStringLiteral("[Tabs] remembering the opened text"));
        // The note is open in this window now (only when its tab opened).
        if (m_view)
            m_view->registerInMainWindow(current->id());
        if (!m_restoring)
            startSessionSave();
    } else if (dropped && !m_restoring) {
        startSessionSave();
    }
    m_active = index;
    // A note is now really shown, so the position kept for a session restored without a visible
    // tab no longer applies.
    m_pendingActive.reset();
    emit changed();
}

// Stores the baseline for later comparisons. It runs detached, so the tab may have closed, or
// closed and opened again, before the read ends.
QCoro::Task<void> NoteTabs::rememberOpenedDocument(std::shared_ptr<NoteEntry> note) {
    const QString file = note->file();
    try {
        std::optional<SharedJson> stored = co_await NoteService::instance().tryReadPrimaryJson(note->id());
        // Only while the same tab is open and nothing newer was remembered.
        if (stored && indexOfFile(file) >= 0 && !m_openedDocuments.contains(file))
            m_openedDocuments.insert(file, *stored);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tabs] the text of %1 at its opening was not read: %2")
                                    .arg(note->id(), errorMessage(e));
    }
}

// Tries the places where the note may already be open before making a new tab: first the tabs
// here, then a child window holding it. With tabs turned off it is a plain switch of the current
// note.
QCoro::Task<void> NoteTabs::openNoteInTab(std::shared_ptr<NoteEntry> note) {
    if (!note)
        co_return;
    m_state.setTabClosedByUser(false);
    if (!enabled()) {
        co_await m_state.switchToNote(note);
        co_return;
    }
    if (const int existing = indexOf(note); existing >= 0) {
        co_await switchToTab(existing);
        SignalService::instance().emitSignal(SignalType::Info, S::current().tabs_switched_to(note->title()));
        co_return;
    }
    if (m_view && co_await m_view->focusChildWindowHolding(note))
        co_return;
    co_await loadAndOpenNoteTab(note);
}

QCoro::Task<bool> NoteTabs::loadAndOpenNoteTab(std::shared_ptr<NoteEntry> note) {
    if (!note)
        co_return false;
    QPointer<NoteTabs> self(this);
    try {
        // Switching flushes the editor, leaves the note under the password policy and asks
        // for a masked note's password; the tab follows the note made current.
        co_await m_state.switchToNote(note);
    } catch (const std::exception &e) {
        if (self) {
            m_state.rebuildWith({});
            SignalService::instance().emitSignal(SignalType::Error, S::current().tabs_failed_to_load_note(errorMessage(e)));
        }
        co_return false;
    }
    // A switch that returns without an error may still not have happened, for instance when a
    // password was not given, so success is judged by the current note and its tab.
    co_return self && m_state.currentNote() == note && indexOf(note) >= 0;
}

QCoro::Task<void> NoteTabs::switchToTab(int index) {
    if (index < 0 || index >= m_tabs.size())
        co_return;
    const std::shared_ptr<NoteEntry> note = m_tabs[index];
    // Both conditions count: after a restore or a failed switch the index and the shown note can
    // disagree, and then the switch still has to run.
    if (index == m_active && m_state.currentNote() == note)
        co_return;
    QPointer<NoteTabs> self(this);
    co_await m_state.switchToNote(note);
    // Saved only when the switch went through, so a refused one does not start a save.
    if (self && m_state.currentNote() == note)
        startSessionSave();
}

void NoteTabs::switchToNextTab() {
    if (!enabled() || m_tabs.size() < 2)
        return;
    // With no active tab, counting starts from the first. The remainder wraps around: with 3 tabs,
    // position 2 leads to (2 + 1) % 3 = 0.
    const int from = m_active < 0 ? 0 : m_active;
    runDetachedTask(switchToTab(int((from + 1) % m_tabs.size())), QStringLiteral("[Tabs] next tab"));
}

void NoteTabs::switchToPreviousTab() {
    if (!enabled() || m_tabs.size() < 2)
        return;
    const int from = m_active < 0 ? 0 : m_active;
    // The size is added before the remainder because -1 % 3 is -1 in C++; from position 0 of 3
    // this gives (0 - 1 + 3) % 3 = 2.
    runDetachedTask(switchToTab(int((from - 1 + m_tabs.size()) % m_tabs.size())), QStringLiteral("[Tabs] previous tab"));
}

// Ends what is tied to an open tab: its presentation, debounce state, AI jobs, edited mark and
// remembered text, plus its window entry if asked. The tab list is not touched; callers take the
// tab out themselves.
void NoteTabs::releaseTab(const std::shared_ptr<NoteEntry> &note, bool unregister) {
    const QString id = note->id();
    if (m_view) {
        m_view->endPresentation(id);
        if (unregister)
            m_view->unregisterWindowEntry(id);
    }
    NoteService::instance().cleanupDebounceState(id);
    AiJobScheduler::instance().cancelAllForNote(id);
    m_edited.remove(note->file());
    m_openedDocuments.remove(note->file());
}

// Writes the text remembered at opening back over the stored one, after the view has taken its
// snapshot. If there is nothing to put back or the write fails, the user gets a message and the
// caller goes on closing.
QCoro::Task<void> NoteTabs::discardEdits(std::shared_ptr<NoteEntry> note) {
    const QString file = note->file();
    // Copied before the first wait, because the remembered text is dropped if the tab is released
    // in the meantime.
    const std::optional<SharedJson> opened =
        m_openedDocuments.contains(file) ? std::optional<SharedJson>(m_openedDocuments.value(file)) : std::nullopt;
    QPointer<NoteTabs> self(this);
    if (m_view)
        co_await m_view->snapshotBeforeDiscard(note);
    if (!self)
        co_return;
    bool putBack = false;
    if (opened) {
        try {
            putBack = co_await NoteService::instance().writePrimaryJsonSilent(*opened, note, note->id());
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tabs] the text of %1 at its opening was not put back: %2")
                                        .arg(note->id(), errorMessage(e));
        }
    } else {
        qWarning().noquote() << QStringLiteral("[Tabs] no text of %1 at its opening to put back").arg(note->id());
    }
    if (!putBack && self)
        m_state.showToast(S::current().tabs_discard_failed());
}

// Expects the active index to be already corrected for the closed tab. An index outside the list
// means there is no tab to show, so the current note is cleared.
QCoro::Task<void> NoteTabs::showActiveAfterClose() {
    if (m_active < 0 || m_active >= m_tabs.size()) {
        m_state.clearCurrentNote();
        co_return;
    }
    co_await m_state.switchToNote(m_tabs[m_active]);
}

QCoro::Task<void> NoteTabs::closeTab(int index, bool skipSaveDialog, bool skipUnregister) {
    if (index < 0 || index >= m_tabs.size())
        co_return;
    const std::shared_ptr<NoteEntry> note = m_tabs[index];
    QPointer<NoteTabs> self(this);
    // Flushing comes first so that the comparison below sees the latest typing, and it happens
    // even when the question is skipped.
    if (m_view)
        co_await m_view->flushEditorOf(note);
    if (!self)
        co_return;
    if (!skipSaveDialog && m_view && co_await changedSinceOpened(note)) {
        const UnsavedTabAnswer answer = co_await m_view->askUnsavedChanges(note);
        // Cancel leaves the tab and its stored text as they are. Any answer other than discard
        // closes the tab with the flushed text kept.
        if (!self || answer == UnsavedTabAnswer::cancel)
            co_return;
        if (answer == UnsavedTabAnswer::discard)
            co_await discardEdits(note);
        if (!self)
            co_return;
    }
    // The list may have changed while the dialog was open.
    index = indexOf(note);
    if (index < 0)
        co_return;
    // Read before the tab goes, since it decides whether another note must be shown afterwards.
    const bool wasCurrent = m_state.currentNote() == note;
    const int activeBefore = m_active;
    m_tabs.removeAt(index);
    const int n = int(m_tabs.size());
    // The active index follows its tab, or passes to a neighbour if that tab was closed. Of 4 tabs
    // with 2 active, closing 0 gives 1; closing 2 keeps 2, now the former tab 3. With 3 active,
    // closing 3 leaves n = 3 and gives 2, the new last tab.
    if (n == 0)
        m_active = -1;
    else if (activeBefore < 0)
        m_active = -1;
    else if (activeBefore >= n)
        m_active = n - 1;
    else if (index < activeBefore)
        m_active = activeBefore - 1;
    else
        m_active = activeBefore;
    releaseTab(note, !skipUnregister);
    if (n == 0)
        m_state.setTabClosedByUser(true);
    emit changed();
    if (wasCurrent)
        co_await showActiveAfterClose();
    if (!self)
        co_return;
    if (m_view)
        m_view->showTabClosed();
    startSessionSave();
}

QCoro::Task<void> NoteTabs::closeOtherTabs(int keep) {
    if (keep < 0 || keep >= m_tabs.size())
        co_return;
    const std::shared_ptr<NoteEntry> kept = m_tabs[keep];
    QPointer<NoteTabs> self(this);
    const std::shared_ptr<NoteEntry> current = m_state.currentNote();
    // Only the current note can have text waiting in the editor, as switching away from a note
    // flushes it. If the kept tab is the current one, nothing that closes needs flushing.
    if (m_view && current && current != kept && indexOf(current) >= 0)
        co_await m_view->flushEditorOf(current);
    if (!self)
        co_return;
    int unsaved = 0;
    // The loop waits at each tab, and the list may change meanwhile, so it walks a copy.
    const QList<std::shared_ptr<NoteEntry>> before = m_tabs;
    for (const std::shared_ptr<NoteEntry> &tab : before)
        if (tab != kept && co_await changedSinceOpened(tab))
            ++unsaved;
    if (!self)
        co_return;
    // One question covers all the edited tabs, with their number; without a view the closing goes
    // on unasked.
    if (unsaved > 0 && m_view && !co_await m_view->askCloseOthers(unsaved))
        co_return;
    if (!self || indexOf(kept) < 0)
        co_return;
    // Each closed tab is let go as a single close lets it go.
    const QList<std::shared_ptr<NoteEntry>> closing = m_tabs;
    for (const std::shared_ptr<NoteEntry> &tab : closing)
        if (tab != kept)
            releaseTab(tab, true);
    m_tabs = {kept};
    const bool keptWasCurrent = m_state.currentNote() == kept;
    // The kept tab ends up at position 0. If another tab was active, it becomes active and is
    // switched to below; if none was active, that stays so and no note is opened.
    m_active = keptWasCurrent ? 0 : m_active < 0 ? -1 : 0;
    emit changed();
    if (!keptWasCurrent && m_active == 0)
        co_await m_state.switchToNote(kept);
    if (self)
        startSessionSave();
}

QCoro::Task<void> NoteTabs::closeTabsToRight(int index) {
    // The last tab has nothing to its right, so its index is turned away along with those out of
    // range.
    if (index < 0 || index >= m_tabs.size() - 1)
        co_return;
    const std::shared_ptr<NoteEntry> anchor = m_tabs[index];
    QPointer<NoteTabs> self(this);
    const std::shared_ptr<NoteEntry> current = m_state.currentNote();
    if (m_view && current && indexOf(current) > index)
        co_await m_view->flushEditorOf(current);
    if (!self)
        co_return;
    // The anchor may have moved during the flush, so its position is looked up again before the
    // list is cut.
    index = indexOf(anchor);
    if (index < 0)
        co_return;
    // With 5 tabs and the anchor at 1, this takes the three tabs from position 2 on, and the first
    // two remain.
    const QList<std::shared_ptr<NoteEntry>> closing = m_tabs.mid(index + 1);
    for (const std::shared_ptr<NoteEntry> &tab : closing)
        releaseTab(tab, true);
    m_tabs = m_tabs.mid(0, index + 1);
    const bool activeClosed = m_active > index;
    // The active tab was among those closed, so the anchor takes over, and its note is shown once
    // listeners know the new list.
    if (activeClosed)
        m_active = index;
    emit changed();
    if (activeClosed)
        co_await m_state.switchToNote(anchor);
    if (self)
        startSessionSave();
}

void NoteTabs::reorderTabs(int from, int to) {
    const int n = int(m_tabs.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    // The target means "before the tab now at this position". Taking out a tab further left shifts
    // that position down by one: in A B C D, moving 0 to 2 inserts at 1 and gives B A C D.
    if (from < to)
        --to;
    const std::shared_ptr<NoteEntry> moved = m_tabs.takeAt(from);
    m_tabs.insert(to, moved);
    // The same tab stays active wherever it ends up. In the example above, B at 1 was passed by A
    // moving right, so its index drops to 0; a tab moving left past the active one raises it
    // instead.
    if (m_active == from)
        m_active = to;
    else if (m_active >= 0 && from < m_active && to >= m_active)
        --m_active;
    else if (m_active >= 0 && m_active < from && m_active >= to)
        ++m_active;
    emit changed();
}

void NoteTabs::startSessionSave() { runDetachedTask(saveSessionState(), QStringLiteral("[Tabs] saving the session")); }

QCoro::Task<void> NoteTabs::saveSessionState() {
    if (!enabled())
        co_return;
    QStringList paths;
    paths.reserve(m_tabs.size());
    for (const std::shared_ptr<NoteEntry> &tab : m_tabs)
        paths << tab->file();
    // With no tab shown, the position kept at the restore is written, so an unopened session does
    // not lose it; 0 is the fallback.
    const int active = m_active >= 0 ? m_active : m_pendingActive.value_or(0);
    // The page's own settings are updated before the file, so they hold the new tabs even if the
    // write below fails.
    AppSettings page = m_state.settings();
    if (page.openedNotePaths != paths || page.lastActiveTabIndex != active) {
        page.openedNotePaths = paths;
        page.lastActiveTabIndex = active;
        m_state.setSettings(page);
    }
    try {
        // Only the two keys change in the file; what else it holds stays as stored.
        QCoro::Task<> updating = SettingsService::instance().updateApp([paths, active](AppSettings &stored) {
            // Compared with the stored values, not the page's, as the two can differ; false
            // reports that nothing was changed.
            if (stored.openedNotePaths == paths && stored.lastActiveTabIndex == active)
                return false;
            stored.openedNotePaths = paths;
            stored.lastActiveTabIndex = active;
            return true;
        });
        co_await std::move(updating);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tabs] the open tabs were not saved: ") + errorMessage(e);
    }
}

// Rebuilds the tabs from the saved paths, only while no tab is open, so tabs already there are not
// replaced. True means tabs were restored, even if none of them could be shown.
QCoro::Task<bool> NoteTabs::restoreSession() {
    const AppSettings &settings = m_state.settings();
    if (!enabled() || settings.openedNotePaths.isEmpty() || !m_tabs.isEmpty())
        co_return false;
    QHash<QString, std::shared_ptr<NoteEntry>> byFile;
    for (const std::shared_ptr<NoteEntry> &n : m_state.notes())
        if (n)
            byFile.insert(n->file(), n);
    // Paths of other vaults, of notes gone since and repeated paths are passed over.
    const QStringList stored = settings.openedNotePaths;
    const int storedActive = settings.lastActiveTabIndex;
    QList<std::shared_ptr<NoteEntry>> restored;
    QSet<QString> seen;
    for (const QString &path : stored) {
        const auto it = byFile.constFind(path);
        if (it == byFile.constEnd() || seen.contains(path))
            continue;
        seen.insert(path);
        restored.append(*it);
    }
    if (restored.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Tabs] none of the %1 saved tabs is a note of this vault").arg(stored.size());
        co_return false;
    }
    m_tabs = restored;
    m_active = -1;
    m_edited.clear();
    m_openedDocuments.clear();
    for (const std::shared_ptr<NoteEntry> &tab : m_tabs)
        if (m_view)
            m_view->registerInMainWindow(tab->id());
    // A saved index outside the restored list falls back to the first tab: 5 with 3 tabs gives 0.
    int active = storedActive >= 0 && storedActive < m_tabs.size() ? storedActive : 0;
    const auto locked = [](const std::shared_ptr<NoteEntry> &n) { return n->meta().hasNp || n->meta().hidden; };
    // A locked note is not opened unasked at start; the first tab that is not locked is shown in
    // its place, and -1 remains if there is none.
    if (locked(m_tabs[active])) {
        int open = -1;
        for (int i = 0; i < m_tabs.size(); ++i)
            if (!locked(m_tabs[i])) {
                open = i;
                break;
            }
        active = open;
    }
    // The tabs appear with none active yet; the active index is set when the note switch below
    // reports back.
    emit changed();
    if (active < 0) {
        // Every restored tab is hidden or has its own password: none is shown until the user
        // picks one (and gives its password then).
        m_pendingActive = storedActive >= 0 && storedActive < m_tabs.size() ? storedActive : 0;
        co_return true;
    }
    QPointer<NoteTabs> self(this);
    const std::shared_ptr<NoteEntry> toShow = m_tabs[active];
    // While this is above zero, the current-note handler does not save the session, so showing the
    // restored tab does not write back what was just read.
    ++m_restoring;
    try {
        const bool loaded = co_await m_state.ensureNoteContentLoaded(toShow);
        if (self && loaded)
            co_await m_state.switchToNote(toShow);
        else if (self)
            qWarning().noquote() << QStringLiteral("[Tabs] the active tab's note %1 could not be read").arg(toShow->id());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tabs] showing the restored tab failed: ") + errorMessage(e);
    }
    if (self)
        --m_restoring;
    co_return true;
}

// Drops all tabs at once without releasing them one by one. No session save is started here, so
// the saved paths are not overwritten with an empty list.
void NoteTabs::clearForVaultBoundary() {
    m_tabs.clear();
    m_active = -1;
    m_pendingActive.reset();
    m_edited.clear();
    m_openedDocuments.clear();
    emit changed();
}

} // namespace zd
