/*
 * Connects the main window's page with the note and deck windows that a child window platform
 * runs. Requests from a child come in through the IPC handler and are answered by the callbacks
 * built in requestHome. Bus messages pass through fromBus to ChildWindows, which works back on the
 * page through the ChildWindowsPage overrides. Notes are looked up by id on each call, and
 * pointers to the page are guarded, because much of the work runs in tasks that can outlast it.
 * startListening opens both routes, and dispose closes them once.
 */
#include "main/home/home_page_child_windows.h"

#include "core/tags/tag_service.h"
#include "import/markdown_importer.h"
#include "main/child_windows/editor_registry.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/home/note_tabs.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/saving/pane_save_road.h"
#include "services/vault/auto_lock_activity.h"
#include "services/windows/window_bus.h"
#include "services/windows/window_registry.h"
#include "services/windows/window_requests.h"
#include "services/windows/window_session.h"
#include "views/links/link_opener.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace zd {

namespace {

// The shared registry file as ChildWindows asks it.
class SharedNoteWindowRegistry : public NoteWindowRegistry {
public:
    // The class has no fields: each override goes straight to the WindowRegistry singleton, so
    // what is registered does not depend on how long this object lives.
    QCoro::Task<std::optional<qint64>> windowOf(QString noteId) override {
        co_return co_await WindowRegistry::instance().findNoteWindow(std::move(noteId));
    }
    QCoro::Task<void> registerNote(QString noteId, qint64 windowId) override {
        co_await WindowRegistry::instance().registerNote(std::move(noteId), windowId);
    }
    QCoro::Task<void> unregisterNote(QString noteId) override {
        co_await WindowRegistry::instance().unregisterNote(std::move(noteId));
    }
    QCoro::Task<void> unregisterNoteIfWindow(QString noteId, qint64 windowId) override {
        co_await WindowRegistry::instance().unregisterNoteIfWindow(std::move(noteId), windowId);
    }
    QCoro::Task<QStringList> notesInWindow(qint64 windowId) override {
        co_return co_await WindowRegistry::instance().getWindowNotes(windowId);
    }
    QCoro::Task<void> cleanupStaleEntries(QList<qint64> liveWindowIds) override {
        co_await WindowRegistry::instance().cleanupStaleEntries(std::move(liveWindowIds));
    }
};

} // namespace

// The page becomes the QObject parent, and m_page is a QPointer that reads null once the page is
// destroyed. Methods that touch the page therefore test it first.
HomePageChildWindows::HomePageChildWindows(HomePage &page, std::unique_ptr<ChildWindowPlatform> platform)
    : QObject(&page), m_page(&page), m_registry(std::make_unique<SharedNoteWindowRegistry>()),
      m_platform(std::move(platform)) {
    if (!m_platform) {
        // The platform asks for the window at each call instead of keeping the one of now, so a
        // page that is put into another window later still gives the right one, and a page that is
        // gone gives null.
        QPointer<HomePage> p(&page);
        m_platform =
            std::make_unique<ProcessChildWindowPlatform>([p]() -> QWidget * { return p ? p->window() : nullptr; });
    }
    // m_platform is moved into the parameter and back again, so the windows and decks are built by
    // the same steps here and in a later swap.
    setPlatformForTesting(std::move(m_platform));
    connect(this, &HomePageChildWindows::childSaveError, this, [](const QString &message) {
        qWarning().noquote() << QStringLiteral("[ChildWindows] a child window could not save: ") + message;
    });
}

// The order matters: decks and windows were built on the old platform, so they go before it is
// replaced, and new ones are built once m_platform owns the new one. The platform must not be
// null, as it is dereferenced here. References taken earlier from windows(), decks() or platform()
// are invalid afterwards.
void HomePageChildWindows::setPlatformForTesting(std::unique_ptr<ChildWindowPlatform> platform) {
    m_decks.reset();
    m_windows.reset();
    m_platform = std::move(platform);
    m_windows = std::make_unique<ChildWindows>(*this, *m_platform, *m_registry);
    DeckWindowsHooks deckHooks;
    deckHooks.mounted = [this] { return mounted(); };
    deckHooks.toast = [this](const QString &text) { toast(text); };
    deckHooks.redraw = [this] {
        if (m_page)
            m_page->state().rebuildWith({});
    };
    // Lets the deck code have a note's pending document written by NoteService and wait until that
    // flush has ended.
    deckHooks.waitForPendingWrite = [](QString noteId) -> QCoro::Task<void> {
        co_await NoteService::instance().flushPrimaryJson(std::move(noteId));
    };
    m_decks = std::make_unique<DeckWindows>(*m_platform, std::move(deckHooks));
    // Made here and not in the constructor, because the connection belongs to the sender: it
    // vanishes with each ChildWindows that a swap destroys.
    connect(m_windows.get(), &ChildWindows::information, this, [this](const QString &text) { toast(text); });
}

