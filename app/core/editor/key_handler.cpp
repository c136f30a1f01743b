// The editor's application-level key handler: modifier tracking, the Escape ladder, undo and
// redo, the Enter meanings, block shortcuts, headings, font zoom, the snapshots after Enter,
// Backspace and Delete, and the clipboard keys. "Cmd" is the Control key here, as the key
// layer maps the macOS Command key; the Super key stays with the desktop.
#include "core/editor/key_handler.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/whole_block_selection.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <QKeyEvent>

namespace zd {

using namespace folivane;

namespace {

// The same character opens and closes a math span, so its occurrences are read in pairs.
constexpr char16_t kKeyMathMarker = 0x2066;

// The kind is kept in node metadata; a missing value reads as an empty string, which the callers
// below take as a paragraph with no special kind. The node must not be null.
QString storedKind(const DocumentNodePtr &node) { return node->getMetadataValue(QStringLiteral("qxBlockType")).toString(); }

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

struct Mods {
    bool cmd, shift, alt;
};

Mods modsOf(const QKeyEvent &event) {
    const auto m = event.modifiers();
    return {bool(m & Qt::ControlModifier), bool(m & Qt::ShiftModifier), bool(m & Qt::AltModifier)};
}

// Lets one shortcut match several key codes, since the key reported for a shifted digit or symbol
// can be either the plain or the shifted one.
bool keyIs(int key, std::initializer_list<int> keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

// The digit a key stands for, shifted or not on a US layout; -1 for any other key.
int digitOf(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    return -1;
}

} // namespace

// Zero-width spaces are removed before trimming, as they may stand between or beside ordinary
// blanks: a zero-width space followed by two spaces counts as empty, while "a" with blanks around
// it does not.
bool KeyHandler::isEffectivelyEmptyText(const QString &text) {
    QString t = text;
    t.remove(QChar(kZwsp));
    return t.trimmed().isEmpty();
}

// Stricter than isEffectivelyEmptyText(): the text must be empty or exactly one zero-width space,
// so a paragraph holding a single blank is not a placeholder. escSelectLeftCaptionImage() relies
// on this before it deletes a paragraph.
bool KeyHandler::isZwspPlaceholderNode(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p || !storedKind(p).isEmpty())
        return false;
    const QString &t = p->text().text();
    return t.isEmpty() || (t.size() == 1 && t.at(0) == QChar(kZwsp));
}

std::optional<DocumentSelection> KeyHandler::wholeBlocksSelection(const DocumentSelection &selection) const {
    if (!m_state.m_document)
        return std::nullopt;
    // The zd:: qualifier is needed: inside this member the plain name would find the member
    // itself, which hides the free function.
    return zd::wholeBlocksSelection(*m_state.m_document, selection);
}

bool KeyHandler::isWholeBlocksSelection(const DocumentSelection &selection) const {
    return m_state.m_document && zd::isWholeBlocksSelection(*m_state.m_document, selection);
}

// Collects the marker offsets of the caret's text and tests the caret against them two at a time.
// Both outer edges count as inside: with markers at 3 and 7, offsets 3 to 8 give true, 2 and 9
// give false.
bool KeyHandler::isCaretInsideMathSpan() const {
    if (!m_state.m_composer || !m_state.m_document)
        return false;
    const auto sel = m_state.m_composer->selection();
    if (!sel || !sel->isCollapsed() || !sel->extent().nodePosition().isText())
        return false;
    auto t = nodeAs<TextNode>(m_state.m_document->getNodeById(sel->extent().nodeId()));
    if (!t)
        return false;
    const QString &text = t->text().text();
    std::vector<int> markers;
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QChar(kKeyMathMarker))
            markers.push_back(i);
    const int o = sel->extent().nodePosition().asText().offset();
    // The step of two pairs an opening marker with its closing one. With an odd number of markers
    // the last has no partner and is ignored.
    for (size_t i = 0; i + 1 < markers.size(); i += 2)
        if (o >= markers[i] && o <= markers[i + 1] + 1)
            return true;
    return false;
}

