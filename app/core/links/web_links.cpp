/*
 * Finds link spans in attributed text, treats raw link markup as a unit under the arrow and
 * deletion keys, and decides which addresses may be opened. Both key handlers take the collapsed
 * caret of a paragraph, test the characters around it, and either set a new selection and halt the
 * key or let it continue. The span lookups rely on spans sorted by start with inclusive ends. The
 * sticky link edit goes through the editor as requests, while the key handlers set the composer's
 * selection directly.
 */
#include "core/links/web_links.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <QRegularExpression>

namespace zd {

using namespace folivane;

bool UniversalLinkSpan::isWiki() const { return attrAs<WikiLinkAttribution>(attribution) != nullptr; }

folivane::AttributionRef<LinkAttribution> linkAtIndex(const AttributedText &text, int index) {
    if (index < 0 || index >= text.length())
        return nullptr;
    // The first span that starts past the index ends the search. Ends are inclusive, so a span
    // 2..5 covers index 5 but not 6.
    for (const auto &s : text.spans()) {
        if (s.start > index)
            break;
        if (s.end >= index && attrAs<LinkAttribution>(s.attribution))
            return folivane::AttributionRef<LinkAttribution>(static_cast<const LinkAttribution *>(s.attribution.get()));
    }
    return nullptr;
}

std::optional<UniversalLinkSpan> findUniversalLinkSpanAtOffset(const AttributedText &text, int offset) {
    if (text.isEmpty())
        return std::nullopt;
    // An offset equal to the length, as with a caret after the last character, is read as the last
    // character. Empty text is ruled out first because the clamp would get an upper bound of -1.
    const int o = std::clamp(offset, 0, text.length() - 1);
    std::optional<UniversalLinkSpan> web;
    for (const auto &s : text.spans()) {
        if (s.start > o)
            break;
        if (s.end < o)
            continue;
        if (attrAs<WikiLinkAttribution>(s.attribution))
            return UniversalLinkSpan{s.attribution, s.start, s.end};
        // The web link is only remembered, since a wiki link over the same character may follow in
        // a later span.
        if (!web && attrAs<LinkAttribution>(s.attribution))
            web = UniversalLinkSpan{s.attribution, s.start, s.end};
    }
    return web;
}

bool applyStickyWebLinkAtCaretIfNeeded(Editor &editor, MutableDocumentComposer &composer, const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    const auto sel = composer.selection();
    if (!sel || !sel->isCollapsed() || sel->extent().nodeId() != p->id() || !sel->extent().nodePosition().isText())
        return false;
    const AttributedText &text = p->text();
    const int length = text.length();
    const int c = sel->extent().nodePosition().asText().offset();
    // The caret stands right after the typed character, which is at c - 1 with neighbours at c - 2
    // and c. Length 3 with caret 2 is the smallest case that has both neighbours.
    if (length < 3 || c < 2 || c >= length)
        return false;
    const auto before = linkAtIndex(text, c - 2);
    const auto after = linkAtIndex(text, c);
    // The neighbours are compared by link text, not by object. A typed character that already has
    // a web link ends the matter, so a second call after the edit changes nothing.
    if (!before || !after || before->linkText() != after->linkText() || linkAtIndex(text, c - 1))
        return false;
    AttributedText next(text.text(), text.spans(), text.placeholders());
    next.addAttribution(before, {c - 1, c - 1});
    editor.execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), next, p->metadata(), p->indent())),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(c, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    return true;
}

namespace {

struct CaretInParagraph {
    QString nodeId;
    QString text;
    int offset = 0;
};

// The collapsed caret of the context when it lies in a paragraph.
std::optional<CaretInParagraph> caretInParagraph(const FolivaneContext &context) {
    if (!context.composer || !context.document)
        return std::nullopt;
    const auto sel = context.composer->selection();
    if (!sel || !sel->isCollapsed() || !sel->extent().nodePosition().isText())
        return std::nullopt;
    auto p = nodeAs<ParagraphNode>(context.document->getNodeById(sel->extent().nodeId()));
    if (!p)
        return std::nullopt;
    return CaretInParagraph{p->id(), p->text().text(), sel->extent().nodePosition().asText().offset()};
}

bool isArrowWithModifier() {
    const auto &keyboard = HardwareKeyboard::instance();
    return keyboard.isShiftPressed() || keyboard.isAltPressed() || keyboard.isMetaPressed() || keyboard.isControlPressed();
}

// Halting keeps the key's ordinary caret step from being added to this move.
ExecutionInstruction placeCaret(const FolivaneContext &context, const QString &nodeId, int offset, TextAffinity affinity) {
    context.composer->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(nodeId, TextNodePosition(offset, affinity))),
        SelectionReason::userInteraction);
    return ExecutionInstruction::haltExecution;
}

bool at(const QString &t, int o, QLatin1String what) {
    return o >= 0 && o + int(what.size()) <= t.size() && QStringView(t).mid(o, what.size()) == what;
}

const QRegularExpression &markdownLinkPattern() {
    static const QRegularExpression re(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    return re;
}

} // namespace

