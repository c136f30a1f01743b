/*
 * Joins the tab model to the main window. Actions on the bar, its menus and the tab keys become
 * model calls or commands, and refresh rebuilds the bar's whole item list whenever the model, the
 * settings or the page report a change. In the other direction the model asks this view to flush
 * an editor, keep discarded text, put questions to the user or look for a note in child windows.
 * Hover previews run beside this: a delay timer, then an asynchronous load, with a path and a
 * serial number that throw away late results. Longer work runs in detached coroutines, so objects
 * may be gone when one resumes.
 */
#include "main/home/home_page_tabs.h"

#include "core/commands/command_keys.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "main/child_windows/editor_registry.h"
#include "main/home/home_page.h"
#include "main/home/home_page_child_windows.h"
#include "main/home/home_page_import.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_state.h"
#include "main/library/library_note_actions.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "services/saving/pane_save_road.h"
#include "services/windows/window_registry.h"
#include "ui/common/chrome_controls.h"
#include "ui/common/movable_dialog.h"
#include "ui/library/live_note_preview.h"
#include "ui/tabs/tab_preview_card.h"
#include "ui/common/fixed_confirm.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_commands.h"
#include "views/pane/rich_body.h"
#include "views/thumbnails/note_thumbnail_service.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace zd {

// The bar has to exist before the signals are connected, because refresh writes into it. The call
// of refresh at the end draws the tabs that are already open, since the signals only report later
// changes.
HomePageTabs::HomePageTabs(HomePage &page, QWidget *barParent)
    : QObject(&page), m_page(&page), m_previewTimer(new QTimer(this)) {
    m_bar = new TabBar(*this, barParent);
    // One hover gives at most one preview: the timer fires once and waits for the next
    // showTabPreview to start it again.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, &HomePageTabs::showPreviewNow);
    // Installed on the application, the filter sees key events before the focused widget does,
    // which a filter on the bar could not.
    if (qApp)
        qApp->installEventFilter(this);
    // The model is also remembered directly because model() goes through the page. This object is
    // the page's child, and when the page deletes its children its own destructor has already run,
    // so the destructor here cannot ask the page for the model.
    m_model = &model();
    m_model->setView(this);
    connect(&model(), &NoteTabs::changed, this, &HomePageTabs::refresh);
    connect(&page.state(), &HomePageState::settingsChanged, this, &HomePageTabs::refresh);
    // Renamed notes and changed papers show at the next rebuild of the page.
    connect(&page.state(), &HomePageState::rebuilt, this, &HomePageTabs::refresh);
    refresh();
}

// The preview and the menu are widgets with parents of their own, so they are removed here by
// hand. The model is told that it has no view any more; otherwise it would keep a pointer to a
// destroyed object.
HomePageTabs::~HomePageTabs() {
    dismissTabPreview();
    if (m_model)
        m_model->setView(nullptr);
    delete m_menu;
}

void HomePageTabs::hoverTab(int index) { showTabPreview(index); }

// Starts the delay for one tab and removes the preview of the tab before it at once. The file path
// is kept and not the index, because tabs can move or close before the timer fires. Raising the
// serial makes a load that is still running for an earlier hover worthless.
void HomePageTabs::showTabPreview(int index) {
    if (!m_page || index < 0 || index >= model().count())
        return;
    m_previewPath = model().tabs()[index]->file();
    ++m_previewSerial;
    m_previewTimer->stop();
    delete m_preview;
    m_previewTimer->start();
}

// Ends a preview in whichever phase it is: the stopped timer covers the waiting, the new serial
// and the empty path cover a running load, and the delete covers a widget already shown. It can
// also be called when there is no preview at all.
void HomePageTabs::dismissTabPreview() {
    m_previewPath.reset();
    ++m_previewSerial;
    m_previewTimer->stop();
    delete m_preview;
}

void HomePageTabs::showPreviewNow() {
    if (!m_page || !m_previewPath)
        return;
    // The path is looked up again because the tab may have moved or closed during the delay; a
    // closed one gives a negative index and no preview.
    const int index = model().indexOfFile(*m_previewPath);
    if (index < 0)
        return;
    const int serial = ++m_previewSerial;
    runDetachedTask(loadAndShowPreview(model().tabs()[index], *m_previewPath, serial), QStringLiteral("[Tabs] preview"));
}

