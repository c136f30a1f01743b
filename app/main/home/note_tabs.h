#pragma once
// The main window's note tabs: the ordered open notes, the active one, opening, activating,
// closing (one, the others, those to the right) and reordering, and the session that brings
// the tabs back at the next start ("openedNotePaths", "lastActiveTabIndex" of the settings).
// The single editor of the page shows the active tab's note: activating a tab makes its note
// the page's current note, and any note made current by other flows gets a tab of its own.
#include "models/note/shared_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace zd {

class HomePageState;
class NoteEntry;

// The answer to "Save changes to …?" when a tab with edits closes. Escape or a click beside
// the dialog is `cancel`.
enum class UnsavedTabAnswer { save, discard, cancel };

// What the tabs need of the window around them: its editor, its dialogs, its child windows
// and the window registry.
class NoteTabsView {
public:
    virtual ~NoteTabsView() = default;
    // Waits until the editor showing `note` (if any) has written what it holds.
    virtual QCoro::Task<void> flushEditorOf(std::shared_ptr<NoteEntry> note) = 0;
    // Records the editor's text of `note` as a history snapshot before it is discarded.
    virtual QCoro::Task<void> snapshotBeforeDiscard(std::shared_ptr<NoteEntry> note) = 0;
    virtual QCoro::Task<UnsavedTabAnswer> askUnsavedChanges(std::shared_ptr<NoteEntry> note) = 0;
    // True to go on closing the other tabs, `unsaved` of which hold edits.
    virtual QCoro::Task<bool> askCloseOthers(int unsaved) = 0;
    // True when a live child window holds the note and came forward (the page said so).
    virtual QCoro::Task<bool> focusChildWindowHolding(std::shared_ptr<NoteEntry> note) = 0;
    virtual void registerInMainWindow(const QString &noteId) = 0;
    virtual void unregisterWindowEntry(const QString &noteId) = 0;
    // Ends a running slide presentation of the note.
    virtual void endPresentation(const QString &noteId) = 0;
    virtual void showTabClosed() = 0;
};

class NoteTabs : public QObject {
    Q_OBJECT
public:
    explicit NoteTabs(HomePageState &state, QObject *parent = nullptr);

    // The window around the tabs; without one nothing is asked and nothing is registered.
    void setView(NoteTabsView *view) { m_view = view; }

    const QList<std::shared_ptr<NoteEntry>> &tabs() const { return m_tabs; }
    int count() const { return int(m_tabs.size()); }
    // The active tab, or -1 while none is (no tab open, or a restored session whose active
    // tab waits for its password).
    int activeIndex() const { return m_active; }
    int indexOf(const std::shared_ptr<NoteEntry> &note) const;
    int indexOfFile(const QString &file) const;
    // Whether the note of the tab holds other text than when its tab opened (as last checked).
    bool edited(const std::shared_ptr<NoteEntry> &note) const;
    // Tabs are in use ("enableMultiTab").
    bool enabled() const;

    // The one way a note opens in the main window: its tab when it has one, the child window
    // holding it, else a new tab.
    QCoro::Task<void> openNoteInTab(std::shared_ptr<NoteEntry> note);
    // A new tab for the note (callers looked for an existing one); true when it opened.
    QCoro::Task<bool> loadAndOpenNoteTab(std::shared_ptr<NoteEntry> note);
    QCoro::Task<void> switchToTab(int index);
    void switchToNextTab();
    void switchToPreviousTab();
    QCoro::Task<void> closeTab(int index, bool skipSaveDialog = false, bool skipUnregister = false);
    QCoro::Task<void> closeOtherTabs(int keep);
    QCoro::Task<void> closeTabsToRight(int index);
    // The dragged tab lands immediately left of the tab it was dropped on.
    void reorderTabs(int from, int to);
    // Writes the open tabs and the active one into the settings; failures are logged.
    QCoro::Task<void> saveSessionState();
    // Brings back the tabs of the settings over the listed notes; true when any came back.
    QCoro::Task<bool> restoreSession();
    // The vault changes: no tab stays.
    void clearForVaultBoundary();
    // The current note was edited in its editor.
    void noteEdited();

signals:
    // The tab list, the active tab or a tab's edited mark changed.
    void changed();

private:
    void onCurrentNoteChanged();
    // Registry entry, debounce state, AI jobs and presentation of a tab going away.
    void releaseTab(const std::shared_ptr<NoteEntry> &note, bool unregister);
    QCoro::Task<void> rememberOpenedDocument(std::shared_ptr<NoteEntry> note);
    QCoro::Task<void> discardEdits(std::shared_ptr<NoteEntry> note);
    // Whether the note's stored text differs from the text its tab opened with (the mark of
    // the tab is set or cleared to match).
    QCoro::Task<bool> changedSinceOpened(std::shared_ptr<NoteEntry> note);
    // Shows the note of the tab now active after a close (none: no note).
    QCoro::Task<void> showActiveAfterClose();
    void startSessionSave();

    HomePageState &m_state;
    NoteTabsView *m_view = nullptr;
    QList<std::shared_ptr<NoteEntry>> m_tabs;
    int m_active = -1;
    // The stored active index while a restored session has no tab active yet.
    std::optional<int> m_pendingActive;
    QSet<QString> m_edited; // note files
    // Each tab's stored document when the tab opened (what Discard puts back).
    QHash<QString, SharedJson> m_openedDocuments;
    int m_restoring = 0;
    // Edits are compared with the opened text once the typing pauses.
    QTimer *m_editCheck;
};

} // namespace zd
