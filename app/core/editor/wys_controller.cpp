/*
 * Ties the pane to one editor state at a time. Attaching installs callbacks on the state, through
 * which undo availability, active formatting, the last selection and viewport ticks flow into this
 * controller's notifiers and fields. Commands go the other way through safeExecute, which brings
 * back focus and selection before it runs them. The state is not owned: it must be detached before
 * it is destroyed, since the destructor still reaches into it to clear the callbacks.
 */
#include "core/editor/wys_controller.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/task_registries.h"
#include "utils/json_util.h"

#include "folivane/editor/composer_commands.h"

#include <QDebug>
#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

using namespace folivane;

namespace {

void logIgnored() { qDebug().noquote() << QStringLiteral("[WysController] Command ignored: State is null or unmounted."); }

} // namespace

QString blockFormatLabel(const BlockFormat &format) {
    // A heading level wins over the node type, so level 2 gives "H2" whatever nodeType says.
    if (format.headingLevel)
        return QStringLiteral("H%1").arg(*format.headingLevel);
    if (format.nodeType == QStringLiteral("task"))
        return QStringLiteral("Task");
    if (format.nodeType == QStringLiteral("listItem"))
        return format.listType == QStringLiteral("ordered") ? QStringLiteral("OrderedList") : QStringLiteral("UnorderedList");
    return QStringLiteral("Paragraph");
}

WysController::WysController() = default;

WysController::~WysController() {
    if (m_state)
        removeHooks(*m_state);
}

// ---- attachment and plumbing

void WysController::installHooks(RichDocEditorState &state) {
    // Expires with the controller. The check on it comes first in live, because m_state cannot be
    // read through this once the controller is gone.
    std::weak_ptr<int> alive = m_alive;
    RichDocEditorState *target = &state;
    // A hook left behind on a state this controller has moved on from does nothing.
    auto live = [this, alive, target] { return !alive.expired() && m_state == target; };
    state.history().hooks.syncHistoryState = [this, live](const WysUndoState &s) {
        if (live())
            syncHistoryState(s.canUndo, s.canRedo);
    };
    state.formattingHooks.syncActiveFormatting = [this, live](const WysActiveFormatting &f) {
        if (live())
            syncActiveFormatting(f);
    };
    state.formattingHooks.recordLastSelection = [this, live](const DocumentSelection &s) {
        if (live())
            m_lastSelection = s;
    };
    state.formattingHooks.viewportChanged = [this, live](int tick) {
        if (live())
            m_viewport.setValue(tick);
    };
    state.formatPainter().onDisarmed = [this, live] {
        if (live() && m_chrome.onFormatPainterDisarmed)
            m_chrome.onFormatPainterDisarmed();
    };
}

void WysController::removeHooks(RichDocEditorState &state) {
    state.history().hooks.syncHistoryState = nullptr;
    state.formattingHooks.syncActiveFormatting = nullptr;
    state.formattingHooks.recordLastSelection = nullptr;
    state.formattingHooks.viewportChanged = nullptr;
    state.formatPainter().onDisarmed = nullptr;
}

void WysController::attach(RichDocEditorState &state) {
    m_state = &state;
    installHooks(state);
    std::weak_ptr<int> alive = m_alive;
    RichDocEditorState *target = &state;
    // Undo availability is published after the frame rather than during the attach. By then the
    // controller may be gone, another state attached or the view unmounted, and each of these
    // drops the sync.
    state.afterFrame([this, alive, target] {
        if (alive.expired() || m_state != target || !target->mounted())
            return;
        const WysUndoState s = target->history().historyState();
        syncHistoryState(s.canUndo, s.canRedo);
    });
}

void WysController::detach(RichDocEditorState &state) {
    // When a new editor attaches before the old one detaches, the late detach of the old one is
    // ignored and the new one stays attached.
    if (m_state != &state)
        return;
    removeHooks(state);
    m_state = nullptr;
}

void WysController::syncHistoryState(bool canUndo, bool canRedo) {
    m_undoState.setValue(WysUndoState{canUndo, canRedo});
}

void WysController::syncActiveFormatting(const WysActiveFormatting &value) { m_activeFormatting.setValue(value); }

WysController::Notifier<int> &WysController::viewportChange() {
    // The choice is made at the time of the call, so a reference fetched while detached does not
    // follow a later attach.
    return m_state ? m_viewport : detachedViewportFallback();
}

WysController::Notifier<int> &WysController::detachedViewportFallback() {
    static Notifier<int> never;
    return never;
}

bool WysController::mounted() const { return m_state && m_state->mounted(); }
bool WysController::loaded() const { return mounted() && !m_state->open().isOpening(); }

void WysController::safeExecute(const Command &command, bool restoreFocusAndSelection) {
    if (!mounted()) {
        logIgnored();
        return;
    }
    RichDocEditorState &s = *m_state;
    const auto selection = s.caretGuards().getCurrentSelection();
    // Overwritten only by a real selection, so after the caret is lost the earlier one remains to
    // be restored below.
    if (selection)
        m_lastSelection = selection;
    const bool focused = s.imeHooks.focusHasFocus && s.imeHooks.focusHasFocus();
    // Either loss is enough: with a selection but no focus, focus is requested and the same
    // selection is set again. A missing focus hook counts as unfocused.
    if (restoreFocusAndSelection && (!selection || !focused)) {
        if (!focused && s.viewHooks.requestFocus)
            s.viewHooks.requestFocus();
        auto *doc = s.tryGetDocumentOrNull();
        // The remembered block may have been deleted since, so it is looked up before the
        // selection is put back.
        if (m_lastSelection && doc && doc->getNodeById(m_lastSelection->base().nodeId()))
            s.caretGuards().setSelection(m_lastSelection);
    }
    s.noteUserInput();
    command(s);
}

} // namespace zd