// Runs a frame after Enter, once the new block exists. It drops the pending typing styles only
// when the caret stands at offset 0 of an effectively empty plain paragraph, list item or task, so
// that formatting from the previous line does not carry on.
void KeyHandler::clearInlineFormattingOnEmptyNewParagraph() {
    if (!m_state.m_composer || !m_state.m_document)
        return;
    const auto sel = m_state.m_composer->selection();
    if (!sel || !sel->isCollapsed() || !sel->extent().nodePosition().isText() ||
        sel->extent().nodePosition().asText().offset() != 0)
        return;
    const auto node = m_state.m_document->getNodeById(sel->extent().nodeId());
    auto t = nodeAs<TextNode>(node);
    if (!t)
        return;
    if (auto p = nodeAs<ParagraphNode>(node)) {
        // Paragraphs with a stored kind, headings and blockquotes keep their pending styles.
        if (!storedKind(p).isEmpty() || p->getMetadataValue(QStringLiteral("qxHeadingLevel")).isValid() ||
            p->blockType() == QStringLiteral("blockquote"))
            return;
    } else if (!nodeAs<ListItemNode>(node) && !nodeAs<TaskNode>(node)) {
        return;
    }
    if (!isEffectivelyEmptyText(t->text().text()))
        return;
    // The hook replaces the composer's own clearing when it is set; the two are not combined.
    if (keyHooks.clearInlineFormattingFromPreferences)
        keyHooks.clearInlineFormattingFromPreferences();
    else
        m_state.m_composer->preferences().clearStyles();
}

void KeyHandler::selectWholeBlock(const QString &nodeId, int start, int end) {
    if (!m_state.m_composer)
        return;
    m_state.m_composer->setSelectionWithReason(
        DocumentSelection(DocumentPosition(nodeId, TextNodePosition(start)), DocumentPosition(nodeId, TextNodePosition(end))));
    m_state.m_composer->preferences().clearStyles();
}

// First of two Escape steps around an image caption. It moves the caret to the paragraph after the
// caption, adding one if needed, and leaves a memo by which the next Escape can go back and select
// the image.
bool KeyHandler::leaveImageCaption() {
    if (!m_state.m_composer || !m_state.m_document || !m_state.m_editor)
        return false;
    const auto sel = m_state.m_composer->selection();
    if (!sel || !sel->isCollapsed())
        return false;
    auto caption = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(sel->extent().nodeId()));
    if (!caption || storedKind(caption) != QStringLiteral("image_caption"))
        return false;
    const int index = m_state.m_document->getNodeIndexById(caption->id());
    DocumentNodePtr landing;
    const auto next = m_state.m_document->getNodeAt(index + 1);
    // Only a paragraph without a stored kind that is not a horizontal rule can take the caret; any
    // other next node makes a new paragraph necessary.
    if (auto np = nodeAs<ParagraphNode>(next); np && storedKind(np).isEmpty() && !isHrNode(np))
        landing = next;
    bool inserted = false;
    if (!landing) {
        // Taken before the insertion, so the history holds the document without the added
        // paragraph. Nothing is pushed while the history is itself restoring a state.
        if (m_state.m_history.undoPhase() != UndoPhase::restoring)
            m_state.m_history.pushHistorySnapshot(QStringLiteral("leaveImageCaption"));
        // The lone zero-width space is what lets isZwspPlaceholderNode() recognise this paragraph
        // later, as long as nothing has been typed into it.
        landing = std::make_shared<ParagraphNode>(m_state.ids().uniqueNid(), AttributedText(QString(QChar(kZwsp))));
        m_state.m_editor->execute(std::make_shared<InsertNodeAtIndexRequest>(index + 1, landing));
        inserted = true;
        m_state.rebuild();
        // The editor may be unmounted before the frame ends, hence the check inside the callback.
        m_state.afterFrame([this] {
            if (m_state.m_mounted)
                m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("leaveImageCaption"));
        });
    }
    m_state.m_composer->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(landing->id(), TextNodePosition(0))));
    // The memo needs the image's id. Without one the old memo is dropped, so a later Escape cannot
    // act on an earlier caption. The edit counter is read after the insertion; any change from
    // that value makes the memo stale.
    const QVariant image = caption->getMetadataValue(QStringLiteral("_captionFor"));
    if (image.typeId() == QMetaType::QString)
        m_captionEscapeMemo = CaptionEscapeMemo{caption->id(), m_state.m_editCounter, image.toString(), inserted, landing->id()};
    else
        m_captionEscapeMemo.reset();
    return true;
}

