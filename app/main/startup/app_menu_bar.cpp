/*
 * Builds the window's menus, keeps their items in step with the command registry and the covering
 * watcher, and decides when the bar is seen. rebuild() creates the items and fills m_commands and
 * m_edits, which refreshItems() and the two lookups read. A chosen command goes through
 * runCommand() to the registry, an edit item through performEdit() to the focused widget. An
 * application-wide event filter tracks Alt in m_altHeld; updateShown() weighs it with
 * m_alwaysShown and open menus. Calls to updateShown() made from events are queued on a zero
 * timer, because the state it reads settles after the event.
 */
#include "main/startup/app_menu_bar.h"

#include "core/commands/command_keys.h"
#include "core/commands/command_labels.h"
#include "core/commands/command_registry.h"
#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "main/startup/main_window_setup.h"
#include "ui/common/covering_route_watcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace zd {

namespace {

// Gives both the key shown beside an edit item and the key performEdit() sends to the editor, so
// the two cannot differ.
QKeySequence::StandardKey standardKeyOf(MenuEditAction action) {
    switch (action) {
    case MenuEditAction::undo:
        return QKeySequence::Undo;
    case MenuEditAction::redo:
        return QKeySequence::Redo;
    case MenuEditAction::cut:
        return QKeySequence::Cut;
    case MenuEditAction::copy:
        return QKeySequence::Copy;
    case MenuEditAction::paste:
        return QKeySequence::Paste;
    case MenuEditAction::selectAll:
        return QKeySequence::SelectAll;
    }
    // Reached only by a value outside the enum. UnknownKey has no bindings, so performEdit() then
    // sends no key.
    return QKeySequence::UnknownKey;
}

// performEdit() invokes these by name, so each must match a slot that QLineEdit, QTextEdit and
// QPlainTextEdit all have. They also end the items' object names, as in "menu:edit.copy".
const char *slotOf(MenuEditAction action) {
    switch (action) {
    case MenuEditAction::undo:
        return "undo";
    case MenuEditAction::redo:
        return "redo";
    case MenuEditAction::cut:
        return "cut";
    case MenuEditAction::copy:
        return "copy";
    case MenuEditAction::paste:
        return "paste";
    case MenuEditAction::selectAll:
        return "selectAll";
    }
    return "";
}

bool isTextField(const QWidget *w) {
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w);
}

// The item shows its key without owning it: a key press is the key layer's alone.
void showKeyOnly(QAction *action, const QKeySequence &keys) {
    action->setShortcut(keys);
    // With the default window context the action would fire on its key anywhere in the active
    // window. This context asks for focus on the widget that holds the action.
    action->setShortcutContext(Qt::WidgetShortcut);
}

} // namespace

// Must be kept in step by hand with the addCommand() calls in rebuild(): the same eight ids in the
// same order.
const QStringList &AppMenuBar::commandIds() {
    static const QStringList ids{
        QStringLiteral("app.settings"),   QStringLiteral("file.newNote"),   QStringLiteral("file.save"),
        QStringLiteral("file.export"),    QStringLiteral("file.print"),     QStringLiteral("help.userGuide"),
        QStringLiteral("help.openExampleLibrary"), QStringLiteral("help.about"),
    };
    return ids;
}

AppMenuBar::AppMenuBar(QWidget *window, QWidget *parent) : QMenuBar(parent), m_window(window) {
    setObjectName(QStringLiteral("appMenuBar"));
    // Hidden on purpose until it is to show: a bar that joins a shown window's layout
    // would be shown by it otherwise.
    hide();
    // The filter sits on the application because Alt goes to whichever widget has the focus, not
    // to the bar.
    qApp->installEventFilter(this);
    connect(&coveringRouteWatcher(), &CoveringRouteWatcher::coveredChanged, this, &AppMenuBar::refreshItems);
    // Without a current localization there are no texts for the menus, so the bar stays empty
    // until rebuild() is called.
    if (S::hasCurrent())
        rebuild();
    updateShown();
}

AppMenuBar::~AppMenuBar() { qApp->removeEventFilter(this); }

// An id the registry does not know still gets an item, labelled with the bare id and without a
// key. The item is recorded in m_commands so that refreshItems() can hide or grey it.
QAction *AppMenuBar::addCommand(QMenu *menu, const QString &id) {
    const std::optional<CommandDef> def = CommandRegistry::instance().command(id);
    auto *action = menu->addAction(def ? commandLabelOrKey(def->labelKey) : id);
    action->setObjectName(QStringLiteral("menu:") + id);
    // Under Qt's default role, macOS may move an item to the application menu because of its text;
    // NoRole keeps it in the menu it was added to.
    action->setMenuRole(QAction::NoRole);
    if (def)
        if (const std::optional<KeyCombination> keys = def->platformShortcut())
            showKeyOnly(action, keySequenceOf(*keys));
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    m_commands.append({id, action});
    return action;
}

