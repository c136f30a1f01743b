#pragma once
// The main window's menu bar: the product's menu (settings, quit), File, Edit, View, Window
// and Help. Where the desktop has a global menu, Qt hands the menus to it; otherwise the bar
// sits at the top of the window, shown while Alt is held or always when the settings ask.
//
// Command items run their command through the registry; a command the home page does not
// offer now is hidden, and while something covers the home page (the covering watcher) the
// command items are greyed and choosing one does nothing. The items show their commands'
// keys but never run on a key press: the home page's key layer runs those, so a key runs
// its command once whether or not the bar is shown. Edit items act on the focused text
// field or the open note's editor.
#include <QMenuBar>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;

namespace zd {

enum class MenuEditAction { undo, redo, cut, copy, paste, selectAll };

class AppMenuBar : public QMenuBar {
    Q_OBJECT
public:
    // The command items in menu order.
    static const QStringList &commandIds();

    // `window`: the main window the bar serves (its edit items act only while it is the
    // active window).
    explicit AppMenuBar(QWidget *window, QWidget *parent = nullptr);
    ~AppMenuBar() override;

    // The editor area of the open note (the home page's editor pane); null without one.
    void setActiveEditorLookup(std::function<QWidget *()> lookup) { m_activeEditor = std::move(lookup); }
    // Shown always (the setting) or only while Alt is held.
    void setAlwaysShown(bool always);
    bool alwaysShown() const { return m_alwaysShown; }

    // Builds the menus anew in the current language.
    void rebuild();
    // Which command items show (offered now) and whether they can be chosen (not covered).
    void refreshItems();

    QAction *commandAction(const QString &id) const;
    QAction *editAction(MenuEditAction action) const;

    // Carries the editing action out on the focused text field or the open note's editor;
    // false when the window is not the active one or nothing there takes it.
    bool performEdit(MenuEditAction action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addCommand(QMenu *menu, const QString &id);
    void runCommand(const QString &id);
    void updateShown();

    QPointer<QWidget> m_window;
    std::function<QWidget *()> m_activeEditor;
    QList<QPair<QString, QAction *>> m_commands;
    QList<QPair<MenuEditAction, QAction *>> m_edits;
    bool m_alwaysShown = false;
    bool m_altHeld = false;
};

} // namespace zd
