#pragma once
// The snapshot undo history of a rich editor: whole-document draft texts pushed before (or,
// while typing, after) edits, deduplicated by content; undo and redo move between them and put
// an entry back through the state's restore, followed by a short cooldown. The state owns it.
#include "core/editor/doc_snapshot.h"
#include "utils/clock.h"

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

class RichDocEditorState;

// Where the snapshot undo is: idle, putting a snapshot back, or in the pause after one.
enum class UndoPhase { idle, restoring, cooldown };

class EditorSnapshotHistory {
public:
    explicit EditorSnapshotHistory(RichDocEditorState &state) : m_state(state) {}
    ~EditorSnapshotHistory();
    EditorSnapshotHistory(const EditorSnapshotHistory &) = delete;
    EditorSnapshotHistory &operator=(const EditorSnapshotHistory &) = delete;

    // What the editor pane and controller lend the history; each is optional.
    struct Hooks {
        // Sets the note title when it differs, and commits it.
        std::function<void(const QString &)> setTitle;
        // (can redo, can undo) of the page-ink layer while it is active, else none.
        std::function<std::optional<std::pair<bool, bool>>()> pageInkUndoState;
        // Page ink or decoration steps; true when the pane took the step.
        std::function<bool()> routeInkOrDecorationUndo;
        std::function<bool()> routeInkOrDecorationRedo;
        // The controller's copy of the availability.
        std::function<void(const WysUndoState &)> syncHistoryState;
        // The platform's undo state while this editor is the platform client.
        std::function<void(const WysUndoState &)> reportPlatformUndoState;
    };
    Hooks hooks;
    static const QRegularExpression &kSnapshotUpdatedAtRe();
    void pushHistorySnapshot(const QString &reason, bool force = false);
    // Every snapshot holding exactly the draft `from` (the last undo entry and the pending
    // restored base) takes `to` instead, keeping its selection and other fields. Drafts are
    // compared with their "updated_at" stamp set to 0.
    void moveSnapshotsHoldingDraft(const QString &from, const QString &to);
    // The draft with its first "updated_at" stamp set to 0.
    static QString draftWithoutUpdateStamp(const QString &draft);
    bool canPushSnapshot(const QString &reason, bool force = false) const;
    QString captureDraftJsonForSnapshot();
    // How many drafts captureDraftJsonForSnapshot() has taken: each one sets or clears the
    // state's last draft text.
    quint64 draftCaptures() const { return m_draftCaptures; }
    void undo();
    void redo();
    void updateHistoryVN(std::optional<bool> canUndoOverride = std::nullopt);
    // The document changed: an entry pushed just before the change (a section command, a block
    // move) can now be undone, which is published at once when it was not yet.
    void documentChanged();
    bool canUndo() const;
    bool canRedo() const;
    void handlePlatformUndoFocusChange(bool focused);
    void handlePlatformUndo(bool redo);
    void snapshotBeforeLinkEdit(const QString &reason);
    // The title split's entry: the title to put back when it is restored and the reverse one.
    void setTopUndoTitles(const QString &restoreTitle, const QString &counterTitle);
    // The save tick's chance after it emitted a changed draft: one push after the frame.
    void offerTypingSnapshot();
    void maybeAutoSnapshotOnTyping();
    // The entry an undo of the coming change goes back to keeps the view where the change is made
    // (not where the view was when that entry was taken).
    void rememberScrollOffsetForUndo();
    UndoPhase undoPhase() const { return m_undoPhase; }
    void setUndoPhase(UndoPhase phase) { m_undoPhase = phase; }
    const std::vector<DocSnapshot> &undoStack() const { return m_undoStack; }
    const std::vector<DocSnapshot> &redoStack() const { return m_redoStack; }
    const std::optional<DocSnapshot> &restoredBase() const { return m_restoredBase; }
    bool justUndone() const { return m_justUndone; }
    std::optional<qint64> cooldownStartedAt() const { return m_cooldownStartedAt; }
    const WysUndoState &historyState() const { return m_historyState; }
    void resetHistory();

private:
    // The state's rebuilds from outside keep the undo entries across their own resets.
    friend class RichDocEditorState;
    friend class SourceHandoff;
    friend class OutsideMarkdown;

    DocSnapshot currentEntry(const QString &text, size_t hash) const;
    bool undoEntriesAvailable() const;
    void materializeRestoredBase(size_t hash, const QString &text);
    DocSnapshot restoredBaseAfterRestore(const DocSnapshot &snapshot);
    void startCooldown();
    void appendUndo(const DocSnapshot &entry);
    void appendRedo(const DocSnapshot &entry);
    void stepHistory(std::vector<DocSnapshot> &from, std::vector<DocSnapshot> &to,
                     void (EditorSnapshotHistory::*append)(const DocSnapshot &), size_t hc, const QString &c,
                     bool materializeBase, bool undone);

    RichDocEditorState &m_state;
    UndoPhase m_undoPhase = UndoPhase::idle;
    std::vector<DocSnapshot> m_undoStack;
    std::vector<DocSnapshot> m_redoStack;
    std::optional<DocSnapshot> m_restoredBase;
    bool m_justUndone = false;
    quint64 m_draftCaptures = 0;
    std::optional<Clock::TimerId> m_cooldownTimer;
    std::optional<qint64> m_cooldownStartedAt;
    std::optional<qint64> m_lastSnapshotAt;
    WysUndoState m_historyState;
    // The document changed since the newest entry was taken; the written draft does not end it.
    bool m_changedSinceTop = false;
    bool m_platformClient = false;
    std::optional<QString> m_pendingTypingReason;
    bool m_typingSnapshotScheduled = false;
};

} // namespace zd