// Second Escape step: from the landing paragraph it selects the image together with its caption.
// The memo is used up on entry whatever the outcome, so it gets one attempt only.
bool KeyHandler::escSelectLeftCaptionImage() {
    const auto memo = std::move(m_captionEscapeMemo);
    // Moving from an optional leaves it engaged with a moved-from value, so it has to be reset
    // explicitly.
    m_captionEscapeMemo.reset();
    if (!memo || memo->editCounter != m_state.m_editCounter || !m_state.m_composer || !m_state.m_document || !m_state.m_editor)
        return false;
    // The caret must still be where leaveImageCaption() put it, at offset 0 of the landing
    // paragraph; otherwise the user has moved on and Escape keeps its other meanings.
    const auto sel = m_state.m_composer->selection();
    if (!sel || !sel->isCollapsed() || sel->extent().nodeId() != memo->landingId ||
        !sel->extent().nodePosition().isText() || sel->extent().nodePosition().asText().offset() != 0)
        return false;
    const auto image = m_state.m_document->getNodeById(memo->imageId);
    auto caption = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(memo->captionId));
    if (!image || !caption || storedKind(caption) != QStringLiteral("image_caption"))
        return false;
    // Worked out before anything is deleted, so a failure here leaves the document untouched.
    const auto widened = wholeBlocksSelection(DocumentSelection(
        DocumentPosition(image->id(), image->beginningPosition()), DocumentPosition(caption->id(), TextNodePosition(0))));
    if (!widened)
        return false;
    // Removes the paragraph only if the first step inserted it and it is still a bare placeholder.
    // A paragraph that was there before, or has text by now, stays.
    if (memo->insertedPlaceholder && isZwspPlaceholderNode(m_state.m_document->getNodeById(memo->landingId))) {
        m_state.m_editor->execute(std::make_shared<DeleteNodeRequest>(memo->landingId));
        m_state.rebuild();
    }
    m_state.m_composer->setSelectionWithReason(*widened);
    return true;
}

// Works as a toggle: a selection that does not cover whole blocks is widened to them, and one that
// already does is cleared by the next Escape.
bool KeyHandler::escSelectBlocks() {
    if (!m_state.m_composer)
        return false;
    const auto sel = m_state.m_composer->selection();
    if (!sel)
        return false;
    if (isWholeBlocksSelection(*sel)) {
        m_state.m_composer->clearSelection();
        return true;
    }
    const auto widened = wholeBlocksSelection(*sel);
    if (!widened || widened->isCollapsed())
        return false;
    // A selection that would begin or end in the virtual header or footer is refused, leaving
    // Escape unhandled here.
    for (const QString &id : {widened->base().nodeId(), widened->extent().nodeId()})
        if (id == kVirtualHeaderId || id == kVirtualFooterId)
            return false;
    m_state.m_composer->setSelectionWithReason(*widened);
    return true;
}

