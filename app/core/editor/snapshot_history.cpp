// The snapshot undo history: whole-document draft texts pushed before (or, while typing,
// after) edits, deduplicated by content; undo and redo move between them and put an entry
// back through the restore, followed by a short cooldown.
#include "core/editor/snapshot_history.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/model/editor_log.h"

#include "folivane/editor/composer_commands.h"

namespace zd {

using namespace folivane;

namespace {

constexpr size_t kUndoLimit = 100;
constexpr size_t kRedoLimit = 50;
constexpr qint64 kAutoSnapshotSpacingMs = 2000;
constexpr qint64 kCooldownMs = 500;
constexpr qint64 kFormattingQuietMs = 1500;

const QString kAutoSnapshot = QStringLiteral("autoSnapshot");
const QString kTypingEdit = QStringLiteral("typingEdit");

size_t textHash(const QString &text) { return size_t(qHash(text)); }

} // namespace

EditorSnapshotHistory::~EditorSnapshotHistory() {
    if (m_cooldownTimer)
        m_state.m_clock.cancelTimer(*m_cooldownTimer);
}

const QRegularExpression &EditorSnapshotHistory::kSnapshotUpdatedAtRe() {
    static const QRegularExpression re(QStringLiteral("\"updated_at\":\\d+"));
    return re;
}

void EditorSnapshotHistory::rememberScrollOffsetForUndo() {
    // A change made by a restore itself leaves the history as the restore sets it.
    if (m_undoPhase == UndoPhase::restoring || !m_state.viewHooks.scrollPosition || !m_state.viewHooks.scrollPosition())
        return;
    const double offset = m_state.m_liveText.currentScrollOffset();
    // After an undo the state on screen waits aside as the restored base; otherwise the newest
    // entry stands for it.
    if (m_restoredBase)
        m_restoredBase->scrollOffset = offset;
    else if (!m_undoStack.empty())
        m_undoStack.back().scrollOffset = offset;
}

DocSnapshot EditorSnapshotHistory::currentEntry(const QString &text, size_t hash) const {
    DocSnapshot e;
    e.draftJson = text;
    e.hash = hash;
    e.selection = m_state.m_composer ? m_state.m_composer->selection() : std::nullopt;
    e.scrollOffset = m_state.m_liveText.currentScrollOffset();
    return e;
}

void EditorSnapshotHistory::appendUndo(const DocSnapshot &entry) {
    m_undoStack.push_back(entry);
    if (m_undoStack.size() > kUndoLimit)
        m_undoStack.erase(m_undoStack.begin());
}

void EditorSnapshotHistory::appendRedo(const DocSnapshot &entry) {
    m_redoStack.push_back(entry);
    if (m_redoStack.size() > kRedoLimit)
        m_redoStack.erase(m_redoStack.begin());
}

void EditorSnapshotHistory::resetHistory() {
    m_changedSinceTop = false;
    m_undoStack.clear();
    m_redoStack.clear();
    m_restoredBase.reset();
    m_justUndone = false;
    m_undoPhase = UndoPhase::idle;
    if (m_cooldownTimer)
        m_state.m_clock.cancelTimer(*m_cooldownTimer);
    m_cooldownTimer.reset();
}

bool EditorSnapshotHistory::canPushSnapshot(const QString &reason, bool force) const {
    if (m_undoPhase == UndoPhase::restoring)
        return false;
    if (force)
        return true;
    if (m_undoPhase == UndoPhase::cooldown && reason != kTypingEdit)
        return false;
    if (reason == kAutoSnapshot && (m_justUndone || m_state.m_input.controlHeld() || m_state.m_input.commandHeld()))
        return false;
    return true;
}

void EditorSnapshotHistory::pushHistorySnapshot(const QString &reason, bool force) {
    const bool autoSnapshot = reason == kAutoSnapshot;
    if (m_justUndone && autoSnapshot)
        return;
    if (m_justUndone) {
        // A new step after an undo ends the redo history, even when the push is refused.
        m_redoStack.clear();
        m_justUndone = false;
    }
    if (!canPushSnapshot(reason, force))
        return;
    const qint64 now = m_state.m_clock.nowMs();
    const bool capture = force || !autoSnapshot || !m_lastSnapshotAt || now - *m_lastSnapshotAt >= kAutoSnapshotSpacingMs;
    if (capture) {
        const QString text = captureDraftJsonForSnapshot();
        const size_t hash = textHash(text);
        materializeRestoredBase(hash, text);
        // The newest entry holds the document as it is now, appended or not.
        m_changedSinceTop = false;
        if (m_undoStack.empty() || !m_undoStack.back().sameContent(hash, text) || force) {
            appendUndo(currentEntry(text, hash));
            if (!autoSnapshot) {
                m_redoStack.clear();
                m_justUndone = false;
            }
            m_lastSnapshotAt = now;
        }
    }
    if (force)
        m_lastSnapshotAt = 0;
    updateHistoryVN();
}

QString EditorSnapshotHistory::captureDraftJsonForSnapshot() {
    ++m_draftCaptures;
    QString text;
    // The draft made at open wraps the note's Markdown beside the blocks; an entry taken from it
    // would never equal a later capture of the same document, so that one is assembled afresh.
    const bool wrapsMarkdown = m_state.m_lastDraftText.contains(QLatin1String("\"_raw_md\""));
    if (!m_state.m_mdDirty && !m_state.m_lastDraftText.isEmpty() && !wrapsMarkdown) {
        text = m_state.m_lastDraftText;
    } else if (std::optional<QString> handed = m_state.m_sourceHandoff.handedSourceSnapshotText()) {
        // The document is as the last source hand-off left it, whose blocks are known: their
        // text is joined as an assembly would write it, with the entry's time already 0.
        // The capture must not stand in for the save (see below), and no older draft text
        // stands for the document.
        m_state.m_lastDraftText.clear();
        m_state.m_lastPayloadHash = 0;
        return std::move(*handed);
    } else {
        std::optional<DraftPayload> payload = m_state.m_drafts.assembleIncrementalDraftJson(false);
        if (!payload)
            payload = m_state.m_drafts.assembleIncrementalDraftJson(true);
        if (payload) {
            text = payload->text;
        } else {
            m_state.m_open.ensureMarkdownBaseline();
            text = m_state.m_drafts.wrapMarkdownAsBlocksV1SubDraftJson(m_state.m_lastExported);
        }
        m_state.m_lastDraftText = text;
        // The capture must not stand in for the save: a dirty document is still emitted by
        // the next tick, whose assembly would otherwise find nothing changed.
        m_state.m_lastPayloadHash = 0;
    }
    const auto m = kSnapshotUpdatedAtRe().match(text);
    if (m.hasMatch())
        text.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("\"updated_at\":0"));
    return text;
}

