#pragma once
// The pointer chrome of the Markdown source editor in place of the toolkit's: a context menu of
// clipboard, formatting, list and insertion commands, and a small floating toolbar above a
// non-empty selection. Both are child widgets over the window's top level (its overlay): the
// menu sits on a full-window barrier that closes it on a press outside, the toolbar floats
// without one. Every command is a callback of the owner; this class only decides what shows,
// where and when.
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPlainTextEdit;

namespace zd {

// The context menu's callbacks, one per row, and the note's paper.
struct MarkdownMenuActions {
    QColor paper = Qt::white;
    std::function<void()> copy, cut, paste, selectAll;
    std::function<void()> bold, italic, underline, strike, code, fence;
    std::function<void()> quote, bullet, ordered, task, link;
    // Inserts text at the selection (the date and time rows).
    std::function<void(const QString &)> insertText;
};

// What the selection toolbar offers.
struct MarkdownToolbarActions {
    bool canCopy = false;
    bool canCut = false;
    bool canPaste = false;
    QColor ink = Qt::black;
    QColor paper = Qt::white;
    std::function<void()> bold, copy, cut, italic, link, paste, strike, underline;
};

// One row of the context menu or one button of the toolbar: an icon glyph, a label (empty for
// toolbar buttons), drawn in the ink (dimmed when disabled). A click on an enabled one runs
// its action.
class MarkdownChromeButton : public QWidget {
    Q_OBJECT
public:
    MarkdownChromeButton(char32_t icon, QString label, QColor ink, bool enabled, std::function<void()> action,
                         bool row, QWidget *parent);
    const QString &label() const { return m_label; }
    char32_t icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    char32_t m_icon;
    QString m_label;
    QColor m_ink;
    std::function<void()> m_action;
    bool m_row;
    bool m_hover = false;
};

class MarkdownMdInteractions : public QObject {
    Q_OBJECT
public:
    static constexpr int kMenuWidth = 260;
    static constexpr int kMenuReservedHeight = 380;
    static constexpr int kMenuMargin = 8;
    static constexpr int kToolbarHeight = 44;
    static constexpr int kToolbarGap = 50;

    explicit MarkdownMdInteractions(QObject *parent = nullptr);
    ~MarkdownMdInteractions() override;

    // Opens the context menu at a global position over the window of `context`. `canPaste`:
    // the clipboard holds text; `hasSelection`: the selection is not collapsed.
    void showMarkdownContextMenuAt(QWidget *context, QPoint globalPos, bool canPaste, bool hasSelection,
                                   const QColor &ink, MarkdownMenuActions actions);
    // Shows, moves or hides the toolbar: hidden without a rectangle (global coordinates) or
    // while the menu is open; left as it is for the one update right after one of its buttons.
    void updateSelectionToolbar(QWidget *context, MarkdownToolbarActions actions, std::optional<QRect> selectionRect);

    // The selection's rectangle in global coordinates; none for a collapsed or invalid one or
    // a field not on screen.
    static std::optional<QRect> computeSelectionGlobalRect(const QPlainTextEdit *field);
    static QString fmtTime(const QDateTime &time);
    static QString fmtDate(const QDateTime &time);

    // Where the menu goes in an overlay of that size, for a press at `pos` (overlay coordinates).
    static QPoint contextMenuOrigin(QPoint pos, QSize overlay);
    struct ToolbarPlacement {
        int left = 0;
        int top = 0;
        int maxWidth = 0;
        bool operator==(const ToolbarPlacement &) const = default;
    };
    // The widest the toolbar may be in a window that wide: its buttons wrap within it.
    static int toolbarMaxWidth(int windowWidth);
    // Where a toolbar `width` wide goes in a window of that size for a selection rectangle in
    // window coordinates: centred over the selection, 10 inside the window's edges.
    static ToolbarPlacement toolbarPlacement(QSize window, QRect selection, int width);

    void removeSelectionToolbar();
    void removeContextMenu();
    void dispose();

    bool menuOpen() const { return m_menuOpen; }
    QWidget *contextMenu() const { return m_menuPanel; }
    QWidget *selectionToolbar() const { return m_toolbar; }
    std::optional<QRect> selectionRect() const { return m_selectionRect; }
    std::vector<MarkdownChromeButton *> menuRows() const;
    std::vector<MarkdownChromeButton *> toolbarButtons() const;

    // The menu's labels in the interface language (`localeName` as QLocale names it).
    static QStringList menuLabels(const QString &localeName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar();
    void toolbarTapped(const std::function<void()> &action);

    QPointer<QWidget> m_toolbar;
    QPointer<QWidget> m_barrier;
    QPointer<QWidget> m_menuPanel;
    // The field the menu was opened for: it takes the keyboard back when the menu goes.
    QPointer<QWidget> m_menuContext;
    bool m_menuOpen = false;
    std::optional<QRect> m_selectionRect;
    bool m_skipNextUpdate = false;
    MarkdownToolbarActions m_toolbarActions;
    QPointer<QWidget> m_window;
};

} // namespace zd
