#pragma once
// The cheat sheet of key combinations: every command that has one, grouped by category, each
// combination drawn as key caps in the macOS form or the form of other platforms, filtered by
// a search over label, combination and keywords. It runs no commands.
#include "core/commands/command_registry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zd {

class ShortcutCheatsheetDialog;

class ShortcutCheatsheetDialogState : public QObject {
    Q_OBJECT
public:
    static constexpr int kShortcutCellWidth = 120;

    explicit ShortcutCheatsheetDialogState(ShortcutCheatsheetDialog *dialog);

    const QString &searchQuery() const { return m_searchQuery; }
    bool isMac() const { return m_isMac; }
    // Stores the text as typed and rebuilds.
    void setSearchQuery(const QString &query);
    void setIsMac(bool isMac);
    bool isExpanded(CommandCategory category) const { return m_expandedCategories.value(category, true); }
    void toggleCategory(CommandCategory category);

    // The category's commands that have a combination in the chosen form and match the search.
    QList<CommandDef> getFilteredCommands(CommandCategory category) const;
    static QString getCategoryLabel(CommandCategory category);
    static QString getLabel(const QString &labelKey);
    // The row of one command: its key caps in a fixed cell and its label.
    QWidget *buildShortcutRow(const CommandDef &command, QWidget *parent) const;
    // The whole combination in one key cap.
    QWidget *buildMacShortcut(const QString &formatted, QWidget *parent) const;
    // One key cap per key of "Ctrl+Shift+E", wrapping when the cell is too narrow.
    QWidget *buildWinShortcut(const QString &formatted, QWidget *parent) const;

private:
    ShortcutCheatsheetDialog *m_dialog;
    QString m_searchQuery;
    bool m_isMac = kCommandKeyIsMac;
    QHash<CommandCategory, bool> m_expandedCategories;
};

class ShortcutCheatsheetDialog : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutCheatsheetDialog(QWidget *parent = nullptr);

    ShortcutCheatsheetDialogState &state() { return *m_state; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *winButton() const { return m_win; }
    QPushButton *macButton() const { return m_mac; }
    QToolButton *closeButton() const { return m_close; }
    // The message shown when no category lists a command; null while some do.
    QLabel *emptyMessage() const { return m_empty; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ShortcutCheatsheetDialogState;
    void rebuild();
    void syncSwitch();

    ShortcutCheatsheetDialogState *m_state;
    QLineEdit *m_search = nullptr;
    QPushButton *m_win = nullptr;
    QPushButton *m_mac = nullptr;
    QToolButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_empty = nullptr;
};

// Shows the cheat sheet over `context`'s window; completes when it has closed.
QCoro::Task<void> showShortcutCheatsheet(QWidget *context);

} // namespace zd