// The note's live preview once its material is loaded; a note that cannot be previewed (a
// note password of its own, no readable document, a failed load) shows its title instead.
QCoro::Task<void> HomePageTabs::loadAndShowPreview(std::shared_ptr<NoteEntry> note, QString path, int serial) {
    // Taken before the first suspension, while this object surely exists. After the co_await only
    // this guarded pointer tells whether the members may still be touched. The note and the path
    // are parameters by value, so they stay valid in the coroutine even when the tab has closed.
    QPointer<HomePageTabs> self(this);
    std::shared_ptr<const LivePreviewBundle> bundle;
    try {
        QCoro::Task<std::optional<LivePreviewBundle>> load = NoteThumbnailService::instance().loadLivePreview(note);
        std::optional<LivePreviewBundle> loaded = co_await std::move(load);
        if (loaded)
            bundle = std::make_shared<const LivePreviewBundle>(std::move(*loaded));
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Tabs] preview of %1 did not load: %2").arg(note->id(), errorMessage(e)));
    }
    // A newer hover, a leave or a closed tab meanwhile: this result is not wanted any more.
    if (!self || !self->m_page || self->m_previewPath != path || self->m_previewSerial != serial)
        co_return;
    self->showPreview(*note, std::move(bundle));
}

// Replaces the shown preview by a live card, or by a plain title label when the bundle is null.
// The tab is searched once more by the note's file, and nothing appears if it is gone or not
// visible.
void HomePageTabs::showPreview(const NoteEntry &note, std::shared_ptr<const LivePreviewBundle> bundle) {
    delete m_preview;
    const int index = model().indexOfFile(note.file());
    TabWithPopout *tab = m_bar->tab(index);
    if (index < 0 || !tab || !tab->isVisible())
        return;
    // The preview becomes a child of the whole window and not of the bar, because a child widget
    // is clipped to its parent and would be cut off below the bar.
    QWidget *top = m_bar->window();
    // The middle of the tab, 6 pixels under its lower edge, taken through global coordinates into
    // those of the window.
    const QPoint anchor = top->mapFromGlobal(tab->mapToGlobal(QPoint(tab->width() / 2, tab->height() + 6)));
    QWidget *shown = nullptr;
    if (bundle) {
        LiveNotePreviewConfig config;
        config.note = model().tabs()[index];
        config.bundle = std::move(bundle);
        config.width = kPreviewWidth;
        config.scale = kPreviewScale;
        auto *preview = new LiveNotePreview(std::move(config));
        preview->setObjectName(QStringLiteral("tabPreviewLive"));
        auto *card = new TabPreviewCard(preview, top);
        // Centred under the tab, but at least 8 pixels from both window edges. With a card 300
        // wide in a window of 1000, an anchor at 100 gives -50 and is raised to 8, and one at 950
        // gives 800 and is lowered to 692. The inner std::max keeps the upper bound from dropping
        // below 8 in a narrow window, since std::clamp is undefined when its bounds are reversed.
        const int left = std::clamp(anchor.x() - TabPreviewCard::kWidth / 2, 8,
                                    std::max(8, top->width() - TabPreviewCard::kWidth - 8));
        // Both coordinates step back by the shadow margin, so the computed point lies that far
        // inside the widget's corner.
        card->move(left - TabPreviewCard::kShadowMargin, anchor.y() - TabPreviewCard::kShadowMargin);
        shown = card;
    } else {
        auto *label = new QLabel(note.title(), top);
        label->setObjectName(QStringLiteral("tabPreviewTitle"));
        // The label must not take the mouse, so moves and clicks over it go to the widgets
        // underneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = label->font();
        f.setPixelSize(12);
        label->setFont(f);
        // Text and background colours of the window change places, which makes the label stand out
        // in light and dark palettes alike.
        const QPalette palette = top->palette();
        label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 4px 8px; }")
                                 .arg(palette.color(QPalette::WindowText).name(), palette.color(QPalette::Window).name()));
        label->adjustSize();
        label->move(anchor.x() - label->width() / 2, anchor.y());
        shown = label;
    }
    shown->show();
    shown->raise();
    m_preview = shown;
}

