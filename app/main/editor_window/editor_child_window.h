#pragma once
// An editor child window: one note in a window of its own, in a process of its own. It never
// opens the vault: the note is read, decrypted and written through the main window (window
// 0), and what the other windows must learn goes out on the window message bus. Closing
// writes every pending edit first; when any of that fails the window stays open with its
// text and says the note could not be saved.
#include "core/settings/app_settings.h"
#include "main/editor_window/editor_child_window_link.h"
#include "models/note/note_entry.h"
#include "utils/clock.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace zd {

class AppToastHost;
class EditorPane;
class LocalizationScope;
class NoteDrafts;
class PaneVault;
class NoteService;
class SaveManager;
class WindowChannel;

class EditorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlivePeriodMs = 500;
    static constexpr int kAlivePingTimeoutMs = 500;
    static constexpr int kAliveFailuresToClose = 3;
    static constexpr qint64 kActivityPingGapMs = 20'000;
    static constexpr qint64 kSaveDebounceMs = 800;
    static constexpr qint64 kSaveMinGapMs = 2'000;
    static constexpr qint64 kCloseFlushTimeoutMs = 5'000;
    static constexpr int kFileDropDelayMs = 120;

    // What the window needs from its process; tests give their own.
    struct Services {
        EditorWindowLink *link = nullptr;
        NoteService *notes = nullptr;
        NoteDrafts *drafts = nullptr;
        // The open vault as the pane reaches it; none in a child window's own process, which
        // opens no vault store (its edits go through the main window).
        std::shared_ptr<PaneVault> vault;
        Clock *clock = nullptr; // activity pings; the system clock when none
        // Reads the stored settings ("app" and "ui_editor"); the settings service when none.
        std::function<QCoro::Task<std::pair<AppSettings, Json>>()> loadSettings;
        // Closes this window for good (the process ends with it); hides it and quits the
        // event loop when none.
        std::function<void()> closeNative;
    };

    EditorWindow(qint64 windowId, QString noteId, QString notePath, Services services, QWidget *parent = nullptr);
    ~EditorWindow() override;

    qint64 windowId() const { return m_windowId; }
    const QString &noteId() const { return m_noteId; }
    const QString &notePath() const { return m_notePath; }

    // ---- state
    const AppSettings &settings() const { return m_settings; }
    QColor seedColor() const { return m_seedColor; }
    const QString &themeModePref() const { return m_themeModePref; }
    bool followEditorTint() const { return m_followEditorTint; }
    const std::shared_ptr<NoteEntry> &loadedNote() const { return m_loadedNote; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool focusMode() const { return m_focusMode; }
    int aliveFailures() const { return m_aliveFailures; }
    bool closing() const { return m_closing; }
    // The text shown while the note could not be saved (a failed close or a failed save).
    QString saveProblem() const;
    EditorPane *pane() const { return m_pane; }
    SaveManager &saveManager() const { return *m_saveMgr; }

    // ---- life cycle
    // The set-up sequence: starts the settings load, the note load, the registration and the
    // bus, and the liveness check (not awaited).
    void initState();
    QCoro::Task<void> loadSettings();
    QCoro::Task<void> registerWindow();
    // Loads the note; also the error view's "Retry".
    QCoro::Task<void> loadInitialNote();
    void startListening();
    QCoro::Task<void> checkMainWindowAlive();
    void pingUserActivity();
    // The close sequence: every pending edit is written first (each step bounded by 5 s);
    // when any write fails the window stays open with its text and says so. True when the
    // window closed.
    QCoro::Task<bool> cleanupAndClose();
    QCoro::Task<void> unregisterWindow();
    QCoro::Task<void> returnToMainWindow();
    void dispose();

    // ---- messages
    void onMessage(const WindowBusMessage &message);
    QCoro::Task<SharedJson> handleIPC(QString method, SharedJson args, qint64 fromWindowId);
    void showReloadPrompt();
    QCoro::Task<void> reloadNote();
    QCoro::Task<void> broadcastNoteUpdated();

    // ---- the pane's hooks
    // Saves the note's Markdown text (the source mode's save).
    QCoro::Task<void> saveNote(QString text);
    // A note kept as Markdown text: its edited body (the rich editor's export) goes to its
    // file, keeping the front-matter header the file opens with.
    QCoro::Task<void> saveEditedMarkdownBody();
    // Imports the file as an attachment of the note through the main window; the attachment
    // link, or none.
    QCoro::Task<std::optional<QString>> importAttachmentFromChildWindow(QString filePath);
    // The pane's attachment access: the note's attachment bytes read by the main window
    // (raises when it has none to give), and bytes stored there as an attachment of the note,
    // or the note's attachment of the same content found there (answers its "att://" link;
    // raises the main window's refusal).
    QCoro::Task<QByteArray> readAttachmentThroughMain(QString noteId, QString resourceId);
    QCoro::Task<QString> storeAttachmentThroughMain(QString noteId, QByteArray bytes, QString fileName);
    // A link activated in the note.
    QCoro::Task<void> openLink(QString link);
    void onTitleChanged(const QString &oldTitle, const QString &newTitle);
    void onTagsChanged();
    void toggleFocusMode();
    // Files dropped on the window: inserted as attachments 120 ms later.
    void dropFiles(const QStringList &paths);

    // The texts of the window in its language.
    QString reloadPromptText(const QString &title) const;
    QString text(const char *key) const;
    // The locale the settings ask for; none follows the system's.
    std::optional<QLocale> resolveLocale() const;

signals:
    void loadFinished();
    void closeFinished(bool closed);
    void reloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void build();
    void buildBody();
    void buildEditorArea();
    void applyTheme();
    // Loads the translations of the language setting and makes them the current ones.
    void applyLanguage();
    void setSaveProblem(const QString &text);
    void closeSelf();
    static QCoro::Task<void> closeSelfTask(QPointer<EditorWindow> self);
    QCoro::Task<void> sendBroadcast(QString type, SharedJson data);
    bool mounted() const { return !m_disposed; }

    const qint64 m_windowId;
    const QString m_noteId;
    const QString m_notePath;
    Services m_services;
    EditorWindowLink &m_link;
    NoteService &m_notes;
    Clock &m_clock;
    std::unique_ptr<WindowChannel> m_channel;
    std::unique_ptr<SaveManager> m_saveMgr;

    AppSettings m_settings;
    // This window's translations: the views of its pane (the find bar, the symbol panel) read
    // them as the main window's views read the main window's.
    LocalizationScope *m_localization = nullptr;
    QColor m_seedColor = QColor::fromRgba(0xFF339D82);
    QString m_themeModePref = QStringLiteral("system");
    bool m_followEditorTint = false;
    std::shared_ptr<NoteEntry> m_loadedNote;
    bool m_isLoading = true;
    std::optional<QString> m_loadError;
    QTimer *m_aliveTimer = nullptr;
    bool m_focusMode = false;
    int m_aliveFailures = 0;
    bool m_aliveCheckBusy = false;
    qint64 m_lastActivityPing = 0;
    bool m_activityPinged = false;
    bool m_listening = false;
    bool m_disposed = false;
    bool m_closing = false;
    bool m_closed = false;
    // A close found edits it could not write; a second close from the title bar discards them.
    bool m_closeFailed = false;
    QString m_saveFailure;
    QString m_closeFailure;

    AppToastHost *m_toastHost = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_editorArea = nullptr;
    QLabel *m_emptyState = nullptr;
    QLabel *m_problemBanner = nullptr;
    EditorPane *m_pane = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