// Runs before the members are destroyed, so the IPC handler that points into m_handlers is
// replaced while m_handlers still exists. An earlier dispose by the page makes this call a no-op.
HomePageChildWindows::~HomePageChildWindows() { dispose(); }

// Searches the library in order and returns the first match. Null means an unknown id or a page
// that is gone, since the library list is empty then.
std::shared_ptr<NoteEntry> HomePageChildWindows::entryOf(const QString &noteId) const {
    for (const auto &entry : libraryNotes())
        if (entry && entry->id() == noteId)
            return entry;
    return nullptr;
}

WindowRequestHome HomePageChildWindows::requestHome() {
    // The save signals, "Save failed", titles and ids as the process answers them; the page
    // adds its library, navigation, links and decks.
    WindowRequestHome home = WindowRequestHome::processDefaults();
    // The callbacks hold a guarded pointer instead of this, because a request may come in after
    // the object is gone. They then do nothing, or answer that the note is unknown.
    QPointer<HomePageChildWindows> self(this);
    home.noteEntry = [self](const QString &noteId) -> std::optional<WindowNoteLookup> {
        const auto entry = self ? self->entryOf(noteId) : nullptr;
        if (!entry)
            return std::nullopt;
        // A found entry proves that m_page is set, because libraryNotes gives an empty list
        // without a page. That is why m_page is used here without a test of its own.
        return WindowNoteLookup{entry->title(), entry->tags(tagsOf(self->m_page->state().session()))};
    };
    // Sets the time on the library's entry only; unlike the title and tag callbacks it asks for no
    // rebuild.
    home.noteIndexStamped = [self](const QString &noteId, qint64 stampMs) {
        if (const auto entry = self ? self->entryOf(noteId) : nullptr)
            entry->setUpdated(QDateTime::fromMSecsSinceEpoch(stampMs));
    };
    // The unnamed second argument is ignored. A QCoro task starts running at once and this body
    // never suspends, so the captured self is read while the lambda surely exists. A co_await
    // placed before those reads would make them depend on the lambda outliving the wait.
    home.updateNoteTitle = [self](QString noteId, QString, QString newTitle) -> QCoro::Task<void> {
        if (const auto entry = self ? self->entryOf(noteId) : nullptr) {
            entry->setTitle(newTitle);
            self->m_page->state().rebuildWith({});
        }
        co_return;
    };
    home.updateNoteTags = [self](QString noteId, QVariantList tags) -> QCoro::Task<void> {
        if (const auto entry = self ? self->entryOf(noteId) : nullptr) {
            QStringList names;
            // The tags arrive as variants from the request; one without a text form becomes an
            // empty string in the list.
            for (const QVariant &tag : tags)
                names.append(tag.toString());
            entry->setTags(names, tagsOf(self->m_page->state().session()));
            self->m_page->state().rebuildWith({});
        }
        co_return;
    };
    home.openLink = [self](const QString &url, const QString &noteId) {
        if (!self || !self->m_page)
            return;
        // An attachment of the child's note opens from the vault here; the child asked before
        // a program would run.
        if (url.trimmed().startsWith(QLatin1String("att://")) && !noteId.isEmpty()) {
            runDetachedTask(self->m_page->openAttachmentLink(url.trimmed(), noteId),
                            QStringLiteral("[ChildWindows] an attachment a child window opened"));
            return;
        }
        LinkOpenerHooks hooks;
        hooks.context = self->m_page;
        // Copies the guarded page pointer, since the opener runs detached and may call this after
        // both the page and this object are gone.
        hooks.openInHost = [page = self->m_page](const QString &text) {
            if (page)
                page->openLinkFromPane(text);
        };
        runDetachedTask(openActivatedLink(url, std::move(hooks)), QStringLiteral("[ChildWindows] a link from a child window"));
    };
    home.navigateToNote = [self](const QString &noteId) {
        // The task is given the shared entry itself, so the note object stays alive until the open
        // has finished, even if the library drops it meanwhile.
        if (const auto entry = self ? self->entryOf(noteId) : nullptr)
            runDetachedTask(self->openInTab(entry), QStringLiteral("[ChildWindows] a note a child window asked for"));
    };
    home.focusMainWindow = [self] {
        if (self)
            self->m_platform->showAndFocusMainWindow();
    };
    // m_decks is looked up when the message comes, so the callback reaches the current decks even
    // after a platform swap.
    home.slideIndexChanged = [self](const QString &noteId, int index) {
        if (self)
            self->m_decks->applyConsoleIndexFromWindow(noteId, index);
    };
    home.presentationWindowClosed = [self](const QString &noteId) {
        if (self)
            self->m_decks->clearDeckConsole(noteId);
    };
    return home;
}

