#pragma once
// What the library's note menus do to notes: the callbacks record the menus dispatch into,
// opening the single-note or multi-selection menu, duplicating a note, moving notes to the
// trash, pins and hiding, the inline rename of a note's title with the rewrite of every wiki
// link that named the old title, copying a note's wiki link, and sharing notes as one notes
// package file (on Linux the share sheet is a save dialog).
#include "import/cross_vault/cross_vault_transfer.h"
#include "services/notes/note_document_edits.h"
#include "utils/json_util.h"
#include "views/note_list_menu/note_context_menu.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class HomePageState;
class LibraryListBody;
class NoteEntry;

class LibraryNoteActions : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Answers whether the note should go to the trash (empty: a question dialog).
        std::function<QCoro::Task<bool>(QString question)> confirmTrash;
        // The share sheet: where the package file goes (empty: a save dialog), none when the
        // user cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)> chooseShareTarget;
        // The documents import of the library (empty: no entry).
        std::function<QCoro::Task<void>()> importDocuments;
        // Opens the note in a child window, and takes every child window's notes back (empty:
        // no entries, as in a child window).
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> openInNewWindow;
        std::function<QCoro::Task<void>()> mergeAllWindows;
        // The note's version history (empty: no entry).
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> viewHistory;
        // The open editor's wiki links follow a renamed title (empty: no editor to repair).
        std::function<void(const QString &oldTitle, const QString &newTitle)> repairEditorLinks;
        // Moves or copies notes into another vault (empty: no entries).
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>, VaultTransferMode)> transferToVault;
        std::function<QCoro::Task<void>(NoteList, VaultTransferMode)> batchTransferToVault;
        // Sets, changes or removes a note's reminder (empty: no entry).
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> setReminder;
        // Lets the user pick another creation day for the note (empty: no entry).
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> changeCreatedAt;
        // Opens the note's properties in its editor's toolbox (empty: no entry).
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> openProperties;
    };

    LibraryNoteActions(HomePageState &state, QWidget *view, LibraryListBody *list, Hooks hooks, QObject *parent = nullptr);

    // The record the menus dispatch into, built once. Members left empty are actions the
    // library cannot run yet; their entries stay hidden:
    //  - reveal, the batch tag
    //    dialog, the status-bar pin, AI chat and other apps' imports: their dialogs and
    //    flows.
    const NoteMenuCallbacks &callbacks() const { return m_callbacks; }

    // A secondary click on a note: the multi-selection menu when the note is selected in
    // multi-selection mode, else (leaving that mode first) the single-note menu.
    QCoro::Task<void> showNoteContextMenu(QPoint globalPos, std::shared_ptr<NoteEntry> note);

    QCoro::Task<void> duplicateNote(std::shared_ptr<NoteEntry> source);
    QCoro::Task<void> deleteCurrentToTrash();
    // Before notes of `ids` move to the trash: the open note's changes are saved and, when it
    // is among them, its editor closes with its last changes written; the other notes'
    // pending document writes go now, so that nothing written later brings them back.
    QCoro::Task<void> prepareNotesForTrash(QStringList ids);
    // After notes moved to the trash: their search vectors go, the library is read again
    // and, when no note is open, the first listed one opens.
    QCoro::Task<void> afterNotesTrashed(QStringList ids);
    QCoro::Task<void> copyNoteWikiLink(std::shared_ptr<NoteEntry> note);

    // ---- inline rename
    const std::optional<QString> &renamingNotePath() const { return m_renamingPath; }
    void startInlineRename(std::shared_ptr<NoteEntry> note);
    void cancelInlineRename();
    QCoro::Task<void> submitInlineRename(std::shared_ptr<NoteEntry> note, QString text);
    // A title changed elsewhere (the editor's title field): the index, the resolver and the
    // wiki links follow; no alias list is written and no message shown.
    QCoro::Task<void> renameNoteAndPropagate(std::shared_ptr<NoteEntry> note, QString oldTitle, QString newTitle);
    QCoro::Task<void> checkAndTriggerRefactor(QString oldTitle, QString newTitle, std::shared_ptr<NoteEntry> note);
    // Rewrites the wiki links of every note that links to the note; the number of notes
    // whose loaded text changed.
    QCoro::Task<int> batchUpdateWikiLinks(QString oldTitle, QString newTitle, std::shared_ptr<NoteEntry> note);

    // ---- sharing as a package
    QCoro::Task<std::optional<QByteArray>> renderNotesPackageBytes(QStringList noteIds);
    QCoro::Task<void> shareNotesAsPackageFile(QStringList noteIds, QStringList titles);
    // The package file's base name (without ".qxn") for the notes: one note's title made
    // safe, else "<vault>_<n>notes_<stamp>"; "notes" when that is empty.
    // Tests stand in for the save dialog of the share (empty: the dialog again).
    using ShareTargetChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;
    static void setShareTargetChooserForTesting(ShareTargetChooser chooser);
    static QString packageBaseName(const QStringList &titles, int noteCount, const QString &vaultName, const QDateTime &now);

signals:
    // The rename field opened or closed.
    void renameChanged();

private:
    NoteMenuCallbacks buildCallbacks();
    QCoro::Task<void> togglePinOf(std::shared_ptr<NoteEntry> note);
    QCoro::Task<void> toggleHiddenOf(std::shared_ptr<NoteEntry> note);
    QCoro::Task<void> trashNote(std::shared_ptr<NoteEntry> note);
    QCoro::Task<void> batchFlags(NoteList notes, bool pin);
    QCoro::Task<void> batchTrash(NoteList notes);
    // Closes the editor of a note about to go to the trash and writes what it held.
    QCoro::Task<void> closeEditorOfNoteToTrash(QString noteId);
    QCoro::Task<bool> confirm(QString title, QString question);
    QCoro::Task<void> runSubmit(std::shared_ptr<NoteEntry> note, QString title);
    void toast(const QString &message);
    NoteMenuColors colors() const;

    HomePageState &m_state;
    QPointer<QWidget> m_view;
    QPointer<LibraryListBody> m_list;
    Hooks m_hooks;
    NoteMenuCallbacks m_callbacks;
    std::optional<QString> m_renamingPath;
};

// The same on a plain text: [[Old]], [[Old#h]], [[Old|alias]] and [[Old#h|alias]] become the
// new title (case ignored); the number of links changed.
int renameWikiLinksInText(QString &text, const QString &oldTitle, const QString &newTitle);

} // namespace zd