// Escape removes a shown preview and still reaches whatever has the focus. Control+Tab and
// Control+Shift+Tab reach the tab commands before a focused editor takes them for its own
// (the other tab keys reach the window's command layer as they are).
bool HomePageTabs::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (m_preview && key->key() == Qt::Key_Escape)
        dismissTabPreview();
    // Qt usually reports Shift+Tab as Key_Backtab, so both keys are accepted. Combinations with
    // Alt are left alone.
    const bool tabKey = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                        (key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::AltModifier);
    // The application filter can see one key press several times, first for the native window
    // object and then for widgets. Only a widget of the page's own window counts here. While a
    // popup such as a menu is open, the key stays with it.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!tabKey || !widget || !m_page || widget->window() != m_page->window() || QApplication::activePopupWidget())
        return QObject::eventFilter(watched, event);
    // A dialog can live inside the same window and so pass the test above. The parents are walked
    // to find a dialog route, and inside one the key keeps its normal meaning of moving the focus.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<DialogRoute *>(w))
            return QObject::eventFilter(watched, event);
    // Going back is recognised in both forms: as Backtab, or as Tab with Shift still in the
    // modifiers.
    const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    // The command's result becomes the filter's result: true ends the key here, false lets it
    // travel on to the focused widget.
    return runCommandFromUser(back ? QStringLiteral("tab.previous") : QStringLiteral("tab.next"));
}

// The page is dereferenced without a test, so it must still exist when this is called.
NoteTabs &HomePageTabs::model() const { return m_page->state().tabs(); }

void HomePageTabs::refresh() {
    if (!m_page)
        return;
    NoteTabs &tabs = model();
    // The path is set while a preview waits, loads or is shown, so a tab that has closed ends its
    // preview in any of these phases.
    if (m_previewPath && tabs.indexOfFile(*m_previewPath) < 0)
        dismissTabPreview();
    // The phone layout has no room for tabs: its editor shows the current note alone.
    m_bar->setVisible(tabs.enabled() && !m_page->phoneLayout());
    const EditorPane *pane = m_page->editorPane();
    const QColor base = m_bar->palette().color(QPalette::Base);
    QList<TabBarItem> items;
    for (const std::shared_ptr<NoteEntry> &note : tabs.tabs()) {
        TabBarItem item;
        item.title = note->title();
        item.dirty = tabs.edited(note);
        // Only the editor pane knows a paper colour, and it holds one note. The tab of that note
        // takes the colour if it is valid; other tabs get the bar's base colour.
        const bool shown = pane && pane->entry() && pane->entry()->file() == note->file();
        item.paper = shown && pane->paperColor().isValid() ? pane->paperColor() : base;
        items.append(item);
    }
    m_bar->setTabs(items, tabs.activeIndex());
}

// ---- what the model asks of the window

QCoro::Task<void> HomePageTabs::flushEditorOf(std::shared_ptr<NoteEntry> note) {
    // Two steps in a fixed order: the mounted editor finishes its save chain, then the note
    // service writes the note. The other way round, an edit still in the chain could reach the
    // service after its flush. A note without a mounted editor goes straight to the second step.
    if (!m_page || !note)
        co_return;
    // A local copy of the guarded pointer, because this object itself may be gone after the first
    // wait and its members must not be read then.
    QPointer<HomePage> page = m_page;
    if (EditorPaneSaveRoad *road = m_page->editors().findMountedEditorState(note->id()))
        co_await road->flushSaveChainAsync();
    if (page)
        co_await NoteService::instance().flushPrimaryJson(note->id());
}

// Records the text that is about to be thrown away as a history snapshot. The text is taken from
// the mounted editor, so without one there is nothing to record. Failures are only logged: the
// caller gets no result and is not held back by them.
QCoro::Task<void> HomePageTabs::snapshotBeforeDiscard(std::shared_ptr<NoteEntry> note) {
    if (!m_page || !note)
        co_return;
    EditorPaneSaveRoad *road = m_page->editors().findMountedEditorState(note->id());
    if (!road) {
        qWarning().noquote() << QStringLiteral("[Tabs] no editor of %1 to keep the discarded text from").arg(note->id());
        co_return;
    }
    try {
        QCoro::Task<HistorySnapshotResult> recording = road->recordHistorySnapshot(QStringLiteral("discard"), true);
        if (!(co_await std::move(recording)).saved())
            qWarning().noquote() << QStringLiteral("[Tabs] the discarded text of %1 went into no snapshot").arg(note->id());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tabs] snapshot of the discarded text failed: ") + errorMessage(e);
    }
}

