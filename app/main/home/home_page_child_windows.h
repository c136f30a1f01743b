#pragma once
// The home page's part in child windows: the page as ChildWindows sees it (the current note
// is its one tab), the shared window registry, the child processes, the window bus listener
// of the main window and the deck windows.
#include "main/child_windows/child_windows.h"
#include "main/child_windows/deck_windows.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace zd {

class HomePage;
class WindowRequestHandlers;
struct WindowMessage;
struct WindowRequestHome;

class HomePageChildWindows : public QObject, public ChildWindowsPage {
    Q_OBJECT
public:
    // `platform` none: child processes of the host program.
    explicit HomePageChildWindows(HomePage &page, std::unique_ptr<ChildWindowPlatform> platform = nullptr);
    ~HomePageChildWindows() override;

    ChildWindows &windows() { return *m_windows; }
    DeckWindows &decks() { return *m_decks; }
    ChildWindowPlatform &platform() { return *m_platform; }
    // What answers the child windows' requests; none before the page started serving them.
    WindowRequestHandlers *requestHandlers() const { return m_handlers.get(); }

    static constexpr int kChildCloseWaitMs = 10'000;
    // Waits until no child window runs any more; raises when some still run after
    // kChildCloseWaitMs.
    QCoro::Task<void> waitForChildWindowsToClose();
    // True when the note is shown in a live child window, which was then asked to come
    // forward.
    QCoro::Task<bool> focusIfOpenInChildWindow(std::shared_ptr<NoteEntry> note);

    // Tests put their own platform in.
    void setPlatformForTesting(std::unique_ptr<ChildWindowPlatform> platform);

    // Serves the child windows' requests and listens to the window bus (the main window
    // only); both stop with the page.
    void startListening();
    // The page goes: the listener stops and the main window's registry entries go.
    void dispose();

    // Converts a bus message for ChildWindows: its data becomes JSON.
    static ChildWindowMessage fromBus(const WindowMessage &message);

    // ChildWindowsPage
    bool mounted() const override;
    QList<std::shared_ptr<NoteEntry>> libraryNotes() const override;
    QList<std::shared_ptr<NoteEntry>> openTabs() const override;
    void activateTab(int index) override;
    int activeTab() const override;
    QCoro::Task<void> openInTab(std::shared_ptr<NoteEntry> entry) override;
    QCoro::Task<void> flushTab(int index) override;
    void closeTabWithoutSaving(int index) override;
    void replaceTabEntry(int index, std::shared_ptr<NoteEntry> entry) override;
    void toast(const QString &text, ToastOptions options = {}) override;
    QCoro::Task<QString> decryptNote(QString noteId) override;
    std::shared_ptr<NoteEntry> parseNote(const QString &file, const QString &text) override;
    void recordUserActivity() override;
    void emitSaving() override;
    void emitSaved() override;
    void emitSaveError(const QString &message) override;
    QString currentNoteId() const override;
    bool multiTab() const override;
    QStringList tabEditorFiles() const override { return {}; }

signals:
    void childSaving();
    void childSaved();
    void childSaveError(const QString &message);

private:
    std::shared_ptr<NoteEntry> entryOf(const QString &noteId) const;
    WindowRequestHome requestHome();

    QPointer<HomePage> m_page;
    std::unique_ptr<NoteWindowRegistry> m_registry;
    std::unique_ptr<ChildWindowPlatform> m_platform;
    std::unique_ptr<ChildWindows> m_windows;
    std::unique_ptr<DeckWindows> m_decks;
    std::unique_ptr<WindowRequestHandlers> m_handlers;
    bool m_serving = false;
    QMetaObject::Connection m_busConnection;
    bool m_disposed = false;
};

} // namespace zd