// Polls the platform about every 100 ms and returns at once when no window runs. The time limit is
// tested only after a non-empty answer, so the error comes at the first such answer from 10,000 ms
// on, and windows that closed just in time are not reported.
QCoro::Task<void> HomePageChildWindows::waitForChildWindowsToClose() {
    QPointer<HomePageChildWindows> self(this);
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const QList<qint64> live = co_await m_platform->childWindowIds();
        if (live.isEmpty())
            co_return;
        if (waited.elapsed() >= kChildCloseWaitMs)
            throw IoError(QStringLiteral("%1 window(s) did not close; their last changes may not be saved").arg(live.size()));
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(100);
        co_await pause;
        // The next round reads m_platform, so the object must still exist. Between the first wait
        // and this test only locals and a constant are used.
        if (!self)
            co_return;
    }
}

// False tells the caller that no child window came forward with the note; a null note gives false
// too. Only a failed focus request is caught, while errors from the registry go on to the caller.
QCoro::Task<bool> HomePageChildWindows::focusIfOpenInChildWindow(std::shared_ptr<NoteEntry> note) {
    if (!note)
        co_return false;
    const QString noteId = note->id();
    const bool open = co_await m_windows->isNoteOpenInChildWindow(noteId);
    if (!open)
        co_return false;
    // The first question gives only yes or no, so the window id is fetched separately and may be
    // gone by now. Id 0 is the main window and does not count as a child.
    const std::optional<qint64> window = co_await m_registry->windowOf(noteId);
    if (!window || *window == 0)
        co_return false;
    // C++ allows no co_await inside a catch block, so the failure is carried out in this flag and
    // the registry entry is dropped after the handler.
    bool focused = true;
    try {
        co_await m_platform->requestChild(*window, QStringLiteral("focus"), SharedJson());
    } catch (const std::exception &e) {
        // A window that cannot come forward counts as gone: the note opens here.
        qWarning().noquote() << QStringLiteral("[ChildWindows] window %1 did not come forward: %2")
                                    .arg(*window)
                                    .arg(errorMessage(e));
        focused = false;
    }
    if (!focused)
        co_await m_registry->unregisterNoteIfWindow(noteId, *window);
    co_return focused;
}

// Has no effect while the bus connection exists or after dispose, so a disposed page cannot start
// serving again.
void HomePageChildWindows::startListening() {
    WindowMessageBus &bus = WindowMessageBus::instance();
    if (m_busConnection || m_disposed)
        return;
    WindowIpc &ipc = WindowIpc::instance();
    if (!ipc.isStarted()) {
        // The handlers are built before the session starts, which is given a reference to them. If
        // the start fails, m_serving stays false, so dispose leaves the IPC handler alone, and the
        // bus is still listened to.
        m_handlers = std::make_unique<WindowRequestHandlers>(WindowRequestStore::openVault(MarkdownImporter::instance()), requestHome());
        QString error;
        if (startMainWindowSession(*m_handlers, &error))
            m_serving = true;
        else
            qWarning().noquote() << QStringLiteral("[ChildWindows] child windows cannot reach this window: ") + error;
    } else if (ipc.windowId() == 0 && !m_serving) {
        // A page before this one in the same main window served the requests: this one takes
        // them over (the one gone refuses them since it went).
        m_handlers = std::make_unique<WindowRequestHandlers>(WindowRequestStore::openVault(MarkdownImporter::instance()), requestHome());
        // The lambda keeps a raw pointer to m_handlers, which is why dispose must put another
        // handler in place before that object is destroyed.
        ipc.setHandler([handlers = m_handlers.get()](QString method, QVariantMap arguments, qint64 from) {
            return handlers->handle(std::move(method), std::move(arguments), from);
        });
        m_serving = true;
    }
    m_busConnection = connect(&bus, &WindowMessageBus::messageReceived, this, [this](const WindowMessage &message) {
        // Messages of window 0 come from the main window itself and are skipped.
        if (m_disposed || message.fromWindowId == 0)
            return;
        const QString what = QStringLiteral("[ChildWindows] the bus message \"%1\" of window %2")
                                 .arg(message.type)
                                 .arg(message.fromWindowId);
        runDetachedTask(m_windows->onWindowMessage(fromBus(message)), what);
    });
    // The bus is shared and may be listening already. It is started after the connection is made,
    // so no message can arrive before there is a receiver.
    if (!bus.isListening())
        bus.startListening();
}