// Asks whether to save, discard or cancel. Each button sends its answer as an integer through the
// dialog route, and it is turned back into the enum at the end. A missing page counts as cancel,
// the answer that gives up no edits.
QCoro::Task<UnsavedTabAnswer> HomePageTabs::askUnsavedChanges(std::shared_ptr<NoteEntry> note) {
    if (!m_page)
        co_return UnsavedTabAnswer::cancel;
    const QString title = note ? note->title() : QString();
    // The title is captured by value, so the builder does not depend on the note while the dialog
    // is being made.
    const DialogBuilder builder = [title](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("unsavedTabDialog"));
        box->setAutoFillBackground(true);
        box->setBackgroundRole(QPalette::Window);
        box->setMaximumWidth(400);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(20, 18, 20, 16);
        column->setSpacing(12);
        auto *heading = new QLabel(S::current().tabs_unsaved_changes_title(), box);
        QFont f = heading->font();
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        heading->setFont(f);
        column->addWidget(heading);
        auto *text = new QLabel(S::current().tabs_save_changes_to(title), box);
        text->setWordWrap(true);
        column->addWidget(text);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        const auto button = [box, row](const QString &label, const QString &name, UnsavedTabAnswer answer) {
            auto *b = new QPushButton(label, box);
            b->setObjectName(name);
            // The box is the context object of the connection, so the handler goes away together
            // with the dialog.
            QObject::connect(b, &QPushButton::clicked, box, [box, answer] { DialogRoute::pop(box, QVariant(int(answer))); });
            row->addWidget(b);
            return b;
        };
        button(S::current().tabs_discard(), QStringLiteral("unsavedTabDiscard"), UnsavedTabAnswer::discard);
        // The stretch separates Discard from Cancel and Save, which makes it harder to hit by
        // mistake.
        row->addStretch(1);
        button(S::current().tabs_cancel(), QStringLiteral("unsavedTabCancel"), UnsavedTabAnswer::cancel);
        // Save is the default button, so Enter keeps the edits.
        button(S::current().tabs_save(), QStringLiteral("unsavedTabSave"), UnsavedTabAnswer::save)->setDefault(true);
        column->addLayout(row);
        return box;
    };
    FixedDialogOptions options;
    options.barrierDismissible = true;
    const std::optional<QVariant> answer = co_await showFixedDialog(m_page, builder, options);
    // Escape or a click beside the dialog keeps the tab open.
    if (!answer)
        co_return UnsavedTabAnswer::cancel;
    // The cast relies on the three buttons above being the only source of a value; a new button
    // must send an UnsavedTabAnswer too.
    co_return static_cast<UnsavedTabAnswer>(answer->toInt());
}

// False means that the other tabs stay, and it is also the answer when the page no longer exists.
QCoro::Task<bool> HomePageTabs::askCloseOthers(int unsaved) {
    if (!m_page)
        co_return false;
    FixedConfirmTexts texts;
    texts.title = S::current().tabs_close_other_tabs_title();
    texts.text = S::current().tabs_unsaved_other_tabs(unsaved);
    texts.no = S::current().tabs_cancel();
    texts.yes = S::current().tabs_continue();
    texts.objectName = QStringLiteral("closeOtherTabsDialog");
    co_return co_await askFixedConfirm(m_page, texts);
}

// False tells the model that no child window took the focus, which includes the case that there
// are no child windows to ask.
QCoro::Task<bool> HomePageTabs::focusChildWindowHolding(std::shared_ptr<NoteEntry> note) {
    if (!m_page || !m_page->childWindows())
        co_return false;
    co_return co_await m_page->childWindows()->focusIfOpenInChildWindow(std::move(note));
}

void HomePageTabs::registerInMainWindow(const QString &noteId) {
    if (!m_page || !m_page->childWindows())
        return;
    // A note a child window holds keeps that window's entry (the main window shows it too,
    // for a moment, when a flow made it current here): merging windows back and the
    // child's own reload offer rely on it.
    runDetachedTask(
        [](QString id) -> QCoro::Task<void> {
            // The id is a parameter and not a capture. Captures live in the lambda object, which
            // is destroyed at the end of the statement, while parameters are copied into the
            // coroutine and survive its suspensions.
            const std::optional<qint64> holder = co_await WindowRegistry::instance().findNoteWindow(id);
            // Window 0 is the main window. An entry that is missing or already 0 goes on to be
            // written as 0; any other number belongs to a child window and is left as it is.
            if (holder && *holder != 0)
                co_return;
            co_await WindowRegistry::instance().registerNote(id, 0);
        }(noteId),
        QStringLiteral("[Tabs] registering ") + noteId);
}