void AppMenuBar::rebuild() {
    clear();
    // The old items go with the old menus, so both lists start empty; otherwise lookups would find
    // the earlier items first.
    m_commands.clear();
    m_edits.clear();
    const auto &s = S::current();
    const auto watch = [this](QMenu *menu) {
        connect(menu, &QMenu::aboutToShow, this, &AppMenuBar::refreshItems);
        // aboutToHide comes while the menu is still visible, and updateShown() would count it as
        // open. The zero timer lets it close first.
        connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &AppMenuBar::updateShown); });
    };

    QMenu *app = addMenu(kMainWindowTitle);
    app->setObjectName(QStringLiteral("menuApp"));
    watch(app);
    addCommand(app, QStringLiteral("app.settings"));
    app->addSeparator();
    QAction *quit = app->addAction(s.menu_bar_quit());
    quit->setObjectName(QStringLiteral("menu:quit"));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        // Closing the window, rather than exiting the application, lets its close handling run.
        // m_window is a QPointer and reads as null once the window is gone.
        if (m_window)
            m_window->window()->close();
    });

    QMenu *file = addMenu(s.menu_bar_file());
    file->setObjectName(QStringLiteral("menuFile"));
    watch(file);
    addCommand(file, QStringLiteral("file.newNote"));
    addCommand(file, QStringLiteral("file.save"));
    file->addSeparator();
    addCommand(file, QStringLiteral("file.export"));
    addCommand(file, QStringLiteral("file.print"));

    QMenu *edit = addMenu(s.menu_bar_edit());
    edit->setObjectName(QStringLiteral("menuEdit"));
    watch(edit);
    const struct {
        MenuEditAction action;
        QString label;
        bool groupStart;
    } edits[] = {
        {MenuEditAction::undo, s.menu_bar_undo(), false},   {MenuEditAction::redo, s.menu_bar_redo(), false},
        {MenuEditAction::cut, s.menu_bar_cut(), true},      {MenuEditAction::copy, s.menu_bar_copy(), false},
        {MenuEditAction::paste, s.menu_bar_paste(), false}, {MenuEditAction::selectAll, s.menu_bar_select_all(), false},
    };
    for (const auto &e : edits) {
        // The separator goes before the item that starts a group: undo, redo, separator, cut,
        // copy, paste, select all.
        if (e.groupStart)
            edit->addSeparator();
        QAction *action = edit->addAction(e.label);
        action->setObjectName(QStringLiteral("menu:edit.") + QLatin1String(slotOf(e.action)));
        action->setMenuRole(QAction::NoRole);
        showKeyOnly(action, QKeySequence(standardKeyOf(e.action)));
        // Copied by value because the handler outlives the local table.
        const MenuEditAction which = e.action;
        connect(action, &QAction::triggered, this, [this, which] { (void)performEdit(which); });
        m_edits.append({e.action, action});
    }

    QMenu *view = addMenu(s.menu_bar_view());
    view->setObjectName(QStringLiteral("menuView"));
    watch(view);
    QAction *fullScreen = view->addAction(s.menu_bar_full_screen());
    fullScreen->setObjectName(QStringLiteral("menu:fullScreen"));
    connect(fullScreen, &QAction::triggered, this, [this] {
        if (!m_window)
            return;
        QWidget *top = m_window->window();
        // Flips the full-screen bit alone, so other states survive: a maximized window (2) becomes
        // 2 ^ 4 = 6, and the next choice gives 6 ^ 4 = 2, maximized again.
        top->setWindowState(top->windowState() ^ Qt::WindowFullScreen);
    });

    QMenu *windowMenu = addMenu(s.menu_bar_window());
    windowMenu->setObjectName(QStringLiteral("menuWindow"));
    watch(windowMenu);
    QAction *minimize = windowMenu->addAction(s.menu_bar_minimize());
    minimize->setObjectName(QStringLiteral("menu:minimize"));
    connect(minimize, &QAction::triggered, this, [this] {
        if (m_window)
            m_window->window()->showMinimized();
    });
    QAction *zoom = windowMenu->addAction(s.menu_bar_zoom());
    zoom->setObjectName(QStringLiteral("menu:zoom"));
    connect(zoom, &QAction::triggered, this, [this] {
        if (!m_window)
            return;
        QWidget *top = m_window->window();
        top->setWindowState(top->windowState() ^ Qt::WindowMaximized);
    });

    QMenu *help = addMenu(s.menu_bar_help());
    help->setObjectName(QStringLiteral("menuHelp"));
    watch(help);
    addCommand(help, QStringLiteral("help.userGuide"));
    addCommand(help, QStringLiteral("help.openExampleLibrary"));
    help->addSeparator();
    addCommand(help, QStringLiteral("help.about"));

    // Comes last because it needs all the menus and m_commands in place to decide which items and
    // menus show.
    refreshItems();
}

