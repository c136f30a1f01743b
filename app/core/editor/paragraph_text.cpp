// Replacing a paragraph's whole text by a string: block shortcuts (rule, display math, quote
// and heading prefixes), verbatim fences, the heading body style, and the caret mapped over.
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/editor.h"

namespace zd {

using namespace folivane;

namespace {

// Rewrites a paragraph from a string and installs the result under the old paragraph's id and
// index. setParagraphText first reads the fence, rule and heading state from the old text's
// attributions, since a fence switches the shortcuts off, then tries a rule, display math and a
// quote or heading prefix in that order. The rule and math exits put the caret in the paragraph
// below and return; the common path styles the text, installs it and carries the selection over.
const QString kRuleText = QString(7, QChar(0x2015));

bool hasSpanOf(const AttributedText &text, const QString &id) {
    for (const auto &s : text.spans())
        if (isNamed(s.attribution, id))
            return true;
    return false;
}

// Maps one end of a selection in the replaced paragraph into the new text.
DocumentPosition mapEnd(const DocumentPosition &p, const QString &nodeId, int shift, int length) {
    // An end that lies in another block passes through, so a selection across blocks keeps its far
    // end.
    if (p.nodeId() != nodeId || !p.nodePosition().isText())
        return p;
    // With shift -3 and length 5, offset 8 becomes 5, while offset 1 becomes -2 and is clamped to
    // 0.
    const int offset = std::clamp(p.nodePosition().asText().offset() + shift, 0, length);
    return DocumentPosition(nodeId, TextNodePosition(offset, TextAffinity::downstream));
}

} // namespace

void RichDocEditorState::installParagraphInPlace(const DocumentNodePtr &old, const DocumentNodePtr &replacement) {
    const int index = m_document->getNodeIndexById(old->id());
    if (index < 0)
        return;
    // The index found before the deletion is used again for the insertion, so the blocks after it
    // keep their places.
    m_document->deleteNodeAt(index);
    m_document->insertNodeAt(index, replacement);
    // The document's listeners hear only edits run through the editor: without the mark a
    // flush right after this change would find nothing to write.
    m_drafts.markMdDirty();
}

void RichDocEditorState::setParagraphText(const DocumentNodePtr &node, const QString &newText,
                                          const SetParagraphTextOptions &o) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p || !m_document || m_document->getNodeIndexById(p->id()) < 0)
        return;
    // Pushed before the first edit so that undo leads back to the old text; a change made while
    // undo itself is restoring adds no entry.
    if (o.recordHistory && m_history.undoPhase() != UndoPhase::restoring)
        m_history.pushHistorySnapshot(QStringLiteral("_setParagraphText"));
    const AttributedText &cur = p->text();
    const QString curTrim = cur.text().trimmed();
    bool codeFence = false, latexFence = false;
    if (!cur.isEmpty()) {
        codeFence = hasSpanOf(cur, QStringLiteral("code_block")) || hasSpanOf(cur, QStringLiteral("code_block_placeholder"));
        latexFence = hasSpanOf(cur, QStringLiteral("latex_block"));
    } else {
        // Empty text has no characters to carry a style, so only a span covering offset 0 counts,
        // such as the {0, 0} that the code fence branch below asks for on empty text.
        for (const auto &s : cur.spans())
            if (s.start <= 0 && s.end >= 0) {
                codeFence = codeFence || isNamed(s.attribution, QStringLiteral("code_block")) ||
                            isNamed(s.attribution, QStringLiteral("code_block_placeholder"));
                latexFence = latexFence || isNamed(s.attribution, QStringLiteral("latex_block"));
            }
    }
    codeFence = codeFence || curTrim == QStringLiteral("```");
    latexFence = !codeFence && (latexFence || curTrim == QStringLiteral("$$"));
    const bool inFence = codeFence || latexFence;
    // A paragraph that is already a rule is installed as a rule again whatever newText says,
    // provided block conversion is allowed.
    const bool isRule = !cur.isEmpty() && hasSpanOf(cur, QStringLiteral("hr_line"));
    std::optional<int> level;
    // The lowest level found wins. It is put back on the new text below, as a plain string brings
    // no attributions along.
    for (int l = 1; l <= 6 && !level; ++l)
        if (hasSpanOf(cur, QStringLiteral("h%1_body").arg(l)))
            level = l;

    const QString id = p->id();
    // Horizontal rule.
    if (!inFence && o.allowBlockAutoConvert && (isRule || md::hrRe().match(newText.trimmed()).hasMatch())) {
        AttributedText rule(kRuleText);
        rule.addAttribution(named(QStringLiteral("hr_line")), {0, int(kRuleText.size()) - 1});
        QVariantMap meta = p->metadata();
        meta.insert(QStringLiteral("qxBlockType"), QStringLiteral("hr"));
        installParagraphInPlace(p, std::make_shared<ParagraphNode>(id, rule, meta, p->indent()));
        const int index = m_document->getNodeIndexById(id);
        DocumentNodePtr next = m_document->getNodeAt(index + 1);
        // The caret needs a text block under the rule, so a paragraph holding only kZwsp is added
        // unless one already follows.
        if (!nodeAs<ParagraphNode>(next)) {
            next = std::make_shared<ParagraphNode>(Editor::createNodeId(), AttributedText(QString(QChar(kZwsp))));
            m_document->insertNodeAt(index + 1, next);
        }
        if (m_composer)
            m_composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(next->id(), TextNodePosition(0))));
        rebuild();
        return;
    }
    // Display math.
    static const QRegularExpression mathRe(QStringLiteral("^\\s*\\$\\$(.+?)\\$\\$\\s*$"));
    if (!inFence && o.allowBlockAutoConvert) {
        const auto m = mathRe.match(newText.trimmed());
        if (m.hasMatch()) {
            // For $$ a+b $$ the capture trims to a+b; with only blanks between the markers nothing
            // is left, and kZwsp stands in.
            const QString latex = m.captured(1).trimmed();
            const QVariantMap meta{{QStringLiteral("blockType"), QStringLiteral("math_block")},
                                   {QStringLiteral("qxBlockType"), QStringLiteral("math_block")}};
            installParagraphInPlace(p, std::make_shared<ParagraphNode>(
                                           id, AttributedText(latex.isEmpty() ? QString(QChar(kZwsp)) : latex), meta));
            const int index = m_document->getNodeIndexById(id);
            DocumentNodePtr next = m_document->getNodeAt(index + 1);
            auto nextPara = nodeAs<ParagraphNode>(next);
            // A display math block is a paragraph node too, so its type is checked as well;
            // otherwise the caret would land inside the next formula.
            if (!nextPara || nextPara->blockType() == QStringLiteral("math_block")) {
                next = std::make_shared<ParagraphNode>(Editor::createNodeId(), AttributedText(QString(QChar(kZwsp))));
                m_document->insertNodeAt(index + 1, next);
            }
            if (m_composer)
                m_composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(next->id(), TextNodePosition(0))));
            rebuild();
            m_drafts.emitDraftNowFromDoc(QStringLiteral("pasteBlockMath"));
            return;
        }
    }
    // Quote and heading prefixes.
    QVariantMap meta = p->metadata();
    int shift = 0;
    QString text = newText;
    if (!inFence && o.allowMdPrefixAutoConvert) {
        static const QRegularExpression quoteRe(QStringLiteral("^(\\s{0,3})(>+)(\\s+)(.*)$"));
        static const QRegularExpression headingRe(QStringLiteral("^(\\s{0,3})([#\uFF03]{1,6})(\\s+)(.*)$"));
        const auto q = quoteRe.match(newText);
        // For "> hi" the prefix is 2 long, so shift is -2 and the text is "hi". A paragraph that
        // is already a quote does not have the prefix taken off here.
        if (q.hasMatch() && meta.value(QStringLiteral("blockType")).toString() != QStringLiteral("blockquote")) {
            meta.insert(QStringLiteral("blockType"), QStringLiteral("blockquote"));
            shift = -int(q.capturedLength(1) + q.capturedLength(2) + q.capturedLength(3));
            text = q.captured(4).isEmpty() ? QString(QChar(kZwsp)) : q.captured(4);
        } else if (const auto h = headingRe.match(newText); h.hasMatch()) {
            // "## Title" gives level 2 and shift -3; this level replaces one found in the old
            // spans.
            level = int(h.capturedLength(2));
            meta.insert(QStringLiteral("qxHeadingLevel"), *level);
            shift = -int(h.capturedLength(1) + h.capturedLength(2) + h.capturedLength(3));
            text = h.captured(4).isEmpty() ? QString(QChar(kZwsp)) : h.captured(4);
        }
    }
    AttributedText display = toDisplayWithStyling(text, inFence);
    if (inFence) {
        if (codeFence) {
            display = AttributedText(text);
            // The end is inclusive, and held at 0 or above so that empty text gives {0, 0} and not
            // {0, -1}.
            const SpanRange all{0, std::max(0, int(text.size()) - 1)};
            display.addAttribution(named(QStringLiteral("code_block")), all);
            if (text.trimmed() == QStringLiteral("```"))
                display.addAttribution(named(QStringLiteral("code_fence_marker")), all);
        } else {
            display.addAttribution(named(QStringLiteral("latex_block")), {0, std::max(0, display.length() - 1)});
        }
    } else if (level && !display.isEmpty()) {
        display.addAttribution(named(QStringLiteral("h%1_body").arg(*level)), {0, display.length() - 1});
    }
    installParagraphInPlace(p, std::make_shared<ParagraphNode>(id, display, meta, p->indent()));
    rebuild();

    // Caret.
    if (!m_composer)
        return;
    const int length = display.length();
    // These offsets count in newText, so the removed prefix is subtracted: in "## Title" a caret
    // at 8 lands at 5.
    if (o.explicitSelectionAfterEdit) {
        const auto &s = *o.explicitSelectionAfterEdit;
        m_composer->setSelectionWithReason(
            DocumentSelection(mapEnd(s.base(), id, shift, length), mapEnd(s.extent(), id, shift, length)));
        return;
    }
    if (o.suppressCaretRestoreOnce)
        return;
    const auto current = m_composer->selection();
    if (!current)
        return;
    const DocumentSelection mapped(mapEnd(current->base(), id, 0, length), mapEnd(current->extent(), id, 0, length));
    MutableDocument *doc = m_document.get();
    // Runs after the frame; by then the editor may be unmounted or hold another document, so doc
    // is only compared, never dereferenced.
    afterFrame([this, mapped, doc] {
        if (!m_mounted || doc != m_document.get() || !m_composer)
            return;
        m_composer->setSelectionWithReason(mapped);
    });
}

} // namespace zd
