#pragma once
// The editor pane's toolbar row: undo and redo, the format painter and clear formatting, the
// handwriting switch, the AI menu, the heading menu, bold, italic, underline and
// strikethrough, the list menu, the symbols button, the insert menu and the more menu. It
// keeps no state of its own: its host hands it what to show and what each control does, and
// builds it anew when any of that changes. The undo availability and the formatting at the
// caret are listened to directly.
#include "core/editor/editor_formatting.h"
#include "core/editor/wys_controller.h"
#include "ui/common/frosted_menu.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QTextDocument;
class QHBoxLayout;
class QToolButton;

namespace zd {

class InsertMenuButton;

struct MiniMdToolbarInputs {
    using Action = std::function<void()>;
    bool isWysiwyg = true;
    // The window is less than 600 pixels wide: larger targets, no margins.
    bool compact = false;
    // The rich editor's undo state and caret formatting (read in both modes), and the source
    // editor's history (read in the source mode); each may be missing.
    WysController::Notifier<WysUndoState> *wysUndoState = nullptr;
    WysController::Notifier<WysActiveFormatting> *activeFormatting = nullptr;
    QTextDocument *sourceUndoHistory = nullptr;
    Action onUndo, onRedo;
    Action onBold, onItalic, onUnderline, onStrike;
    Action onBullet, onOrdered, onTask;
    std::function<void(int level)> onHeading;
    Action onFormatPainter;
    // Absent: no "Clear Formatting" button.
    Action onClearFormatting;
    Action onToggleSymbolPanel;
    Action onToggleHandwrite;
    Action onFind;
    // Absent: the more menu offers no "Note History".
    Action onHistory;
    // The outline panel shown or hidden (the more menu offers it in the source mode).
    Action onToggleOutline;
    // The template library (the more menu offers it in the source mode).
    Action onTemplate;
    Action onHideToolbar;
    std::function<void(const QString &id)> onAiSelected;
    // The insert menu button the row shows (its host made it); none shows no insert menu.
    InsertMenuButton *insertButton = nullptr;
    bool formatPainterActive = false;
    bool formatPainterLocked = false;
    bool symbolPanelOpen = false;
    bool penModeActive = false;
    bool handwriteAvailable = false;
    bool chromeDisabled = false;
    bool aiAvailable = false;
    bool aiHighlighted = false;
    bool hasSelection = false;
    // The AI menu's entries, given whether text is selected.
    std::function<std::vector<FrostedMenuEntry>(bool hasSelection)> aiEntries;
    // The ink the row draws in; "muted" is it at 55 %, "strong" at full strength.
    QColor ink = Qt::black;
    QColor surface = Qt::white;
};

class MiniMdToolbar : public QWidget {
    Q_OBJECT
public:
    explicit MiniMdToolbar(MiniMdToolbarInputs inputs, QWidget *parent = nullptr);
    ~MiniMdToolbar() override;

    const MiniMdToolbarInputs &inputs() const { return m_inputs; }
    // A control by its name ("undo", "redo", "formatPainter", "clearFormatting", "handwrite",
    // "ai", "heading", "bold", "italic", "underline", "strike", "list", "symbols", "insert",
    // "more"); none when the row does not show it.
    QToolButton *control(const QString &name) const;
    // Whether a control takes presses now (the table-cell and chrome gates, undo and redo
    // availability).
    bool controlUsable(const QString &name) const;

    // The menus' entries as they are built when opened.
    static std::vector<FrostedMenuEntry> headingEntries(std::optional<int> currentLevel);
    static std::vector<FrostedMenuEntry> listEntries();
    std::vector<FrostedMenuEntry> moreEntries() const;
    std::vector<FrostedMenuEntry> aiEntries() const;
    // The painter's tooltip for the flags.
    static QString formatPainterTooltip(bool active, bool locked);

private:
    QToolButton *plainButton(const QString &name, char32_t glyph, const QString &tooltip, const QString &commandId,
                             std::function<void()> onPress, std::optional<QColor> colour = std::nullopt);
    void styleButton(QToolButton *button, char32_t glyph, const QString &tooltip, const QString &commandId, bool active,
                     std::optional<QColor> colour);
    void addGap();
    void refreshUndo();
    void refreshFormatting();
    void applyGate(QToolButton *button, bool inert);
    QColor muted() const;

    MiniMdToolbarInputs m_inputs;
    QHBoxLayout *m_row = nullptr;
    QHash<QString, QPointer<QToolButton>> m_controls;
    // Controls dimmed while the caret is in a table cell, and those dimmed with the chrome.
    QStringList m_cellGated;
    QStringList m_chromeGated;
    int m_undoListener = 0;
    int m_formattingListener = 0;
    std::vector<QMetaObject::Connection> m_sourceConnections;
};

} // namespace zd