void HomePageChildWindows::dispose() {
    if (m_disposed)
        return;
    // Set before anything is taken down, so mounted() answers false from here on and a repeated
    // call returns early.
    m_disposed = true;
    if (m_busConnection)
        disconnect(m_busConnection);
    if (m_serving) {
        // Requests arriving later are refused instead of reaching a gone page.
        WindowIpc::instance().setHandler([](QString method, QVariantMap, qint64) -> QCoro::Task<QVariant> {
            throw WindowCallError(QStringLiteral("unavailable"), QStringLiteral("the main window closed: ") + method);
            // Never reached, but it makes the lambda a coroutine: the error then reaches whoever
            // awaits the task instead of being thrown out of the call itself.
            co_return QVariant();
        });
        m_serving = false;
    }
    runDetachedTask(WindowRegistry::instance().cleanupWindow(0), QStringLiteral("[ChildWindows] the main window's entries"));
}

// Goes through text: the variant map becomes a Qt JSON object, is written compactly and is parsed
// again by nlohmann. A map with index 3 becomes {"index":3} and then an object with that number.
ChildWindowMessage HomePageChildWindows::fromBus(const WindowMessage &message) {
    ChildWindowMessage out;
    out.type = message.type;
    out.fromWindowId = message.fromWindowId;
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(message.data)).toJson(QJsonDocument::Compact);
    // With exceptions switched off by the last argument, text that cannot be parsed gives a
    // discarded value, which is replaced below by a default SharedJson.
    out.data = SharedJson(Json::parse(text.toStdString(), nullptr, false));
    if (out.data->is_discarded())
        out.data = SharedJson();
    return out;
}

bool HomePageChildWindows::mounted() const { return m_page && !m_disposed && m_page->state().shown(); }

// The list is a copy but its entries are the page's own shared objects, so a title set through it
// shows in the library.
QList<std::shared_ptr<NoteEntry>> HomePageChildWindows::libraryNotes() const {
    if (!m_page)
        return {};
    return m_page->state().notes();
}

QList<std::shared_ptr<NoteEntry>> HomePageChildWindows::openTabs() const {
    if (!m_page)
        return {};
    if (multiTab())
        return m_page->state().tabs().tabs();
    // Without tabs the single editor's note is the one open tab.
    if (!m_page->state().currentNote())
        return {};
    return {m_page->state().currentNote()};
}

int HomePageChildWindows::activeTab() const {
    // A negative index, which would mean no active tab, becomes 0, and a single editor gives 0
    // too. The result can thus be 0 while openTabs is empty, so check the list before indexing.
    return m_page && multiTab() ? std::max(0, m_page->state().tabs().activeIndex()) : 0;
}

// The switch runs detached and may still be under way on return. With a single editor the index is
// not used and the page is just rebuilt.
void HomePageChildWindows::activateTab(int index) {
    if (!m_page)
        return;
    if (multiTab())
        runDetachedTask(m_page->state().tabs().switchToTab(index), QStringLiteral("[ChildWindows] activating a tab"));
    else
        m_page->state().rebuildWith({});
}

QCoro::Task<void> HomePageChildWindows::openInTab(std::shared_ptr<NoteEntry> entry) {
    if (!m_page)
        co_return;
    if (multiTab())
        co_await m_page->state().tabs().loadAndOpenNoteTab(std::move(entry));
    else
        co_await m_page->state().switchToNote(std::move(entry));
}

// Saves from the editor outwards: first the mounted editor's save chain, then the document
// NoteService holds, then the page's own save. An index out of range returns quietly, but a failed
// save or a page closed on the way raises. The page is tested again after each of the first two
// waits.
QCoro::Task<void> HomePageChildWindows::flushTab(int index) {
    const QList<std::shared_ptr<NoteEntry>> tabs = openTabs();
    if (index < 0 || index >= tabs.size() || !m_page)
        co_return;
    const QString noteId = NoteEntry::idFromFile(tabs[index]->file());
    QPointer<HomePage> page = m_page;
    if (EditorPaneSaveRoad *road = page->editors().findMountedEditorState(noteId))
        co_await road->flushSaveChainAsync();
    if (!page)
        throw std::runtime_error("the page closed");
    NoteService &notes = NoteService::instance();
    co_await notes.flushPrimaryJson(noteId);
    // A failed flush keeps the note's document pending instead of raising.
    if (notes.pendingPrimaryJsonIds().contains(noteId))
        throw std::runtime_error("the note's changes could not be saved");
    if (!page)
        throw std::runtime_error("the page closed");
    // save reports failure by its result, which is turned into an exception here so that callers
    // have one kind of failure to handle.
    const bool saved = co_await page->state().save(true);
    if (!saved)
        throw std::runtime_error("the note's changes could not be saved");
}

