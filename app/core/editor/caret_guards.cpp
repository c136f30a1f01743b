// Keeps the caret out of the virtual header and footer and out of hidden markup, selects a
// wiki link whole when the caret would stop inside its hidden edge, and gathers the body
// positions, selection clamping and focus services the other editor rules use.
#include "core/editor/caret_guards.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer_commands.h"

namespace zd {

using namespace folivane;

namespace {

// isHiddenAt treats a character with this code as hidden whatever attributions it carries.
constexpr char16_t kGuardMathMarker = 0x2066;

bool isVirtual(const QString &id) { return id == kVirtualHeaderId || id == kVirtualFooterId; }

} // namespace

// A text node takes typed input when it has no qxBlockType or is a code block or an image caption;
// text nodes of other kinds do not, and a null node gives false.
bool CaretGuards::isTextInputTargetNode(const DocumentNodePtr &node) {
    if (!nodeAs<TextNode>(node))
        return false;
    const QVariant kind = node->getMetadataValue(QStringLiteral("qxBlockType"));
    if (!kind.isValid() || kind.isNull())
        return true;
    const QString k = kind.toString();
    return k == QStringLiteral("code_block") || k == QStringLiteral("image_caption");
}

DocumentNodePtr CaretGuards::firstBodyNode() const {
    if (!m_state.m_document)
        return nullptr;
    for (const auto &n : m_state.m_document->nodes())
        if (!isVirtual(n->id()))
            return n;
    return nullptr;
}

std::optional<DocumentPosition> CaretGuards::getFirstBodyPosition() const {
    const auto n = firstBodyNode();
    if (!n)
        return std::nullopt;
    if (nodeAs<TextNode>(n))
        return DocumentPosition(n->id(), TextNodePosition(0));
    // Blocks without text have no offsets, so their leading edge stands for the start.
    return DocumentPosition(n->id(), UpstreamDownstreamNodePosition::upstream());
}

std::optional<DocumentPosition> CaretGuards::getLastBodyPosition() const {
    if (!m_state.m_document)
        return std::nullopt;
    const auto &nodes = m_state.m_document->nodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (isVirtual((*it)->id()))
            continue;
        // The offset after the last character is the text's length, so a text of 5 characters
        // gives 5. Other blocks give their trailing edge.
        if (auto t = nodeAs<TextNode>(*it))
            return DocumentPosition(t->id(), TextNodePosition(t->text().length()));
        return DocumentPosition((*it)->id(), UpstreamDownstreamNodePosition::downstream());
    }
    return std::nullopt;
}

std::optional<DocumentPosition> CaretGuards::fallbackPosition() const {
    const auto s = m_state.m_restore.fallbackSelection();
    return s ? std::optional<DocumentPosition>(s->extent()) : std::nullopt;
}

void CaretGuards::setSelection(const std::optional<DocumentSelection> &selection) {
    if (m_state.m_composer)
        m_state.m_composer->selectionNotifier().setValue(selection);
}

std::optional<DocumentSelection> CaretGuards::getCurrentSelection() const {
    return m_state.m_composer ? m_state.m_composer->selection() : std::nullopt;
}

void CaretGuards::ensureFocus() {
    // A missing focus hook counts as not focused, so focus is then requested each time.
    if ((!m_state.imeHooks.focusHasFocus || !m_state.imeHooks.focusHasFocus()) && m_state.viewHooks.requestFocus)
        m_state.viewHooks.requestFocus();
}

void CaretGuards::focusEditorForBlockSelection() {
    // Unlike ensureFocus this asks for primary focus, so an editor that reports focus but not
    // primary focus still requests it.
    if ((!m_state.m_keys.keyHooks.hasPrimaryFocus || !m_state.m_keys.keyHooks.hasPrimaryFocus()) && m_state.viewHooks.requestFocus)
        m_state.viewHooks.requestFocus();
}

bool CaretGuards::isFocusWithinThisEditor() const {
    return caretHooks.focusWithinThisEditor && caretHooks.focusWithinThisEditor();
}