void EditorSnapshotHistory::materializeRestoredBase(size_t hash, const QString &text) {
    if (!m_restoredBase)
        return;
    DocSnapshot base = std::move(*m_restoredBase);
    m_restoredBase.reset();
    if (base.sameContent(hash, text))
        return;
    if (!m_undoStack.empty() && m_undoStack.back().sameContent(base))
        return;
    appendUndo(base);
}

DocSnapshot EditorSnapshotHistory::restoredBaseAfterRestore(const DocSnapshot &snapshot) {
    DocSnapshot e;
    e.draftJson = captureDraftJsonForSnapshot();
    e.hash = textHash(e.draftJson);
    e.selection = snapshot.selection;
    e.scrollOffset = snapshot.scrollOffset;
    return e;
}

void EditorSnapshotHistory::startCooldown() {
    m_undoPhase = UndoPhase::cooldown;
    m_cooldownStartedAt = m_state.m_clock.nowMs();
    if (m_cooldownTimer)
        m_state.m_clock.cancelTimer(*m_cooldownTimer);
    m_cooldownTimer = m_state.m_clock.startTimer(kCooldownMs, [this] {
        m_cooldownTimer.reset();
        if (m_state.m_mounted)
            m_undoPhase = UndoPhase::idle;
    });
}

void EditorSnapshotHistory::undo() {
    if (m_state.viewHooks.breakImeCompositionSoft)
        m_state.viewHooks.breakImeCompositionSoft();
    if (m_undoStack.empty() && !m_restoredBase)
        return;
    m_state.m_drafts.setMdDirty(true);
    m_state.m_lastDraftText.clear();
    const QString c = captureDraftJsonForSnapshot();
    const size_t hc = textHash(c);
    if (m_restoredBase && !m_restoredBase->sameContent(hc, c))
        materializeRestoredBase(hc, c);
    while (!m_undoStack.empty() && m_undoStack.back().sameContent(hc, c))
        m_undoStack.pop_back();
    if (m_undoStack.empty()) {
        if (!m_restoredBase)
            m_restoredBase = currentEntry(c, hc);
        updateHistoryVN();
        return;
    }
    stepHistory(m_undoStack, m_redoStack, &EditorSnapshotHistory::appendRedo, hc, c, false, true);
}

