#pragma once
// What the editor's host (the editor pane) offers the editor's context menu: the note-level
// actions and the AI entries. Every operation has a neutral default, so a host gives only
// what it has; an action it lacks shows disabled (or, for the reminder, not at all).
namespace zd {

enum class EditorMenuAiAction {
    continueWriting,
    rewrite,
    translate,
    summarize,
    explain,
    askAi,
    aiTemplate,
    actionItems,
    keyPoints,
    outline,
    summaryCard,
};

class EditorMenuHost {
public:
    virtual ~EditorMenuHost() = default;

    virtual void find() {}
    virtual void print() {}
    virtual bool canExport() const { return false; }
    virtual void exportNote() {}
    virtual bool canSendToDevice() const { return false; }
    virtual void sendToDevice() {}
    virtual bool canShowHistory() const { return false; }
    virtual void showHistory() {}
    // Whether the host handles reminders, whether the note has one, and opening its dialog.
    virtual bool hasReminderAction() const { return false; }
    virtual bool noteHasReminder() const { return false; }
    virtual void editReminder() {}
    // Whether side-by-side sections can be made in this editor.
    virtual bool sectionsEnabled() const { return false; }
    // A primary AI provider is set and the note has no password of its own.
    virtual bool aiAvailable() const { return false; }
    virtual void runAiAction(EditorMenuAiAction) {}
};

} // namespace zd