// The input side learns of the change first in both directions. Gaining focus lifts a caret
// suppression and clears the embedded focus; losing it closes the selection toolbar and the
// formula preview, unless that preview is pinned.
void CaretGuards::onFocusChange(bool focused) {
    m_state.m_input.setHasFocus(focused);
    if (focused) {
        if (m_state.m_ime.caretSuppressed())
            m_state.ime().setSuppressEditorCaret(false);
        if (caretHooks.setEmbeddedFocus)
            caretHooks.setEmbeddedFocus(false);
        return;
    }
    if (caretHooks.removeSelectionToolbar)
        caretHooks.removeSelectionToolbar();
    if (caretHooks.dismissLatexPreview && !(caretHooks.latexPreviewPinned && caretHooks.latexPreviewPinned()))
        caretHooks.dismissLatexPreview();
}

void CaretGuards::anchorSelectionToNode(const QString &nodeId, const NodePosition &position) {
    // While the caret is suppressed the selection is left as it is, so anchoring to a node cannot
    // bring the caret back.
    if (!m_state.m_ime.caretSuppressed())
        setSelection(DocumentSelection::collapsed(DocumentPosition(nodeId, position)));
}

void CaretGuards::updateVirtualHeaderNode(const DocumentNodePtr &header) {
    if (!m_state.m_document || m_state.m_document->isEmpty() || !header || m_state.m_document->first()->id() != kVirtualHeaderId)
        return;
    // The header is swapped only when the first node really is the virtual header; otherwise this
    // would delete a body block.
    m_state.m_document->deleteNodeAt(0);
    m_state.m_document->insertNodeAt(0, header);
    m_state.rebuild();
}

void CaretGuards::onSelectionPointerDown() {
    m_selectionPointerDown = true;
    ++m_pointerDownCount;
    if (caretHooks.removeSelectionToolbar)
        caretHooks.removeSelectionToolbar();
}

void CaretGuards::onSelectionPointerUp(std::function<void()> reportSelectionRect) {
    if (!m_selectionPointerDown)
        return;
    m_selectionPointerDown = false;
    const int down = m_pointerDownCount;
    m_state.afterFrame([this, down, report = std::move(reportSelectionRect)] {
        // The report runs a frame later, and a new press may have begun by then. If the release
        // saw count 3 and another press made it 4, the numbers differ and the older report is
        // dropped.
        if (m_state.m_mounted && down == m_pointerDownCount && report)
            report();
    });
}

bool CaretGuards::isHiddenAt(const AttributedText &text, int offset, const std::vector<AttributionPtr> &hidden) const {
    // The offset names the character after the caret, so a caret at the very end of the text is
    // never hidden.
    if (offset < 0 || offset >= text.length())
        return false;
    if (text.text().at(offset) == QChar(kGuardMathMarker))
        return true;
    for (const auto &a : text.getAllAttributionsAt(offset)) {
        // Without a list from the paragraph styles, the markup the display reader hides.
        if (!caretHooks.hiddenAttributions && isHiddenAttribution(a))
            return true;
        // A match on id alone is enough, so attributions that share an id but differ in their data
        // are hidden too.
        for (const auto &h : hidden)
            if (a->equals(*h) || a->id() == h->id())
                return true;
    }
    return false;
}

void CaretGuards::guardSet(const std::optional<DocumentSelection> &selection) {
    // Setting the selection can lead back into guardCursorAgainstHiddenZones, which returns at
    // once while this flag is set. It is cleared on an exception too, or the guard would stay off
    // afterwards.
    m_cursorGuardActive = true;
    try {
        setSelection(selection);
    } catch (...) {
        m_cursorGuardActive = false;
        throw;
    }
    m_cursorGuardActive = false;
}