void EditorSnapshotHistory::redo() {
    if (m_state.viewHooks.breakImeCompositionSoft)
        m_state.viewHooks.breakImeCompositionSoft();
    QString c;
    size_t hc = 0;
    if (!m_redoStack.empty()) {
        c = captureDraftJsonForSnapshot();
        hc = textHash(c);
        while (!m_redoStack.empty() && m_redoStack.back().sameContent(hc, c))
            m_redoStack.pop_back();
    }
    if (m_redoStack.empty()) {
        m_justUndone = false;
        return;
    }
    stepHistory(m_redoStack, m_undoStack, &EditorSnapshotHistory::appendUndo, hc, c, true, false);
}

// One step of undo or redo: the content now (hash hc, text c) goes on top of `to` unless it
// stands there already, and the top of `from` is restored. With materializeBase, a restored
// base that differs from the content now first becomes an undo entry.
void EditorSnapshotHistory::stepHistory(std::vector<DocSnapshot> &from, std::vector<DocSnapshot> &to,
                                     void (EditorSnapshotHistory::*append)(const DocSnapshot &), size_t hc, const QString &c,
                                     bool materializeBase, bool undone) {
    try {
        m_undoPhase = UndoPhase::restoring;
        if (materializeBase)
            materializeRestoredBase(hc, c);
        if (to.empty() || !to.back().sameContent(hc, c))
            (this->*append)(currentEntry(c, hc));
        const DocSnapshot t = from.back();
        from.pop_back();
        if (t.restoreTitle && !to.empty() && to.back().sameContent(hc, c))
            to.back() = to.back().withTitles(t.counterTitle, t.restoreTitle);
        m_state.m_restore.restoreSnapshot(t);
        if (t.restoreTitle && hooks.setTitle)
            hooks.setTitle(*t.restoreTitle);
        m_restoredBase = restoredBaseAfterRestore(t);
        if (m_state.m_ime.caretSuppressed())
            m_state.clearSelection();
    } catch (...) {
        startCooldown();
        updateHistoryVN();
        throw;
    }
    m_justUndone = undone;
    startCooldown();
    updateHistoryVN();
}

// One entry can be undone while the document differs from it: it is dirty, or it changed since
// the entry was taken (the draft written since clears the dirty mark, not the change).
bool EditorSnapshotHistory::undoEntriesAvailable() const {
    if (m_undoStack.size() >= 2)
        return true;
    return m_undoStack.size() == 1 && (m_state.m_mdDirty || m_changedSinceTop);
}

void EditorSnapshotHistory::documentChanged() {
    m_changedSinceTop = true;
    if (!m_historyState.canUndo && undoEntriesAvailable())
        updateHistoryVN();
}

void EditorSnapshotHistory::updateHistoryVN(std::optional<bool> canUndoOverride) {
    WysUndoState state;
    state.canUndo = canUndoOverride ? *canUndoOverride : undoEntriesAvailable();
    state.canRedo = !m_redoStack.empty();
    m_historyState = state;
    if (hooks.syncHistoryState)
        hooks.syncHistoryState(state);
    if (m_platformClient && hooks.reportPlatformUndoState) {
        WysUndoState platform = state;
        if (hooks.pageInkUndoState)
            if (const auto ink = hooks.pageInkUndoState())
                platform = WysUndoState{ink->second, ink->first};
        hooks.reportPlatformUndoState(platform);
    }
}

