#pragma once
// The command palette: a floating search box over the window that finds every registered
// command by typing and runs the chosen one through the registry once it has closed. With
// nothing typed it lists the recently run commands above all commands.
#include "core/commands/command_registry.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QPropertyAnimation;

namespace zd {

class CommandPaletteDialog;

// One command of a ranking with its score.
struct CommandSearchResult {
    CommandDef command;
    int score = 0;
};

// The rows the palette's list shows: with the recent section, its header, the recent
// commands, a gap and the header of all commands come before the results.
class CommandPaletteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, command, gap };
    enum Role {
        KindRole = Qt::UserRole + 1,
        CommandIdRole,  // the command's id
        HandlerIdRole,  // what the row runs
        EnabledRole,    // a handler is bound for the row's handler id
        HighlightedRole,
        ShortcutRole,   // the key-cap text; empty without one
        NoteRole,       // "Connect AI first" where the command needs an AI provider
        GlyphRole,      // the icon's code point (0 when it has none)
        ResultIndexRole // the row's index in the results; -1 outside them
    };
    struct Row {
        Kind kind = Kind::command;
        QString text;
        char32_t glyph = 0;
        CommandDef command;
        int resultIndex = -1;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    void setHighlightedCommand(const QString &id);
    const Row &row(int index) const { return m_rows[index]; }
    // The list row of a result; -1 when none shows it.
    int listRowOfResult(int resultIndex) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Row> m_rows;
    QString m_highlightedId;
};

// The palette's view state: the results it lists, the highlighted one and whether the
// recent commands show, and what the keys and rows do.
class CommandPaletteDialogState : public QObject {
    Q_OBJECT
public:
    // The row height the scrolling assumes.
    static constexpr int kAssumedRowHeight = 56;
    // The handler run instead of a command that needs an AI provider while none is ready.
    static constexpr const char *kAiSettingsId = "ai.openSettings";

    explicit CommandPaletteDialogState(CommandPaletteDialog *dialog);
    ~CommandPaletteDialogState() override;

    const QList<CommandDef> &results() const { return m_results; }
    int selectedIndex() const { return m_selectedIndex; }
    bool showRecents() const { return m_showRecents; }

    // Recomputes the results from the search text and highlights the first.
    void loadResults();
    void onSearchChanged();
    // All commands in registration order for an empty query, else those that match it, best first.
    static QList<CommandDef> searchAllCommands(const QString &query);
    // The ranking with the scores, best first; empty for an empty query.
    static QList<CommandSearchResult> rankCommands(const QString &query);
    // The score of `query` as a subsequence of `candidate` (compared as given); 0 for no match.
    static int fuzzyMatch(QStringView candidate, QStringView query);
    static QString getLabel(const QString &labelKey);
    // Whether the AI service holds a primary provider.
    static bool aiReady();
    static bool needsAiSetup(const CommandDef &command);
    // The handler a command's row runs: the AI settings while it needs them, else its own.
    static QString handlerIdOf(const CommandDef &command);
    // Closes the palette, then runs the command's handler on the next turn of the event loop.
    void executeCommand(const CommandDef &command);
    // Observes a key that reached the palette (it is never consumed).
    void handleKeyEvent(const QKeyEvent &event);
    void ensureVisible();

signals:
    void changed();

private:
    CommandPaletteDialog *m_dialog;
    QList<CommandDef> m_results;
    int m_selectedIndex = 0;
    bool m_showRecents = true;
};

class CommandPaletteDialog : public QWidget {
    Q_OBJECT
public:
    explicit CommandPaletteDialog(QWidget *parent = nullptr);
    ~CommandPaletteDialog() override;

    CommandPaletteDialogState &state() { return *m_state; }
    QLineEdit *searchField() const { return m_search; }
    QListView *resultList() const { return m_list; }
    QLabel *emptyMessage() const { return m_empty; }
    CommandPaletteListModel *listModel() const { return m_model; }
    // The animation that scrolls the highlighted row into view.
    QPropertyAnimation *scrollAnimation() const { return m_scroll; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CommandPaletteDialogState;
    void rebuild();
    void activateRow(int row);

    CommandPaletteDialogState *m_state;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    CommandPaletteListModel *m_model = nullptr;
    QPropertyAnimation *m_scroll = nullptr;
};

// Shows the palette over `context`'s window; completes when it has closed.
QCoro::Task<void> showCommandPalette(QWidget *context);

} // namespace zd
