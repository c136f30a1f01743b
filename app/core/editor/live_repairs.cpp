// Repairs of the caret's paragraph right after each change: wiki-link spans, typed rule
// lines, quote and heading prefixes, legacy link markup and the sticky styles at the caret.
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

// Does no repair itself: it picks the paragraph holding a collapsed caret and leaves the work to
// runRepairPass after the frame. A range selection, or a caret in another type of block, ends it
// here.
void RichDocEditorState::onDocumentChange() {
    if (!m_composer)
        return;
    const auto sel = m_composer->selection();
    if (!sel || !sel->isCollapsed() || !m_document)
        return;
    auto p = nodeAs<ParagraphNode>(m_document->getNodeById(sel->extent().nodeId()));
    if (!p)
        return;
    // The id is kept instead of the node, because the node may be replaced or gone by the time the
    // callback runs; runRepairPass looks it up again.
    const QString id = p->id();
    const bool reparse = LegacyRepairs::shouldReparseLegacyLinks(plainText(p->text()));
    afterFrame([this, id, reparse] { runRepairPass(id, reparse); });
}

void RichDocEditorState::dispose() {
    if (m_ghost.ghostHooks.dismiss)
        m_ghost.ghostHooks.dismiss();
    // The listener is taken off only when the current document is the one it was registered on.
    // The stored pointer is compared and never followed, as the document behind it may no longer
    // exist.
    if (m_listenedDocument && m_listenedDocument == m_document.get() && m_documentChangeListener)
        m_document->removeListener(m_documentChangeListener);
    // Zero and null stand for no listener, so a second call does not remove it twice.
    m_documentChangeListener = 0;
    m_listenedDocument = nullptr;
    m_open.cancelOpenWarmup();
    m_drafts.stopPolling();
}

// The repairs run in a fixed order, and a rule line or prefix conversion ends the pass: the link
// and sticky-style steps then wait for a later change.
void RichDocEditorState::runRepairPass(const QString &nodeId, bool reparse) {
    if (!m_mounted || !m_document)
        return;
    auto p = nodeAs<ParagraphNode>(m_document->getNodeById(nodeId));
    if (!p)
        return;
    // Wiki-link spans.
    const bool busy = repairHooks.wikiLinkRepairBusy && repairHooks.wikiLinkRepairBusy();
    if (!busy && repairHooks.scheduleWikiLinkRepairIfNeeded)
        for (const auto &s : p->text().spans())
            if (attrAs<WikiLinkAttribution>(s.attribution)) {
                // One request covers the whole paragraph, so the first link span is enough.
                repairHooks.scheduleWikiLinkRepairIfNeeded(nodeId);
                break;
            }
    const QString kind = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
    // Text in these blocks is literal or already converted, so neither the rule nor the prefix
    // shortcuts may touch it.
    const bool blockKind = kind == QStringLiteral("code_block") || kind == QStringLiteral("math_block") || kind == QStringLiteral("hr");
    const QString plain = plainText(p->text());
    // Rule line.
    if (!blockKind && md::hrRe().match(plain.trimmed()).hasMatch()) {
        SetParagraphTextOptions o;
        o.recordHistory = true;
        setParagraphText(p, plain.trimmed(), o);
        m_drafts.emitDraftNowFromDoc(QStringLiteral("hr_shortcut"));
        return;
    }
    // Quote and heading prefixes.
    const auto sel = m_composer ? m_composer->selection() : std::nullopt;
    // The caret must still be in this paragraph, since the frame delay may have let it move, and
    // the flag keeps a pass that starts during the replacement from converting again.
    if (!m_applyingPrefixShortcut && !blockKind && sel && sel->isCollapsed() && sel->extent().nodeId() == nodeId &&
        sel->extent().nodePosition().isText() && m_editor) {
        const int c = sel->extent().nodePosition().asText().offset();
        static const QRegularExpression quoteRe(QStringLiteral("^([\u200B\\s]{0,10})(>+)(\\s+)(.*)$"));
        // White space after the marks is required, so "#tag" stays as typed, and seven marks in a
        // row do not match. The full-width number sign counts like the plain one.
        static const QRegularExpression headingRe(QStringLiteral("^([\u200B\\s]{0,10})([#\uFF03]{1,6})(\\s+)(.*)$"));
        QVariantMap meta = p->metadata();
        AttributedText text;
        int caret = 0;
        QString reason;
        if (const auto q = quoteRe.match(plain); q.hasMatch()) {
            // A prefix with nothing after it still gets a zero-width space as its text.
            const QString rest = q.captured(4);
            text = toDisplayWithStyling(rest.isEmpty() ? QString(QChar(kZwsp)) : rest);
            meta.insert(QStringLiteral("blockType"), QStringLiteral("blockquote"));
            meta.remove(QStringLiteral("qxHeadingLevel"));
            // The caret moves left by the length of the removed prefix: in "> Note" a caret at 6
            // becomes 6 - 0 - 1 - 1 = 4, the end of "Note". The clamp below covers a caret that
            // stood inside the prefix.
            caret = c - int(q.capturedLength(1) + q.capturedLength(2) + q.capturedLength(3));
            reason = QStringLiteral("md_quote_autoconvert");
        } else if (const auto h = headingRe.match(plain); h.hasMatch()) {
            const int level = std::clamp(int(h.capturedLength(2)), 1, 6);
            const QString rest = h.captured(4);
            text = toDisplayWithStyling(rest.isEmpty() ? QString(QChar(kZwsp)) : rest);
            if (!text.isEmpty())
                text.addAttribution(named(QStringLiteral("h%1_body").arg(level)), {0, text.length() - 1});
            // A paragraph is either a heading or a quote, so each branch removes the key that the
            // other one sets.
            meta.insert(QStringLiteral("qxHeadingLevel"), level);
            meta.remove(QStringLiteral("blockType"));
            caret = c - int(h.capturedLength(1) + h.capturedLength(2) + h.capturedLength(3));
            reason = QStringLiteral("md_heading_autoconvert");
        }
        if (!reason.isEmpty()) {
            caret = std::clamp(caret, 0, text.length());
            m_applyingPrefixShortcut = true;
            try {
                // Text and caret change in one batch, and the node keeps its id, so the new
                // selection refers to a block that exists.
                m_editor->execute(EditRequests{
                    std::make_shared<ReplaceNodeRequest>(nodeId, std::make_shared<ParagraphNode>(nodeId, text, meta, p->indent())),
                    std::make_shared<ChangeSelectionRequest>(
                        DocumentSelection::collapsed(DocumentPosition(nodeId, TextNodePosition(caret, TextAffinity::downstream))),
                        SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
            } catch (...) {
                // Left set after a failure, the flag would switch off the prefix shortcuts from
                // then on.
                m_applyingPrefixShortcut = false;
                throw;
            }
            m_applyingPrefixShortcut = false;
            m_drafts.emitDraftNowFromDoc(reason);
            return;
        }
    }
    bool changed = false;
    if (reparse) {
        m_legacyRepairs.normalizeLegacyLinksToNativeInParagraphOnLoad(p);
        changed = true;
    }
    // Each hook that is set runs, even after an earlier one reported a change; the view is then
    // rebuilt once for all of them.
    for (const auto *sticky : {&repairHooks.applyStickyWebLinkAtCaretIfNeeded, &repairHooks.applyStickyInlineMathAtCaretIfNeeded,
                               &repairHooks.applyStickyHeadingBodyAtCaretIfNeeded})
        if (*sticky && (*sticky)(p))
            changed = true;
    if (changed)
        rebuild();
}

} // namespace zd