void HomePageTabs::unregisterWindowEntry(const QString &noteId) {
    if (!m_page || !m_page->childWindows())
        return;
    // Passes the same 0 that registerInMainWindow writes, so the request is aimed at the main
    // window's entry and not at one of a child window.
    runDetachedTask(WindowRegistry::instance().unregisterNoteIfWindow(noteId, 0),
                    QStringLiteral("[Tabs] unregistering ") + noteId);
}

void HomePageTabs::endPresentation(const QString &noteId) {
    if (m_page && m_page->childWindows())
        m_page->childWindows()->decks().endDeckPresentation(noteId);
}

void HomePageTabs::showTabClosed() {
    SnackBarDescription snack;
    snack.content = S::current().tabs_tab_closed();
    snack.durationMs = 800;
    AppToast::instance().showLegacySnackBar(snack, 800);
}

// ---- what the bar asks

void HomePageTabs::activateTab(int index) {
    // A click ends the hover: a preview that waits, loads or is shown is dropped before the switch
    // begins.
    dismissTabPreview();
    runDetachedTask(model().switchToTab(index), QStringLiteral("[Tabs] activating a tab"));
}

void HomePageTabs::closeTab(int index) {
    dismissTabPreview();
    runDetachedTask(model().closeTab(index), QStringLiteral("[Tabs] closing a tab"));
}

void HomePageTabs::dropTab(int from, int onto) { model().reorderTabs(from, onto); }

void HomePageTabs::tearOutTab(int index) {
    if (m_page && m_page->childWindows())
        runDetachedTask(m_page->childWindows()->windows().popoutTab(index), QStringLiteral("[Tabs] tab into its own window"));
}

void HomePageTabs::newNote() {
    if (m_page)
        m_page->state().noteCreation().runNewNoteFlow();
}

// Opened under the new-note button, its corner at the button's bottom-left corner; where
// the press happened does not matter. Nothing opens while the button is out of sight.
void HomePageTabs::showNewNoteMenu(QPoint) {
    QWidget *button = m_bar->newTabButton();
    if (!m_page || !button || !button->isVisible())
        return;
    QMenu *menu = newMenu(QStringLiteral("newNoteMenu"));
    const QColor ink = menu->palette().color(QPalette::WindowText);
    QAction *note = menu->addAction(glyphIcon(0xE873, 18, ink), S::current().tabs_new_note());
    note->setObjectName(QStringLiteral("newNoteMenuNote"));
    connect(note, &QAction::triggered, this, &HomePageTabs::newNote);
    QAction *board = menu->addAction(glyphIcon(0xE871, 18, ink), S::current().tabs_new_whiteboard_note());
    board->setObjectName(QStringLiteral("newNoteMenuCanvas"));
    connect(board, &QAction::triggered, this, &HomePageTabs::newWhiteboardNote);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 0 16px 0 8px; }"));
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Creates an ordinary note and then inserts a canvas into it once its editor is ready. If making
// the note fails, a toast shows the reason. If the editor does not get ready in time, the note
// simply stays without a canvas.
void HomePageTabs::newWhiteboardNote() {
    if (!m_page)
        return;
    // The guarded pointer is handed over as a parameter, for the same reason as the id in
    // registerInMainWindow: a capture would not outlive this statement.
    runDetachedTask([](QPointer<HomePageTabs> self) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> made = self->m_page->state().noteCreation().newNoteFlow();
            co_await std::move(made);
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            qWarning().noquote() << QStringLiteral("[Tabs] new whiteboard note failed: ") + message;
            if (self && self->m_page)
                self->m_page->state().showToast(message);
            co_return;
        }
        // The editor of the new note shows a frame or more later.
        for (int attempt = 0; attempt <= 30; ++attempt) {
            // The loop runs for attempts 0 to 30, which is 31 waits of 16 ms or about half a
            // second in all. It gives up early when the page is gone or hidden.
            co_await QCoro::sleepFor(std::chrono::milliseconds(16));
            if (!self || !self->m_page || !self->m_page->isVisible())
                co_return;
            // The pane is fetched anew on each attempt, because opening the new note can put
            // another one in its place.
            EditorPane *pane = self->m_page->editorPane();
            if (!pane || !pane->isVisible() || !pane->loaded())
                continue;
            // One more frame for the loaded pane. After it the page must still have the same pane:
            // the pointer is a plain one, and a pane replaced during the wait must not be used.
            co_await QCoro::sleepFor(std::chrono::milliseconds(16));
            if (!self || !self->m_page || !self->m_page->isVisible() || self->m_page->editorPane() != pane)
                co_return;
            runHandlerFromUser(QStringLiteral("editor.insertCanvas"), [pane] { pane->commands().insertCanvas(); });
            co_return;
        }
    }(QPointer<HomePageTabs>(this)), QStringLiteral("[Tabs] new whiteboard note"));
}