// Returns true when the key is consumed and false to let it go on to the other handlers. The steps
// depend on their order, as an earlier match hides the later ones.
bool KeyHandler::onKeyEvent(const QKeyEvent &event) {
    const int key = event.key();
    const bool down = event.type() == QEvent::KeyPress;
    const bool repeat = event.isAutoRepeat();
    // 1. Modifier tracking: Control is both the command key and the control key here.
    if (key == Qt::Key_Control) {
        // Comes before the filters below because releases must be seen too; otherwise the modifier
        // would stay marked as held.
        m_state.m_input.setModifierKeysHeld(down, down);
    }
    // 2. Escape closes a link preview whatever has the focus.
    if (down && !repeat && key == Qt::Key_Escape && keyHooks.linkPreviewShown && keyHooks.linkPreviewShown()) {
        if (keyHooks.dismissLinkPreview)
            keyHooks.dismissLinkPreview();
        return true;
    }
    // 3. Only first key-downs while the editor holds the primary focus.
    if (!down || repeat || !keyHooks.hasPrimaryFocus || !keyHooks.hasPrimaryFocus())
        return false;
    const Mods m = modsOf(event);
    // 4. The Escape ladder.
    if (key == Qt::Key_Escape) {
        // The first rung that reports true ends the key press, so one Escape does one thing.
        // leaveImageCaption() stands before escSelectLeftCaptionImage() because it writes the memo
        // that the latter reads on the next press. If no rung applies, the key falls through and
        // ends unconsumed.
        if (keyHooks.removeSelectionToolbar && keyHooks.removeSelectionToolbar())
            return true;
        if (keyHooks.disarmFormatPainter && keyHooks.disarmFormatPainter())
            return true;
        if (leaveImageCaption())
            return true;
        if (escSelectLeftCaptionImage())
            return true;
        if (keyHooks.leaveActiveSection && keyHooks.leaveActiveSection())
            return true;
        if (escSelectBlocks())
            return true;
    }
    // 5. Pen mode.
    if (key == Qt::Key_I && m.shift && m.cmd && keyHooks.togglePenMode) {
        keyHooks.togglePenMode();
        return true;
    }
    // 6.
    m_state.noteUserInput();
    // 9. Undo and redo.
    const bool undo = m.cmd && key == Qt::Key_Z && !m.shift;
    const bool redo = m.cmd && (key == Qt::Key_Y || (key == Qt::Key_Z && m.shift));
    if (undo || redo) {
        // With the caret suppressed, the key is passed on before the history or its hooks are
        // touched.
        if (m_state.m_ime.caretSuppressed())
            return false;
        // The routing hook is asked first; when it reports true the document history does not
        // move.
        const auto &route = undo ? m_state.m_history.hooks.routeInkOrDecorationUndo : m_state.m_history.hooks.routeInkOrDecorationRedo;
        if (route && route())
            return true;
        // The composition is ended before the history changes the text beneath it.
        m_state.ime().breakImeCompositionSoft();
        if (undo)
            m_state.m_history.undo();
        else
            m_state.m_history.redo();
        return true;
    }
    // 10. Enter.
    if (isEnterKey(key) && !m.cmd && !m.shift && !m.alt) {
        // Only a non-empty range counts as composing: (4, 6) leaves Enter to others, while (4, 4)
        // or a negative bound does not.
        const auto composing = keyHooks.clientComposingRange ? keyHooks.clientComposingRange() : std::nullopt;
        if ((composing && composing->first >= 0 && composing->second >= 0 && composing->first != composing->second) ||
            isCaretInsideMathSpan())
            return false;
        m_state.ime().breakImeCompositionSoft();
        const auto sel = m_state.m_composer ? m_state.m_composer->selection() : std::nullopt;
        if (sel && sel->isCollapsed() && m_state.m_document) {
            if (auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(sel->extent().nodeId()))) {
                const QString kind = storedKind(p);
                // In a code block Enter adds a newline to the text instead of splitting the node.
                // For "abcd" with the caret at 2 the text becomes "ab\ncd" and the caret goes to
                // 3.
                if ((p->blockType() == QStringLiteral("code_block") || kind == QStringLiteral("code_block")) &&
                    sel->extent().nodePosition().isText()) {
                    const int o = sel->extent().nodePosition().asText().offset();
                    const QString &t = p->text().text();
                    RichDocEditorState::SetParagraphTextOptions options;
                    // Both automatic conversions are off for this edit, since lines of code can
                    // look like block markup.
                    options.allowBlockAutoConvert = false;
                    options.allowMdPrefixAutoConvert = false;
                    m_state.setParagraphText(p, t.left(o) + QLatin1Char('\n') + t.mid(o), options);
                    const QString id = p->id();
                    // The caret is placed after the frame, once the new text is in. The node is
                    // looked up again by id, as it may be gone by then.
                    m_state.afterFrame([this, id, o] {
                        if (!m_state.m_mounted || !m_state.m_document || !m_state.m_composer || !m_state.m_document->getNodeById(id))
                            return;
                        m_state.m_composer->setSelectionWithReason(
                            DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(o + 1))));
                    });
                    return true;
                }
                // A diagram consumes Enter without any change, so the node is neither split nor
                // edited.
                if (p->blockType() == QStringLiteral("diagram") || kind == QStringLiteral("diagram"))
                    return true;
            }
        }
        // Queued before the list hook runs, so the check follows whether that hook or a later
        // handler applies Enter.
        m_state.afterFrame([this] {
            if (m_state.m_mounted)
                clearInlineFormattingOnEmptyNewParagraph();
        });
        // A true result returns here, so step 15 queues no snapshot for this key.
        if (keyHooks.smartListEnter && keyHooks.smartListEnter())
            return true;
    }
    // 11. Block shortcuts.
    if (m.cmd) {
        // An unset hook gives false, so the key goes on to the later tests instead of being
        // swallowed.
        auto run = [](const std::function<void()> &hook) {
            if (!hook)
                return false;
            hook();
            return true;
        };
        if (keyIs(key, {Qt::Key_QuoteLeft}) && !m.shift && keyHooks.toggleInlineAttribution) {
            keyHooks.toggleInlineAttribution(QStringLiteral("inline_code"));
            return true;
        }
        if (key == Qt::Key_Q && run(keyHooks.toggleBlockquoteNode))
            return true;
        if (m.shift && keyIs(key, {Qt::Key_8, Qt::Key_Asterisk}) && run(keyHooks.toggleUnorderedListNode))
            return true;
        if (m.shift && keyIs(key, {Qt::Key_7, Qt::Key_Ampersand}) && run(keyHooks.toggleOrderedListNode))
            return true;
        if (key == Qt::Key_T && run(keyHooks.toggleTaskNode))
            return true;
        if (m.shift && keyIs(key, {Qt::Key_QuoteLeft, Qt::Key_AsciiTilde}) && run(keyHooks.toggleCodeBlockNode))
            return true;
        if (m.shift && keyHooks.setBlockAlign) {
            // Any other key gives null and falls through to the shortcuts below.
            const char *align = key == Qt::Key_L ? "left" : key == Qt::Key_E ? "center" : key == Qt::Key_R ? "right" : nullptr;
            if (align) {
                keyHooks.setBlockAlign(QString::fromLatin1(align));
                return true;
            }
        }
        // 12.
        if (m.shift && key == Qt::Key_A)
            return false;
        // 13. Headings.
        if (m.alt) {
            // Tested before font zoom, so Cmd+Alt+0 calls safeHeading(0) while Cmd+0 resets the
            // font size. Digits 7 to 9 are not taken here.
            const int d = digitOf(key);
            if (d >= 0 && d <= 6 && keyHooks.safeHeading) {
                keyHooks.safeHeading(d);
                return true;
            }
        }
        // 14. Font zoom.
        std::optional<double> size;
        if (keyIs(key, {Qt::Key_Equal, Qt::Key_Plus}))
            size = clampFontSize(m_runtimeFontSize + 1);
        else if (key == Qt::Key_Minus)
            size = clampFontSize(m_runtimeFontSize - 1);
        else if (key == Qt::Key_0 && !m.alt)
            size = clampFontSize(m_baseFontSize);
        if (size) {
            // At a clamp limit the size does not change, so there is no rebuild or notification,
            // yet the key is still consumed.
            if (*size != m_runtimeFontSize) {
                m_runtimeFontSize = *size;
                m_state.rebuild();
                if (keyHooks.onFontSizeChanged)
                    keyHooks.onFontSizeChanged(*size);
            }
            return true;
        }
    }
    // 15. The snapshot after the chain applied Enter, Backspace or Delete.
    if ((isEnterKey(key) || key == Qt::Key_Backspace || key == Qt::Key_Delete) && !m.cmd) {
        // The key is not consumed: false lets the other handlers apply it, and the snapshot waits
        // for the frame to record the result. The undo phase is checked when the callback runs,
        // not when it is queued.
        const QString reason = isEnterKey(key) ? QStringLiteral("enter") : QStringLiteral("backspace/delete");
        m_state.afterFrame([this, reason] {
            if (m_state.m_mounted && m_state.m_history.undoPhase() != UndoPhase::restoring)
                m_state.m_history.pushHistorySnapshot(reason, true);
        });
        return false;
    }
    // 16. Clipboard and select-all.
    if (m.cmd) {
        if (key == Qt::Key_C && !m.shift && keyHooks.copySelection) {
            if (m_state.m_ime.caretSuppressed())
                return false;
            keyHooks.copySelection();
            return true;
        }
        if (key == Qt::Key_X && keyHooks.cutSelection) {
            if (m_state.m_ime.caretSuppressed())
                return false;
            // The draft state is marked and the snapshot pushed before the hook runs, so the
            // history holds the text as it was before the cut.
            m_state.m_drafts.setMdDirty(true);
            m_state.m_lastDraftText.clear();
            m_state.m_history.pushHistorySnapshot(QStringLiteral("cut"), true);
            // With Shift the preparation above still takes place, but the key is passed on instead
            // of calling the hook.
            if (m.shift)
                return false;
            keyHooks.cutSelection();
            return true;
        }
        if (key == Qt::Key_V && m.shift && keyHooks.pastePlainText) {
            if (m_state.m_ime.caretSuppressed())
                return false;
            keyHooks.pastePlainText();
            return true;
        }
        if (key == Qt::Key_V && !m.shift && keyHooks.handleCtrlVPaste) {
            if (m_state.m_ime.caretSuppressed())
                return false;
            keyHooks.handleCtrlVPaste();
            return true;
        }
        if (key == Qt::Key_A && !m.shift) {
            if (m_state.m_ime.caretSuppressed())
                return false;
            // Selects from the first to the last body position. If either is missing the selection
            // stays as it is, but the key is still consumed.
            const auto first = m_state.m_caretGuards.getFirstBodyPosition();
            const auto last = m_state.m_caretGuards.getLastBodyPosition();
            if (first && last && m_state.m_composer)
                m_state.m_composer->setSelectionWithReason(DocumentSelection(*first, *last));
            return true;
        }
    }
    return false;
}

} // namespace zd
