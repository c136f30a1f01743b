// The editor state's input-method services: the stale composing-region drop, the recovery
// after a batch the editor could not apply, overlay suspension, the soft end of a
// composition and caret suppression.
#include "core/editor/ime_services.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer_commands.h"

namespace zd {

using namespace folivane;

namespace {
// Least time between two view rebuilds; corruptions that come sooner are still counted and
// reported.
constexpr qint64 kRecoveryIntervalMs = 500;
// Shared by the editors of the process and only ever raised.
int g_imeCorruptionTick = 0;
} // namespace

int ImeServices::imeCorruptionDetectedTick() { return g_imeCorruptionTick; }

// Both ends must lie in the listed nodes, so an empty list makes any region stale.
bool ImeServices::composingRegionIsStale(const DocumentRange &region, const QStringList &ids) {
    return !(ids.contains(region.start().nodeId()) && ids.contains(region.end().nodeId()));
}

void ImeServices::dropStaleComposingRegion() {
    if (!m_state.m_composer || !m_state.m_document || !m_state.m_editor)
        return;
    const auto region = m_state.m_composer->composingRegion().value();
    if (!region)
        return;
    // The ids of the nodes from one end of the selection to the other, in document order whichever
    // way it was dragged. Without a selection, or when an end is not in the document, the list
    // stays empty and the region is dropped.
    QStringList ids;
    if (const auto sel = m_state.m_composer->selection()) {
        const int a = m_state.m_document->getNodeIndexById(sel->base().nodeId());
        const int b = m_state.m_document->getNodeIndexById(sel->extent().nodeId());
        if (a >= 0 && b >= 0)
            for (int i = std::min(a, b); i <= std::max(a, b); ++i)
                ids << m_state.m_document->getNodeAt(i)->id();
    }
    if (!composingRegionIsStale(*region, ids))
        return;
    qDebug("[IME-COMPOSING] Dropping stale composing region (node %s not in current selection)",
           qPrintable(region->start().nodeId()));
    if (m_state.imeHooks.diagnostic)
        m_state.imeHooks.diagnostic(QStringLiteral("IME composing region dropped (stale: outside the serialized nodes)"));
    m_state.m_editor->execute(std::make_shared<ChangeComposingRegionRequest>(std::nullopt));
}

// Closes the open transaction, counts the corruption, then rebuilds the view over successive
// frames: first the rebuild, then the unfocus and the scroll correction, then the focus request.
// Each step checks m_mounted again, because the editor may have been unmounted since the step was
// queued.
void ImeServices::recoverImeAfterCorruption(const QString &reason) {
    if (!m_state.m_mounted)
        return;
    if (m_state.m_editor) {
        try {
            m_state.m_editor->endTransaction();
        } catch (const std::exception &e) {
            qWarning("[IME-DESYNC] endTransaction failed: %s", e.what());
        }
    }
    ++g_imeCorruptionTick;
    if (m_state.imeHooks.diagnostic)
        m_state.imeHooks.diagnostic(QStringLiteral("IME desync recovered (%1)").arg(reason));
    const qint64 now = m_state.m_clock.nowMs();
    // After a rebuild at 1000 ms, a corruption at 1300 ms stops here, while one at 1500 ms
    // rebuilds again.
    if (now - m_lastRecoveryMs < kRecoveryIntervalMs)
        return;
    m_lastRecoveryMs = now;
    // Scroll offset and focus are read before the rebuild, as the later frames have to restore
    // them.
    const auto position = m_state.viewHooks.scrollPosition ? m_state.viewHooks.scrollPosition() : std::nullopt;
    const double offset = position ? position->first : 0;
    const bool hadFocus = m_state.imeHooks.focusHasFocus && m_state.imeHooks.focusHasFocus();
    m_state.afterFrame([this, offset, hadFocus] {
        if (!m_state.m_mounted)
            return;
        m_state.bumpFolivaneSubtreeEpoch();
        if (m_state.imeHooks.resetEditorView)
            m_state.imeHooks.resetEditorView();
        m_state.afterFrame([this, offset, hadFocus] {
            if (!m_state.m_mounted)
                return;
            if (hadFocus) {
                if (m_state.imeHooks.unfocus)
                    m_state.imeHooks.unfocus();
                m_state.afterFrame([this] {
                    if (m_state.m_mounted && m_state.viewHooks.requestFocus)
                        m_state.viewHooks.requestFocus();
                });
            }
            if (const auto now = m_state.viewHooks.scrollPosition ? m_state.viewHooks.scrollPosition() : std::nullopt) {
                // The rebuilt view may scroll less far than before: an offset of 900 with a new
                // limit of 700 becomes 700. Differences of up to 2 are left alone.
                const double target = std::clamp(offset, 0.0, now->second);
                if (std::abs(target - now->first) > 2 && m_state.viewHooks.jumpTo)
                    m_state.viewHooks.jumpTo(target);
            }
        });
    });
}

// Overlays may nest: the depth counts them, and only the resume that brings it back to 0 shows the
// caret again.
void ImeServices::suspendImeForOverlay() {
    captureFocusBeforeOverlay();
    ++m_overlayDepth;
    setSuppressEditorCaret(true);
    if (m_state.imeHooks.focusHasFocus && m_state.imeHooks.focusHasFocus() && m_state.imeHooks.unfocus)
        m_state.imeHooks.unfocus();
}

void ImeServices::resumeImeAfterOverlay() {
    // The depth never drops below 0, so a resume without a matching suspend acts like the last
    // one.
    if (m_overlayDepth > 0)
        --m_overlayDepth;
    if (m_overlayDepth > 0)
        return;
    setSuppressEditorCaret(false);
    m_state.afterFrame([this] {
        if (m_state.m_mounted && !(m_state.imeHooks.focusHasFocus && m_state.imeHooks.focusHasFocus()) && m_state.viewHooks.requestFocus)
            m_state.viewHooks.requestFocus();
    });
}

// Commits the composition and, a frame later, sets the captured selection again, unless the
// selection has changed in the meantime.
void ImeServices::breakImeCompositionSoft() {
    if (!m_state.m_composer)
        return;
    const auto captured = m_state.m_composer->selection();
    if (m_state.imeHooks.commitComposition)
        m_state.imeHooks.commitComposition();
    auto *composer = m_state.m_composer.get();
    m_state.afterFrame([this, captured, composer] {
        // The composer pointer is compared before it is used, so one that was replaced during the
        // frame is not dereferenced.
        if (!m_state.m_mounted || composer != m_state.m_composer.get() || composer->selection() != captured)
            return;
        composer->selectionNotifier().setValue(captured);
    });
}

// Unlike setSuppressEditorCaret, this clears the selection on every call with true, even when the
// caret is already hidden, and leaves the focus alone.
void ImeServices::setCaretSuppressed(bool on) {
    m_caretSuppressed = on;
    if (on)
        m_state.clearSelection();
}

void ImeServices::setSuppressEditorCaret(bool value) {
    if (m_caretSuppressed == value)
        return;
    // Set before the hook and the clearing run, so a nested call with the same value returns at
    // once.
    m_caretSuppressed = value;
    if (m_state.imeHooks.caretSuppressedChanged)
        m_state.imeHooks.caretSuppressedChanged(value);
    if (!value)
        return;
    m_state.clearSelection();
    m_state.afterFrame([this] {
        // The flag is checked again because the caret may have been shown in the meantime, and the
        // focus must then stay.
        if (m_state.m_mounted && m_caretSuppressed && m_state.m_keys.keyHooks.hasPrimaryFocus && m_state.m_keys.keyHooks.hasPrimaryFocus() && m_state.imeHooks.unfocus)
            m_state.imeHooks.unfocus();
    });
}

// Returns null without a document or a match. A lookup that throws or finds nothing falls back to
// a scan of all nodes, so an unknown id costs a full pass.
DocumentNodePtr RichDocEditorState::tryGetNodeById(const QString &id) const {
    if (!m_document)
        return nullptr;
    try {
        if (auto n = m_document->getNodeById(id))
            return n;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] node lookup failed: %s", e.what());
    }
    for (const auto &n : m_document->nodes())
        if (n->id() == id)
            return n;
    return nullptr;
}

} // namespace zd