// Only one menu of the bar exists at a time, so the one before is deleted first. The new menu
// belongs to the bar but deletes itself on closing, so callers must not hold on to it after that.
QMenu *HomePageTabs::newMenu(const QString &objectName) {
    delete m_menu;
    auto *menu = new QMenu(m_bar);
    menu->setObjectName(objectName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    return menu;
}

// Builds the context menu of one tab. An index out of range opens nothing.
void HomePageTabs::showTabMenu(int index, QPoint globalPos) {
    if (!m_page || index < 0 || index >= model().count())
        return;
    QMenu *menu = newMenu(QStringLiteral("noteTabMenu"));
    QPointer<HomePageTabs> self(this);
    // A copy of the shared pointer, not a reference into the list, which changes when tabs move or
    // close. The rows find the tab again through the helper below, which gives -1 once the tab is
    // closed, and the row then does nothing.
    const std::shared_ptr<NoteEntry> note = model().tabs()[index];
    // Each row acts on the tab the menu was opened for, wherever it moved meanwhile.
    const auto at = [self, note]() { return self ? self->model().indexOf(note) : -1; };
    QAction *popout = menu->addAction(S::current().tabs_open_in_new_window());
    popout->setObjectName(QStringLiteral("tabMenuOpenInNewWindow"));
    connect(popout, &QAction::triggered, this, [this, at] {
        if (const int i = at(); i >= 0)
            tearOutTab(i);
    });
    menu->addSeparator();
    QAction *duplicate = menu->addAction(S::current().tabs_duplicate_note());
    duplicate->setObjectName(QStringLiteral("tabMenuDuplicate"));
    connect(duplicate, &QAction::triggered, this, [this, note, at] {
        // Everything is tested when the row is clicked and not when the menu opens, since the tab,
        // the page or the callback may have changed in between.
        if (at() < 0 || !m_page || !m_page->noteActions() || !m_page->noteActions()->callbacks().onDuplicate)
            return;
        runDetachedTask(m_page->noteActions()->callbacks().onDuplicate(note), QStringLiteral("[Tabs] duplicating a note"));
    });
    menu->addSeparator();
    QAction *close = menu->addAction(S::current().tabs_close_tab());
    close->setObjectName(QStringLiteral("tabMenuClose"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Some platform styles hide shortcuts in context menus, so showing this one is asked for
    // explicitly.
    close->setShortcutVisibleInContextMenu(true);
    connect(close, &QAction::triggered, this, [this, at] {
        if (const int i = at(); i >= 0)
            runDetachedTask(model().closeTab(i), QStringLiteral("[Tabs] closing a tab"));
    });
    QAction *others = menu->addAction(S::current().tabs_close_other_tabs());
    others->setObjectName(QStringLiteral("tabMenuCloseOthers"));
    connect(others, &QAction::triggered, this, [this, at] {
        if (const int i = at(); i >= 0)
            runDetachedTask(model().closeOtherTabs(i), QStringLiteral("[Tabs] closing the other tabs"));
    });
    // Left out for the last tab. With 3 tabs, index 1 passes because 1 < 2, and index 2 does not.
    if (index < model().count() - 1) {
        QAction *right = menu->addAction(S::current().tabs_close_tabs_to_the_right());
        right->setObjectName(QStringLiteral("tabMenuCloseRight"));
        connect(right, &QAction::triggered, this, [this, at] {
            if (const int i = at(); i >= 0)
                runDetachedTask(model().closeTabsToRight(i), QStringLiteral("[Tabs] closing the tabs to the right"));
        });
    }
    if (model().enabled() && m_page->childWindows()) {
        menu->addSeparator();
        QAction *merge = menu->addAction(S::current().tabs_merge_all_windows_here());
        merge->setObjectName(QStringLiteral("tabMenuMerge"));
        connect(merge, &QAction::triggered, this, [this] {
            if (m_page && m_page->childWindows())
                runDetachedTask(m_page->childWindows()->windows().mergeAllWindows(), QStringLiteral("[Tabs] merging windows"));
        });
    }
    // Kept 8 pixels inside the window (240 × 220 reserved for the menu).
    QWidget *top = m_bar->window();
    // QRect::right() is left + width - 1. For a window at 0 that is 1000 wide it gives 999, so a
    // press at x = 900 reaches 1140, which is more than 991, and the menu moves to 999 - 240 - 8 =
    // 751. The height works the same way with 220.
    const QRect window(top->mapToGlobal(QPoint(0, 0)), top->size());
    QPoint place = globalPos;
    if (place.x() + 240 > window.right() - 8)
        place.setX(window.right() - 240 - 8);
    if (place.y() + 220 > window.bottom() - 8)
        place.setY(window.bottom() - 220 - 8);
    menu->setMinimumWidth(240);
    menu->popup(place);
}

// Built anew at each opening, so the rows show the state of that moment. Without an open vault the
// new-note row is missing; without a current note the note rows stay visible but disabled.
void HomePageTabs::showMoreMenu(QWidget *anchor) {
    if (!m_page)
        return;
    QMenu *menu = newMenu(QStringLiteral("tabBarMoreMenu"));
    const bool vault = m_page->state().vaultFolder().has_value();
    const bool note = m_page->state().currentNote() != nullptr;
    // The id has two uses: with the prefix it names the action, as in more_print, and on a click
    // it goes to handleMoreMenu. A new row therefore needs a branch there as well, or clicking it
    // does nothing.
    const auto row = [this, menu](const QString &id, const QString &label, bool enabled) {
        QAction *a = menu->addAction(label);
        a->setObjectName(QStringLiteral("more_") + id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { handleMoreMenu(id); });
        return a;
    };
    if (vault) {
        row(QStringLiteral("new_note"), S::current().tabs_new_note(), true);
        menu->addSeparator();
    }
    row(QStringLiteral("print"), S::current().tabs_print_note(), note);
    row(QStringLiteral("export"), S::current().tabs_export(), note);
    row(QStringLiteral("send_to_device"), S::current().tabs_send_to_device(), note);
    row(QStringLiteral("copy_markdown"), S::current().tabs_copy_as_markdown(), note);
    menu->addSeparator();
    row(QStringLiteral("duplicate"), S::current().tabs_duplicate_note(), note);
    // Offered only where the history viewer is.
    if (m_page->noteActions() && m_page->noteActions()->callbacks().onHistory)
        row(QStringLiteral("history"), S::current().tabs_note_history(), note);
    row(QStringLiteral("trash"), S::current().tabs_move_to_trash(), note);
    menu->addSeparator();
    // The number of open tabs follows the label.
    row(QStringLiteral("opened_tabs"), S::current().tabs_opened_notes() + QStringLiteral("\t") + QString::number(model().count()),
        model().count() > 0);
    row(QStringLiteral("import"), S::current().tabs_import_documents(), true);
    menu->setMinimumWidth(210);
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height() + 4));
    // The menu's right edge lines up with the button's. With that edge at 1000, a size hint of 260
    // gives x = 740. A hint of 180 is below the minimum width, so 210 counts and x is 790.
    menu->popup(QPoint(below.x() - std::max(210, menu->sizeHint().width()), below.y()));
}

// Carries out the row with the given id on the note that is current now, not on the one from when
// the menu opened. An id without a branch is ignored.
void HomePageTabs::handleMoreMenu(const QString &id) {
    if (!m_page)
        return;
    HomePage *page = m_page;
    const std::shared_ptr<NoteEntry> note = page->state().currentNote();
    LibraryNoteActions *actions = page->noteActions();
    // The pointer to member picks which callback to run. With no current note, no note actions or
    // an unset callback nothing is started, so the branches below need no tests of their own.
    const auto onNote = [&](NoteMenuCallbacks::NoteAction NoteMenuCallbacks::*action, const QString &what) {
        if (note && actions && actions->callbacks().*action)
            runDetachedTask((actions->callbacks().*action)(note), QStringLiteral("[Tabs] ") + what);
    };
    if (id == QLatin1String("new_note")) {
        newNote();
    } else if (id == QLatin1String("print") || id == QLatin1String("export")) {
        // Printing has no flow of its own here; both rows start the export callback.
        onNote(&NoteMenuCallbacks::onExport, QStringLiteral("export"));
    } else if (id == QLatin1String("send_to_device")) {
        onNote(&NoteMenuCallbacks::onSendToDevice, QStringLiteral("send to device"));
    } else if (id == QLatin1String("copy_markdown")) {
        EditorPane *pane = page->editorPane();
        // Without a pane or a body the text stays empty, and the test below then returns before
        // the clipboard is touched.
        const QString text = pane && pane->body() ? pane->body()->exportMarkdown() : QString();
        // An empty note still holds the zero-width place holder of its empty block.
        if (QString(text).remove(QChar(0x200B)).trimmed().isEmpty())
            return;
        // The place holders were removed only from a copy made for the test; the clipboard gets
        // the exported text as it is.
        QApplication::clipboard()->setText(text);
        page->state().armClipClearTimer();
        SnackBarDescription snack;
        snack.content = S::current().tabs_markdown_copied();
        snack.durationMs = 2000;
        AppToast::instance().showLegacySnackBar(snack, 2000);
    } else if (id == QLatin1String("duplicate")) {
        onNote(&NoteMenuCallbacks::onDuplicate, QStringLiteral("duplicate"));
    } else if (id == QLatin1String("history")) {
        onNote(&NoteMenuCallbacks::onHistory, QStringLiteral("history"));
    } else if (id == QLatin1String("trash")) {
        onNote(&NoteMenuCallbacks::onDelete, QStringLiteral("trash"));
    } else if (id == QLatin1String("opened_tabs")) {
        showOpenedTabsList();
    } else if (id == QLatin1String("import")) {
        runDetachedTask(page->imports().importDocumentsFlow(), QStringLiteral("[Tabs] import documents"));
    }
}

void HomePageTabs::showOpenedTabsList() {
    if (!m_page || model().count() == 0)
        return;
    // Titles and edit marks are copied, because the dialog is built from them later and must not
    // reach into the model's list.
    QList<std::pair<QString, bool>> rows;
    for (const std::shared_ptr<NoteEntry> &note : model().tabs())
        rows.append({note->title(), model().edited(note)});
    const int active = model().activeIndex();
    const DialogBuilder builder = [rows, active](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("openedNotesDialog"));
        box->setAutoFillBackground(true);
        box->setBackgroundRole(QPalette::Window);
        box->setMaximumSize(360, 480);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(16, 14, 16, 14);
        auto *heading = new QLabel(S::current().tabs_opened_notes(), box);
        QFont hf = heading->font();
        hf.setPixelSize(16);
        hf.setWeight(QFont::DemiBold);
        heading->setFont(hf);
        column->addWidget(heading);
        auto *scroll = new QScrollArea(box);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Created without a parent: setWidget below hands it to the scroll area, which then owns
        // it.
        auto *list = new QWidget;
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(2);
        for (int i = 0; i < rows.size(); ++i) {
            const QString title = rows[i].first.isEmpty() ? S::current().tabs_untitled() : rows[i].first;
            auto *b = new QPushButton(box);
            b->setObjectName(QStringLiteral("openedNote%1").arg(i));
            b->setFlat(true);
            // The active tab is marked and bold; a dot follows a tab with edits.
            b->setText((i == active ? QStringLiteral("› ") : QStringLiteral("   ")) + title +
                       (rows[i].second ? QStringLiteral("  •") : QString()));
            QFont f = b->font();
            f.setBold(i == active);
            b->setFont(f);
            b->setStyleSheet(QStringLiteral("text-align: left;"));
            // The row number doubles as the tab index and is what the dialog returns to the code
            // below.
            QObject::connect(b, &QPushButton::clicked, box, [box, i] { DialogRoute::pop(box, QVariant(i)); });
            listLayout->addWidget(b);
        }
        // Takes up the spare height, so a short list stays at the top instead of spreading out.
        listLayout->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        return box;
    };
    QPointer<HomePageTabs> self(this);
    // Both the guarded pointer and the builder are parameters, so their copies live in the
    // coroutine for as long as the dialog is open.
    runDetachedTask([](QPointer<HomePageTabs> self, DialogBuilder builder) -> QCoro::Task<void> {
        FixedDialogOptions options;
        options.barrierDismissible = true;
        const std::optional<QVariant> picked = co_await showFixedDialog(self->m_page, builder, options);
        // Closing the dialog without a choice gives no value, and the active tab stays as it was.
        if (self && picked)
            co_await self->model().switchToTab(picked->toInt());
    }(self, builder), QStringLiteral("[Tabs] opened notes"));
}

} // namespace zd
