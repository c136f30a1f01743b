#pragma once
// The editor pane's handle on the rich editor: formatting, block types, inserts, find,
// focus and caret, scrolling and geometry, draft flushing and Markdown export, in-place
// reload and a few queries, each forwarded to the editor state it is attached to. Publishes
// the undo availability, the formatting at the caret and viewport changes.
//
// Without an attached state (or while its view is unmounted or a large note is loading)
// commands are dropped and queries give their neutral values.
#include "core/editor/doc_snapshot.h"
#include "core/editor/editor_formatting.h"
#include "core/editor/reload_selection_anchor.h"
#include "core/editor/wys_ai_writing.h"
#include "core/editor/wys_caret.h"
#include "core/editor/wys_chrome.h"
#include "core/editor/wys_clipboard.h"
#include "core/editor/wys_drafts.h"
#include "core/editor/wys_find.h"
#include "core/editor/wys_formatting.h"
#include "core/editor/wys_geometry.h"
#include "core/editor/wys_history.h"
#include "core/editor/wys_inserts.h"
#include "core/editor/wys_links.h"
#include "core/editor/wys_reload.h"
#include "core/editor/wys_sections.h"

#include "folivane/editor/pausable_value_notifier.h"
#include "folivane/model/document_position.h"
#include "folivane/model/document_node.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

using Json = nlohmann::ordered_json;
class RichDocEditorState;

// The label of the format painter's block part.
QString blockFormatLabel(const BlockFormat &format);

class WysController {
public:
    WysController();
    ~WysController();
    WysController(const WysController &) = delete;
    WysController &operator=(const WysController &) = delete;

    template <class T> using Notifier = folivane::PausableValueNotifier<T>;
    using Command = std::function<void(RichDocEditorState &)>;

    // ---- attachment and plumbing
    void attach(RichDocEditorState &state);
    void detach(RichDocEditorState &state);
    RichDocEditorState *state() const { return m_state; }
    void syncHistoryState(bool canUndo, bool canRedo);
    void syncActiveFormatting(const WysActiveFormatting &value);
    void safeExecute(const Command &command, bool restoreFocusAndSelection = true);
    Notifier<WysUndoState> &undoState() { return m_undoState; }
    Notifier<WysActiveFormatting> &activeFormatting() { return m_activeFormatting; }
    // The attached state's viewport changes; while detached, a notifier that never fires.
    Notifier<int> &viewportChange();
    static Notifier<int> &detachedViewportFallback();
    const std::optional<folivane::DocumentSelection> &lastSelection() const { return m_lastSelection; }

    // ---- inline and block formatting
    WysFormatting &formatting() { return m_formatting; }

    // ---- inserts at the caret
    WysInserts &inserts() { return m_inserts; }

    // ---- links
    WysLinks &links() { return m_links; }

    // ---- sections and block order
    WysSections &sections() { return m_sections; }

    // ---- clipboard
    WysClipboard &clipboard() { return m_clipboard; }

    // ---- undo
    WysHistory &history() { return m_history; }

    // ---- find
    WysFind &find() { return m_find; }

    // ---- scrolling and geometry
    WysGeometry &geometry() { return m_geometry; }
    const WysGeometry &geometry() const { return m_geometry; }

    // ---- draft and Markdown
    WysDrafts &drafts() { return m_drafts; }

    // ---- in-place reload
    WysReload &reload() { return m_reload; }

    // ---- focus, caret and selection
    WysCaret &caret() { return m_caret; }

    // ---- chrome, format painter, page ink
    WysChrome &chrome() { return m_chrome; }

    // ---- AI writing and canvas data
    WysAiWriting &aiWriting() { return m_aiWriting; }

private:
    friend class WysAiWriting;
    friend class WysCaret;
    friend class WysChrome;
    friend class WysDrafts;
    friend class WysFind;
    friend class WysFormatting;
    friend class WysGeometry;
    friend class WysInserts;
    friend class WysLinks;
    friend class WysReload;

    bool attached() const { return m_state != nullptr; }
    bool mounted() const;
    bool loaded() const;
    void installHooks(RichDocEditorState &state);
    void removeHooks(RichDocEditorState &state);

    RichDocEditorState *m_state = nullptr;
    std::optional<folivane::DocumentSelection> m_lastSelection;
    Notifier<WysUndoState> m_undoState;
    Notifier<WysActiveFormatting> m_activeFormatting;
    Notifier<int> m_viewport;
    // Deferred work and the state's hooks check that the controller still lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    WysInserts m_inserts{*this};
    WysAiWriting m_aiWriting{*this};
    WysFormatting m_formatting{*this};
    WysGeometry m_geometry{*this};
    WysCaret m_caret{*this};
    WysSections m_sections{*this};
    WysChrome m_chrome{*this};
    WysClipboard m_clipboard{*this};
    WysDrafts m_drafts{*this};
    WysFind m_find{*this};
    WysReload m_reload{*this};
    WysLinks m_links{*this};
    WysHistory m_history{*this};
};

} // namespace zd