// The cases run from strongest to weakest and each one handled returns: virtual header, virtual
// footer, suppressed caret, no selection, anything but a collapsed caret in paragraph text, hidden
// markup, and last wiki links.
void CaretGuards::guardCursorAgainstHiddenZones() {
    if (m_cursorGuardActive || !m_state.m_composer || !m_state.m_document)
        return;
    const auto s = m_state.m_composer->selection();
    if (s && s->extent().nodeId() == kVirtualHeaderId) {
        bool placed = false;
        if (caretHooks.focusHeaderTitleEnd) {
            m_cursorGuardActive = true;
            placed = caretHooks.focusHeaderTitleEnd();
            m_cursorGuardActive = false;
        }
        // Without the title hook, or when it reports failure, the caret goes to the first body
        // position; a document with no body block leaves it where it is.
        if (!placed)
            if (const auto first = getFirstBodyPosition())
                guardSet(DocumentSelection::collapsed(*first));
        return;
    }
    if (s && s->extent().nodeId() == kVirtualFooterId) {
        if (const auto last = getLastBodyPosition())
            guardSet(DocumentSelection::collapsed(*last));
        return;
    }
    if (m_state.m_ime.caretSuppressed()) {
        // A selection in a block that takes typing ends the suppression and brings focus back; any
        // other selection is cleared while the suppression lasts.
        if (s && isTextInputTargetNode(m_state.m_document->getNodeById(s->extent().nodeId()))) {
            m_state.ime().setSuppressEditorCaret(false);
            ensureFocus();
            m_lastGuardedSelection = s;
            return;
        }
        if (s)
            guardSet(std::nullopt);
        m_lastGuardedSelection.reset();
        return;
    }
    if (!s) {
        m_lastGuardedSelection.reset();
        return;
    }
    auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(s->extent().nodeId()));
    if (!s->isCollapsed() || !p || !s->extent().nodePosition().isText()) {
        m_lastGuardedSelection = s;
        return;
    }
    const AttributedText &text = p->text();
    const int length = text.length();
    const int o = s->extent().nodePosition().asText().offset();
    const auto hidden = caretHooks.hiddenAttributions ? caretHooks.hiddenAttributions() : std::vector<AttributionPtr>();
    if (isHiddenAt(text, o, hidden)) {
        // b becomes the first hidden offset of the run and c the first offset past it. With
        // characters 4 to 6 hidden and the caret at 5, b is 4 and c is 7.
        int b = o;
        while (b > 0 && isHiddenAt(text, b - 1, hidden))
            --b;
        int c = o;
        while (c < length && isHiddenAt(text, c, hidden))
            ++c;
        int target;
        const auto &last = m_lastGuardedSelection;
        // The recorded caret gives the direction: coming from 7 to 6 goes to 4, coming from 3 to 5
        // goes to 7. With no recorded caret in this paragraph the nearer edge wins, and a tie goes
        // to c.
        if (last && last->isCollapsed() && last->extent().nodeId() == p->id() && last->extent().nodePosition().isText())
            target = o < last->extent().nodePosition().asText().offset() ? b : c;
        else
            target = (o - b) < (c - o) ? b : c;
        // The target equals o when the caret already stands at the run's first offset and b was
        // chosen; it then stays, and the wiki link check below still runs.
        if (target != o) {
            try {
                guardSet(DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(target))));
                return;
            } catch (const std::exception &e) {
                qWarning("[CursorGuard] Error: %s", e.what());
            }
        }
    }
    // An empty paragraph has no last character, and std::clamp needs its upper bound not to be
    // below the lower one.
    if (length > 0) {
        const int at = std::clamp(o, 0, length - 1);
        for (const auto &span : text.spans()) {
            if (!dynamic_cast<const WikiLinkAttribution *>(span.attribution.get()))
                continue;
            // A span's end is its last character, hence the + 1 below. For a link over 3 to 9, a
            // caret at 4 to 9 selects 3 to 10, while a caret at 3 or 10 stays outside the link.
            if (span.start <= at && at <= span.end && span.start < o && o <= span.end) {
                try {
                    guardSet(DocumentSelection(DocumentPosition(p->id(), TextNodePosition(span.start)),
                                               DocumentPosition(p->id(), TextNodePosition(span.end + 1))));
                } catch (const std::exception &e) {
                    qWarning("[CursorGuard][AtomicWiki] Error: %s", e.what());
                }
                return;
            }
        }
    }
    // This caret was left where it stood, so it becomes the reference for the direction of the
    // next move.
    m_lastGuardedSelection = s;
}

} // namespace zd
