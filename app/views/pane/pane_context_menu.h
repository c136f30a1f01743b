#pragma once
// The editor pane's side of the editor's context menu: the note-level actions it offers
// (find, print, the note history, the reminder) and the AI entries, installed on each rich
// body it builds.
#include "views/context_menu/editor_menu_host.h"

#include <QObject>
#include <QPointer>

namespace zd {

class EditorPane;
class RichDocEditor;

class PaneContextMenuHost final : public QObject, public EditorMenuHost {
public:
    // Installs the context menu on the editor; both live as long as the editor.
    static void install(EditorPane &pane, RichDocEditor &editor);

    void find() override;
    void print() override;
    bool canShowHistory() const override;
    void showHistory() override;
    bool hasReminderAction() const override;
    void editReminder() override;
    bool sectionsEnabled() const override;
    bool aiAvailable() const override;
    void runAiAction(EditorMenuAiAction action) override;

private:
    PaneContextMenuHost(EditorPane &pane, QObject *parent);
    QPointer<EditorPane> m_pane;
};

} // namespace zd
