#pragma once
// The editing commands of the pane's Markdown source mode: the format dispatch that runs the
// Markdown formatting commands on the source editor (each one undo step), Tab and Shift+Tab,
// Ctrl+B and Ctrl+I, the clipboard commands, the Markdown link flow through the link dialog,
// and the source editor's context menu and selection toolbar.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "views/source/markdown_source_editor.h"

namespace zd {

class MarkdownMdInteractions;

class PaneSourceCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The paper and the ink of the open note.
        std::function<QColor()> paper;
        std::function<QColor()> ink;
        // The pane's link command (the menu's and the toolbar's link).
        std::function<void()> insertLinkUniversal;
        // Note titles for the link dialog's suggestions.
        std::function<QStringList(const QString &)> wikiLinkQuery;
    };

    PaneSourceCommands(MarkdownSourceEditor *editor, Host host, QObject *parent = nullptr);
    ~PaneSourceCommands() override;

    // Applies the formatting command of a format name ("bold", "quote", "fence", ...); "link"
    // runs the pane's link command; other names change nothing.
    void dispatchFormat(const QString &name);
    void setHeadingLevel(int level);
    void toggleFold();
    // "copy", "cut", "paste" (plain text) and "selectAll"; other names change nothing.
    void dispatchMdCommand(const QString &name);
    // Replaces the selection by the text, the caret after it.
    void insertPlainText(const QString &text);
    void handleTabIndent(bool outdent);
    // The Markdown link flow: the link dialog for the selection, then "[[target|text]]" or
    // "[text](target)" in its place.
    void handleLink();

    MarkdownMdInteractions *interactions() const { return m_interactions; }
    // Closes the menu and the toolbar.
    void dispose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool editable() const;
    void forceEditorFocus();
    void showContextMenu(QPoint globalPos);
    void scheduleToolbarUpdate();
    void updateToolbar();
    bool clipboardHasText();

    QPointer<MarkdownSourceEditor> m_editor;
    Host m_host;
    MarkdownMdInteractions *m_interactions;
    bool m_toolbarUpdateQueued = false;
    bool m_linkDialogOpen = false;
    std::optional<bool> m_clipboardHasText;
};

} // namespace zd