bool EditorSnapshotHistory::canUndo() const {
    if (hooks.pageInkUndoState)
        if (const auto ink = hooks.pageInkUndoState())
            return ink->second;
    return undoEntriesAvailable();
}

bool EditorSnapshotHistory::canRedo() const {
    if (hooks.pageInkUndoState)
        if (const auto ink = hooks.pageInkUndoState())
            return ink->first;
    return !m_redoStack.empty();
}

void EditorSnapshotHistory::handlePlatformUndoFocusChange(bool focused) {
    if (!m_state.m_mounted)
        return;
    if (focused) {
        m_platformClient = true;
        if (hooks.reportPlatformUndoState)
            hooks.reportPlatformUndoState(WysUndoState{canUndo(), canRedo()});
    } else {
        m_platformClient = false;
    }
}

void EditorSnapshotHistory::handlePlatformUndo(bool redo) {
    if (!m_state.m_mounted)
        return;
    if (!redo) {
        if (!(hooks.routeInkOrDecorationUndo && hooks.routeInkOrDecorationUndo()))
            undo();
    } else {
        if (!(hooks.routeInkOrDecorationRedo && hooks.routeInkOrDecorationRedo()))
            this->redo();
    }
}

void EditorSnapshotHistory::snapshotBeforeLinkEdit(const QString &reason) {
    if (m_undoPhase == UndoPhase::restoring)
        return;
    m_state.m_drafts.setMdDirty(true);
    pushHistorySnapshot(reason, true);
}

void EditorSnapshotHistory::setTopUndoTitles(const QString &restoreTitle, const QString &counterTitle) {
    if (!m_undoStack.empty())
        m_undoStack.back() = m_undoStack.back().withTitles(restoreTitle, counterTitle);
}

void EditorSnapshotHistory::offerTypingSnapshot() {
    if (m_justUndone) {
        if (m_state.m_input.lastEditTime() && m_cooldownStartedAt && *m_state.m_input.lastEditTime() > *m_cooldownStartedAt)
            maybeAutoSnapshotOnTyping();
    } else if (canPushSnapshot(kAutoSnapshot)) {
        maybeAutoSnapshotOnTyping();
    }
}

void EditorSnapshotHistory::maybeAutoSnapshotOnTyping() {
    if (m_undoPhase == UndoPhase::restoring)
        return;
    if (!m_justUndone && m_state.m_input.lastFormattingEditAt() && m_state.m_clock.nowMs() - *m_state.m_input.lastFormattingEditAt() < kFormattingQuietMs)
        return;
    const QString reason = m_justUndone ? kTypingEdit : kAutoSnapshot;
    if (!canPushSnapshot(reason)) {
        qCDebug(lcEditor).noquote() << "typing snapshot SKIP: phase=" << int(m_undoPhase) << ", tag=" << reason;
        return;
    }
    if (!m_pendingTypingReason || reason == kTypingEdit)
        m_pendingTypingReason = reason;
    if (m_typingSnapshotScheduled)
        return;
    m_typingSnapshotScheduled = true;
    m_state.afterFrame([this] {
        m_typingSnapshotScheduled = false;
        if (!m_state.m_mounted || m_undoPhase == UndoPhase::restoring || !m_pendingTypingReason)
            return;
        const QString r = *m_pendingTypingReason;
        m_pendingTypingReason.reset();
        pushHistorySnapshot(r);
    });
}

QString EditorSnapshotHistory::draftWithoutUpdateStamp(const QString &draft) {
    QString out = draft;
    const QRegularExpressionMatch m = kSnapshotUpdatedAtRe().match(out);
    if (m.hasMatch())
        out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("\"updated_at\":0"));
    return out;
}

void EditorSnapshotHistory::moveSnapshotsHoldingDraft(const QString &from, const QString &to) {
    if (to.isEmpty() || to == from)
        return;
    const size_t fromHash = textHash(from), toHash = textHash(to);
    const auto move = [&](DocSnapshot &entry) {
        if (!entry.sameContent(fromHash, from))
            return;
        entry.draftJson = to;
        entry.hash = toHash;
    };
    if (!m_undoStack.empty())
        move(m_undoStack.back());
    if (m_restoredBase)
        move(*m_restoredBase);
}

} // namespace zd