// Visibility follows whether a command has a handler, the enabled state whether the page is
// covered. Edit, view and window items are not in m_commands, so neither changes for them.
void AppMenuBar::refreshItems() {
    const bool covered = coveringRouteWatcher().covered();
    for (const auto &[id, action] : std::as_const(m_commands)) {
        action->setVisible(CommandRegistry::instance().hasHandler(id));
        action->setEnabled(!covered);
    }
    // A menu whose every item is hidden is left out (Help while neither guide is there).
    for (QAction *menuAction : actions()) {
        QMenu *menu = menuAction->menu();
        if (!menu)
            continue;
        bool any = false;
        // Separators do not count, or a menu with nothing but separators left would still show.
        for (QAction *item : menu->actions())
            any = any || (!item->isSeparator() && item->isVisible());
        menuAction->setVisible(any);
    }
}

// Returns null for an id the bar does not hold. Ask again after rebuild(), which replaces the
// items.
QAction *AppMenuBar::commandAction(const QString &id) const {
    for (const auto &[known, action] : m_commands)
        if (known == id)
            return action;
    return nullptr;
}

QAction *AppMenuBar::editAction(MenuEditAction which) const {
    for (const auto &[known, action] : m_edits)
        if (known == which)
            return action;
    return nullptr;
}

void AppMenuBar::runCommand(const QString &id) {
    // The covered value counts at the moment the item is chosen.
    if (coveringRouteWatcher().covered())
        return;
    if (!runCommandFromUser(id))
        DiagnosticLog::instance().record(QStringLiteral("[menu bar] %1 ran nothing").arg(id));
}

// Text fields get the slot called directly; the open note's editor gets a simulated key press and
// release.
bool AppMenuBar::performEdit(MenuEditAction action) {
    QWidget *top = m_window ? m_window->window() : nullptr;
    // A dialog is a window of its own, so while one is active the action does not reach the note
    // behind it.
    if (!top || QApplication::activeWindow() != top)
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != top)
        return false;
    if (isTextField(focus))
        return QMetaObject::invokeMethod(focus, slotOf(action));
    QWidget *editor = m_activeEditor ? m_activeEditor() : nullptr;
    // The focus must be the editor or lie inside it, so keys are not sent to an unrelated widget
    // such as a list.
    if (!editor || (editor != focus && !editor->isAncestorOf(focus)))
        return false;
    // The editor takes the action as the keyboard gives it.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(standardKeyOf(action));
    if (bindings.isEmpty())
        return false;
    // Takes the first chord of the platform's first binding; where that is Ctrl+C for copy, the
    // editor gets Key_C with the Ctrl modifier.
    const QKeyCombination keys = bindings.first()[0];
    QKeyEvent press(QEvent::KeyPress, keys.key(), keys.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, keys.key(), keys.keyboardModifiers());
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
    // True means the keys were delivered, not that the editor changed anything.
    return true;
}

void AppMenuBar::setAlwaysShown(bool always) {
    if (always == m_alwaysShown)
        return;
    m_alwaysShown = always;
    updateShown();
}

void AppMenuBar::updateShown() {
    // An active action means the bar is being navigated by keyboard or has a menu open; hiding it
    // then would cut the user off.
    bool open = activeAction() != nullptr;
    for (QAction *menuAction : actions())
        if (QMenu *menu = menuAction->menu(); menu && menu->isVisible())
            open = true;
    const bool shown = m_alwaysShown || m_altHeld || open;
    // True only when a change is due: hidden but wanted, or not hidden and not wanted. isHidden()
    // reads the bar's own flag, so this also works before the window is shown.
    if (isHidden() == shown) {
        // What the page offers may have changed since the bar was last seen.
        if (shown)
            refreshItems();
        setVisible(shown);
    }
}

bool AppMenuBar::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    // The bar's own keyboard navigation ended (Escape, the focus went elsewhere): it hides
    // again unless it is always shown.
    if (watched == this && !m_alwaysShown && (type == QEvent::KeyPress || type == QEvent::FocusOut))
        QTimer::singleShot(0, this, &AppMenuBar::updateShown);
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // Auto-repeat is skipped because a held key could otherwise look like repeated presses and
        // releases.
        if (key->key() == Qt::Key_Alt && widget && m_window && widget->window() == m_window->window() &&
            !key->isAutoRepeat()) {
            const bool held = type == QEvent::KeyPress;
            // One key press can pass here several times as it travels from the focused widget to
            // its parents; only the first changes the flag.
            if (held != m_altHeld) {
                m_altHeld = held;
                // After the bar's own handling of the release (it may open keyboard navigation).
                QTimer::singleShot(0, this, &AppMenuBar::updateShown);
            }
        }
    } else if (type == QEvent::WindowActivate && m_window && watched == m_window->window()) {
        // A global menu is drawn by the desktop: its items are brought up to date here.
        refreshItems();
    } else if (type == QEvent::WindowDeactivate && m_window && watched == m_window->window() && m_altHeld) {
        // After switching away, as with Alt+Tab, the release goes to another window. Without this
        // reset the bar would stay shown as if Alt were still down.
        m_altHeld = false;
        QTimer::singleShot(0, this, &AppMenuBar::updateShown);
    }
    // None of the branches above consumes the event; the base class decides, and its own handling
    // goes on.
    return QMenuBar::eventFilter(watched, event);
}

} // namespace zd