void HomePageChildWindows::closeTabWithoutSaving(int index) {
    // With a single editor only index 0 exists: it clears the current note, and other indexes do
    // nothing.
    if (m_page && multiTab())
        runDetachedTask(m_page->state().tabs().closeTab(index, true, true), QStringLiteral("[ChildWindows] closing a tab"));
    else if (m_page && index == 0)
        m_page->state().clearCurrentNote();
}

void HomePageChildWindows::replaceTabEntry(int index, std::shared_ptr<NoteEntry> entry) {
    const QList<std::shared_ptr<NoteEntry>> tabs = openTabs();
    if (!m_page || !entry || index < 0 || index >= tabs.size() || !tabs[index])
        return;
    const std::shared_ptr<NoteEntry> &tab = tabs[index];
    // The library's entry stays the one the page holds; the editor showing it loads the
    // stored note (a tab in the background loads it when it is picked).
    if (!entry->title().isEmpty() && entry->title() != tab->title())
        tab->setTitle(entry->title());
    // The reload is detached, so the rebuild below may happen before the editor shows the stored
    // text. A note without a mounted editor needs no reload here.
    if (EditorPaneSaveRoad *road = m_page->editors().findMountedEditorState(tab->id()))
        runDetachedTask(road->reloadFromPrimaryJson(), QStringLiteral("[ChildWindows] reloading ") + tab->id());
    m_page->state().rebuildWith({});
}

void HomePageChildWindows::toast(const QString &text, ToastOptions options) {
    AppToast::instance().show(text, std::move(options));
}

QCoro::Task<QString> HomePageChildWindows::decryptNote(QString noteId) {
    NoteService &notes = NoteService::instance();
    // Drops this process's cached copy first, so that the read below sees what a child window may
    // have written since.
    notes.clearPrimaryJsonCache(noteId);
    const std::optional<SharedJson> stored = co_await notes.tryReadPrimaryJson(noteId);
    if (!stored)
        throw std::runtime_error("Note file not found");
    co_return QString::fromStdString(stored->get().dump());
}

// Broken text and JSON that is no object, such as [1], are refused with a FormatError. Of the text
// only meta.title is used; a missing title or one that is no string leaves the metadata as it was.
std::shared_ptr<NoteEntry> HomePageChildWindows::parseNote(const QString &file, const QString &text) {
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw FormatError(QStringLiteral("the stored note could not be read"));
    auto meta = std::make_shared<NoteMeta>();
    // Copied by value, so the title set below does not change the page's current note.
    if (const auto cur = m_page ? m_page->state().currentNote() : nullptr)
        *meta = cur->meta();
    const auto it = doc.find("meta");
    if (it != doc.end() && it->is_object()) {
        const auto title = it->find("title");
        if (title != it->end() && title->is_string())
            meta->title = QString::fromStdString(title->get<std::string>());
    }
    return std::make_shared<NoteEntry>(file, meta, QString());
}

void HomePageChildWindows::recordUserActivity() { AutoLockActivity::instance().feed(); }

// Tells two audiences: listeners of the SignalService and those connected to this object.
// emitSaved and emitSaveError work the same way.
void HomePageChildWindows::emitSaving() {
    SignalService::instance().emitSignal(SignalType::Saving);
    emit childSaving();
}

void HomePageChildWindows::emitSaved() {
    SignalService::instance().emitSignal(SignalType::Saved);
    emit childSaved();
}

void HomePageChildWindows::emitSaveError(const QString &message) {
    SignalService::instance().emitSignal(SignalType::Error, message);
    // Also reaches the connection made in the constructor, which writes the message to the log.
    emit childSaveError(message);
}

QString HomePageChildWindows::currentNoteId() const {
    return m_page && m_page->state().currentNote() ? m_page->state().currentNote()->id() : QString();
}

// Asked anew by each method that handles tabs, so a changed setting counts from the next call on.
bool HomePageChildWindows::multiTab() const { return m_page && m_page->state().settings().enableMultiTab; }

} // namespace zd