ExecutionInstruction fixLinkNavigationAtomically(const FolivaneContext &context, const KeyEvent &event) {
    constexpr auto go = ExecutionInstruction::continueExecution;
    if (!event.isDownOrRepeat() || (event.logicalKey != Qt::Key_Left && event.logicalKey != Qt::Key_Right))
        return go;
    // Shift, Alt and the shortcut keys extend or jump by words and lines as they always do.
    if (isArrowWithModifier())
        return go;
    const auto caret = caretInParagraph(context);
    if (!caret)
        return go;
    const QString &t = caret->text;
    const int n = int(t.size());
    const int o = caret->offset;
    const auto open = QLatin1String("[["), close = QLatin1String("]]"), mid = QLatin1String("](");
    if (event.logicalKey == Qt::Key_Right) {
        if (o >= n)
            return go;
        auto right = [&](int to) { return placeCaret(context, caret->nodeId, to, TextAffinity::downstream); };
        // In "[[Note]]" the caret goes from 0 or 1 to 2, and from 6 to 8, passing a bracket pair
        // in one step.
        if (at(t, o, open))
            return right(o + 2);
        if (o >= 1 && at(t, o - 1, open))
            return right(o + 1);
        if (at(t, o, close))
            return right(o + 2);
        // A single bracket counts as markup when "](" follows later in the text. The double
        // brackets are tested earlier, or "[[" would be taken for the start of a label.
        if (t.at(o) == QLatin1Char('['))
            return t.indexOf(mid, o) >= 0 ? right(o + 1) : go;
        // In "[a](u)" the caret jumps from 2 to 6, over the whole address. Without a later ")" the
        // key is left alone.
        if (at(t, o, mid)) {
            const int paren = int(t.indexOf(QLatin1Char(')'), o + 2));
            return paren >= 0 ? right(paren + 1) : go;
        }
        if (t.at(o) == QLatin1Char(')'))
            return t.left(o).contains(mid) ? right(o + 1) : go;
        return go;
    }
    if (o < 1 || o > n)
        return go;
    auto left = [&](int to) { return placeCaret(context, caret->nodeId, to, TextAffinity::upstream); };
    // Going left, the tests look at the characters before the caret: in "[[Note]]" 8 goes to 6,
    // and both 2 and 1 go to 0.
    if (o > 1 && at(t, o - 2, close))
        return left(o - 2);
    if (o > 1 && at(t, o - 2, open))
        return left(o - 2);
    if (o + 1 <= n && at(t, o - 1, open))
        return left(o - 1);
    if (t.at(o - 1) == QLatin1Char(')')) {
        const int k = int(t.left(o - 1).lastIndexOf(mid));
        return k >= 0 ? left(k + 1) : go;
    }
    if (o > 1 && at(t, o - 2, mid))
        return go;
    if (t.at(o - 1) == QLatin1Char('[') && t.indexOf(mid, o) >= 0)
        return left(o - 1);
    return go;
}

ExecutionInstruction fixLinkDeletionProtection(const FolivaneContext &context, const KeyEvent &event) {
    constexpr auto go = ExecutionInstruction::continueExecution;
    const bool backspace = event.logicalKey == Qt::Key_Backspace;
    if (!event.isDownOrRepeat() || (!backspace && event.logicalKey != Qt::Key_Delete))
        return go;
    const auto caret = caretInParagraph(context);
    if (!caret)
        return go;
    const QString &t = caret->text;
    // This is the character the key would remove. At the paragraph's start or end there is none,
    // and the key keeps its usual handling.
    const int i = backspace ? caret->offset - 1 : caret->offset;
    if (i < 0 || i >= t.size())
        return go;
    // The markup is selected instead of removed. The next press finds an expanded selection,
    // caretInParagraph returns none, and the key runs its ordinary course.
    auto selectWhole = [&](int start, int end) {
        context.composer->setSelectionWithReason(
            DocumentSelection(DocumentPosition(caret->nodeId, TextNodePosition(start, TextAffinity::downstream)),
                              DocumentPosition(caret->nodeId, TextNodePosition(end, TextAffinity::downstream))),
            SelectionReason::userInteraction);
        context.composer->preferences().clearStyles();
        return ExecutionInstruction::haltExecution;
    };
    // The lazy match stops at the first "]]", so two links in one paragraph stay separate. Matches
    // come in text order, so the loop can stop once one starts past the character.
    static const QRegularExpression wiki(QStringLiteral("\\[\\[.*?\\]\\]"));
    for (auto it = wiki.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart(0) > i)
            break;
        if (i < m.capturedEnd(0))
            return selectWhole(int(m.capturedStart(0)), int(m.capturedEnd(0)));
    }
    for (auto it = markdownLinkPattern().globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart(0) > i)
            break;
        if (i >= m.capturedEnd(0))
            continue;
        // In "[a](u)" the label ends at 2. Removing index 0 or anything from 2 to 5 would break
        // the markup, so the whole is selected, while index 1 is label text and is deleted as
        // usual.
        const int closingBracket = int(m.capturedEnd(1));
        if (i == m.capturedStart(0) || i >= closingBracket)
            return selectWhole(int(m.capturedStart(0)), int(m.capturedEnd(0)));
        return go;
    }
    return go;
}

void installWebLinkHooks(RichDocEditorState &state) {
    // Editor and composer are fetched on each call, not captured, so the hook keeps working after
    // either is replaced and returns false while one is missing.
    state.repairHooks.applyStickyWebLinkAtCaretIfNeeded = [&state](const DocumentNodePtr &node) {
        auto *editor = state.editor();
        auto *composer = state.composer();
        return editor && composer && applyStickyWebLinkAtCaretIfNeeded(*editor, *composer, node);
    };
}

std::optional<QUrl> openableWebUrl(const QString &linkText) {
    QString text = linkText.trimmed();
    if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

bool openWebLink(const QString &linkText, const std::function<bool(const QUrl &)> &opener) {
    const auto url = openableWebUrl(linkText);
    return url && opener && opener(*url);
}

} // namespace zd
