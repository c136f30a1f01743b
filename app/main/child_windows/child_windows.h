#pragma once
// The main window's side of notes shown in child windows: opening a note in a window of its
// own, popping the open note out, taking every child window back, and reacting to what the
// children say on the window bus (saves, activity, changed notes, notes handed back). The
// home page, the platform's windows and the note-to-window registry are reached through the
// interfaces below, so that each can be replaced in tests.
#include "core/overlay/app_toast.h"
#include "models/note/shared_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class NoteEntry;

// The platform's child windows. Every call that fails raises.
class ChildWindowPlatform {
public:
    virtual ~ChildWindowPlatform() = default;
    // A new window for the launch JSON, by its id; it shows nothing before `showWindow`.
    virtual qint64 createWindow(const QString &argsJson) = 0;
    virtual void setWindowFrame(qint64 windowId, QRect frame) = 0;
    virtual void setWindowTitle(qint64 windowId, const QString &title) = 0;
    // Shows the window; its id from then on (the one requests and the registry use).
    virtual QCoro::Task<qint64> showWindow(qint64 windowId) = 0;
    virtual QCoro::Task<QList<qint64>> childWindowIds() = 0;
    virtual QCoro::Task<void> requestChild(qint64 windowId, QString method, SharedJson args) = 0;
    // The main window's place on screen; none when it cannot be read.
    virtual std::optional<QPoint> mainWindowPosition() = 0;
    virtual void showAndFocusMainWindow() = 0;
    struct Display {
        QString id;
        std::optional<QPoint> visibleOrigin;
    };
    virtual QCoro::Task<QList<Display>> displays() = 0;
    virtual QCoro::Task<QString> primaryDisplayId() = 0;
};

// Which window shows which note (window 0 is the main window). Holds ids only.
class NoteWindowRegistry {
public:
    virtual ~NoteWindowRegistry() = default;
    virtual QCoro::Task<std::optional<qint64>> windowOf(QString noteId) = 0;
    virtual QCoro::Task<void> registerNote(QString noteId, qint64 windowId) = 0;
    virtual QCoro::Task<void> unregisterNote(QString noteId) = 0;
    // Removes the entry only while it still names `windowId`.
    virtual QCoro::Task<void> unregisterNoteIfWindow(QString noteId, qint64 windowId) = 0;
    // The note keys placed in the window, in the registry's order.
    virtual QCoro::Task<QStringList> notesInWindow(qint64 windowId) = 0;
    // Removes every entry of a non-zero window that is not listed.
    virtual QCoro::Task<void> cleanupStaleEntries(QList<qint64> liveWindowIds) = 0;
};

// The home page as the child windows see it: its library, its open tabs (the note the single
// editor shows when tabs are off) and its messages.
class ChildWindowsPage {
public:
    virtual ~ChildWindowsPage() = default;
    virtual bool mounted() const = 0;
    virtual QList<std::shared_ptr<NoteEntry>> libraryNotes() const = 0;
    virtual QList<std::shared_ptr<NoteEntry>> openTabs() const = 0;
    // Makes the tab the last active one and its entry the current note, and redraws.
    virtual void activateTab(int index) = 0;
    virtual int activeTab() const = 0;
    virtual QCoro::Task<void> openInTab(std::shared_ptr<NoteEntry> entry) = 0;
    // Writes what the tab's editor holds and waits until the note service wrote the note's
    // pending document; raises when either fails.
    virtual QCoro::Task<void> flushTab(int index) = 0;
    // Closes the tab without asking to save and without touching the registry.
    virtual void closeTabWithoutSaving(int index) = 0;
    // Puts a reloaded entry into the tab (and into the current note when it is the active one).
    virtual void replaceTabEntry(int index, std::shared_ptr<NoteEntry> entry) = 0;
    virtual void toast(const QString &text, ToastOptions options = {}) = 0;
    // The note text as the main window's "decrypt_note" answers it; raises on failure.
    virtual QCoro::Task<QString> decryptNote(QString noteId) = 0;
    // The note parser of the note service; raises when the text is no note.
    virtual std::shared_ptr<NoteEntry> parseNote(const QString &file, const QString &text) = 0;
    // What child windows report.
    virtual void recordUserActivity() = 0;
    virtual void emitSaving() = 0;
    virtual void emitSaved() = 0;
    virtual void emitSaveError(const QString &message) = 0;
    // Editing in the main window.
    virtual QString currentNoteId() const = 0;
    virtual bool multiTab() const = 0;
    // The files that have an editor of their own in a tab (empty when tabs are off).
    virtual QStringList tabEditorFiles() const = 0;
};

// One message a child window put on the bus.
struct ChildWindowMessage {
    QString type;
    qint64 fromWindowId = 0;
    SharedJson data;
};

class ChildWindows : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReloadPromptMs = 5'000;
    static constexpr qint64 kReloadedToastMs = 1'500;
    static constexpr int kCloseSenderDelayMs = 100;

    ChildWindows(ChildWindowsPage &page, ChildWindowPlatform &platform, NoteWindowRegistry &registry,
                 QObject *parent = nullptr);

    // The note menus' "Open in New Window".
    QCoro::Task<void> openNoteInNewWindow(std::shared_ptr<NoteEntry> entry);
    QCoro::Task<void> popoutTab(int index);
    QCoro::Task<void> mergeAllWindows();

    // The bus listener: messages of window 0 are the main window's own and ignored. Raises
    // for data of the wrong type (that message only).
    QCoro::Task<void> onWindowMessage(ChildWindowMessage message);
    void showReloadPrompt(int index);
    QCoro::Task<void> reloadNote(int index);

    QCoro::Task<bool> isNoteOpenInChildWindow(QString noteId);
    bool isNoteEditing(const QString &noteId) const;
    QCoro::Task<void> cleanupStaleWindowRegistry();

    // Texts in the interface language.
    static QString alreadyOpenText();
    static QString createFailedText();
    static QString noOtherWindowsText();
    static QString mergedText(int count);
    static QString mergeFailedText();
    static QString reloadPromptText(const QString &title);
    static QString reloadActionText();
    static QString reloadedText();
    static QString reloadFailedText();
    static QString saveFailedText();

signals:
    // "Note is already open in another window".
    void information(const QString &text);

private:
    QCoro::Task<qint64> createEditorWindow(std::shared_ptr<NoteEntry> entry);
    QCoro::Task<void> handBack(ChildWindowMessage message);

    ChildWindowsPage &m_page;
    ChildWindowPlatform &m_platform;
    NoteWindowRegistry &m_registry;
};

// The platform's windows as host processes the window channel starts and talks to
// (WindowIpc): a child's frame and title go into its environment, requests are its calls.
class ProcessChildWindowPlatform : public ChildWindowPlatform {
public:
    static constexpr int kRequestTimeoutMs = 5'000;
    explicit ProcessChildWindowPlatform(std::function<QWidget *()> mainWindow);
    qint64 createWindow(const QString &argsJson) override;
    void setWindowFrame(qint64 windowId, QRect frame) override;
    void setWindowTitle(qint64 windowId, const QString &title) override;
    QCoro::Task<qint64> showWindow(qint64 windowId) override;
    QCoro::Task<QList<qint64>> childWindowIds() override;
    QCoro::Task<void> requestChild(qint64 windowId, QString method, SharedJson args) override;
    std::optional<QPoint> mainWindowPosition() override;
    void showAndFocusMainWindow() override;
    QCoro::Task<QList<Display>> displays() override;
    QCoro::Task<QString> primaryDisplayId() override;

private:
    struct Pending {
        QString argsJson;
        std::optional<QRect> frame;
        QString title;
    };
    std::function<QWidget *()> m_mainWindow;
    // Window ids follow the channel's own numbering (one after another from 1).
    qint64 m_nextId = 1;
    QHash<qint64, Pending> m_pending;
};

} // namespace zd
