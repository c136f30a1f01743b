// Scrolling to blocks, headings and tasks; the viewport counter; the note's live plain text
// and footer word count; the caret paragraph context; wiki links retargeted after a rename.
#include "core/editor/live_text.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "utils/text_stats.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

namespace {

// Space kept above a block that is scrolled into view, so it does not stick to the top edge.
constexpr double kRevealTopGap = 60;
constexpr int kRevealMs = 300;
// Shortest time between two throttled word counts.
constexpr qint64 kWordCountThrottleMs = 800;

// Only a real string is taken; a number or other value counts as empty instead of being turned
// into text.
QString mapText(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

// The result is usable in any case: a value that is not a map gives empty lists, and entries that
// are not maps are dropped one by one.
CanvasBlockTexts CanvasBlockTexts::tryFromJson(const QVariant &value) {
    CanvasBlockTexts out;
    if (value.typeId() != QMetaType::QVariantMap)
        return out;
    const QVariantMap map = value.toMap();
    for (const QVariant &n : map.value(QStringLiteral("nodes")).toList()) {
        if (n.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap m = n.toMap();
        out.nodes.push_back({mapText(m, "text"), mapText(m, "label"), mapText(m, "target_title")});
    }
    for (const QVariant &e : map.value(QStringLiteral("edges")).toList())
        if (e.typeId() == QMetaType::QVariantMap)
            out.edges.push_back({mapText(e.toMap(), "label")});
    return out;
}

// Tries ever looser readings of the target, each over the whole document before the next: the id,
// the written "^" anchor in a text, the start or end of an id, then a heading's text. An exact id
// thus wins over a partial one further up, and within one reading the first block in document
// order wins.
std::optional<QString> LiveText::resolveBlockTarget(const QString &target) const {
    if (target.isEmpty() || !m_state.m_document)
        return std::nullopt;
    const QString bare = target.startsWith(QLatin1Char('^')) ? target.mid(1) : target;
    // A lone "^" leaves nothing to look for; without this exit the empty text would match the
    // start of the first id below.
    if (bare.isEmpty())
        return std::nullopt;
    if (m_state.m_document->getNodeById(bare))
        return bare;
    if (m_state.m_document->getNodeById(target))
        return target;
    const QString anchor = QLatin1Char('^') + bare;
    for (const auto &n : m_state.m_document->nodes())
        if (auto t = nodeAs<TextNode>(n); t && t->text().text().contains(anchor))
            return n->id();
    for (const auto &n : m_state.m_document->nodes())
        if (n->id().startsWith(bare) || n->id().endsWith(bare))
            return n->id();
    const QString lower = bare.toLower();
    for (const auto &n : m_state.m_document->nodes()) {
        auto p = nodeAs<ParagraphNode>(n);
        if (!p)
            continue;
        const QVariant level = p->getMetadataValue(QStringLiteral("qxHeadingLevel"));
        // A heading is known by its metadata level or, where that is absent, by the attribution on
        // its text.
        const bool heading = (level.isValid() && !level.toString().isEmpty()) || BlockWriter::detectHeadingLevelFromAttr(p->text());
        if (heading && p->text().text().toLower() == lower)
            return n->id();
    }
    return std::nullopt;
}

namespace {

// Puts the caret at the start of a node after the next frame and scrolls it near the top.
void revealAfterFrame(RichDocEditorState &state, const QString &id) {
    // The wait lets the caller's own changes reach the view first. Anything may have changed by
    // then, so the editor, document and node are looked up again. Holding the state by reference
    // works because afterFrame drops the callback once the state is gone.
    state.afterFrame([&state, id] {
        if (!state.mounted() || !state.editor() || !state.tryGetDocumentOrNull())
            return;
        const DocumentNodePtr node = state.tryGetDocumentOrNull()->getNodeById(id);
        if (!node)
            return;
        if (state.viewHooks.requestFocus)
            state.viewHooks.requestFocus();
        // A block without text has no character offset, so the caret goes to its upstream edge.
        const DocumentPosition start = nodeAs<TextNode>(node)
                                           ? DocumentPosition(id, TextNodePosition(0, TextAffinity::downstream))
                                           : DocumentPosition(id, UpstreamDownstreamNodePosition::upstream());
        state.editor()->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(start),
                                                                         SelectionChangeType::placeCaret,
                                                                         SelectionReason::userInteraction));
        // The caret has already moved at this point; a view that lacks these hooks just does not
        // scroll.
        const auto &hooks = state.formattingHooks;
        if (!hooks.positionRect || !hooks.animateScrollTo || !state.viewHooks.scrollPosition)
            return;
        const auto position = state.viewHooks.scrollPosition();
        const auto rect = hooks.positionRect(start);
        if (!position || !rect)
            return;
        // The fallback works out the offset itself and keeps it within the scroll range. With a
        // maximum of 300, a block at 500 gives 440 and so 300, while one at 20 gives -40 and so 0.
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        if (hooks.revealPosition)
            hooks.revealPosition(start, kRevealTopGap, kRevealMs);
        else
            hooks.animateScrollTo(std::clamp(rect->top() - kRevealTopGap, 0.0, std::max(0.0, position->second)), kRevealMs);
    });
}

} // namespace

void LiveText::scrollToBlockById(const QString &target) {
    if (const auto id = resolveBlockTarget(target))
        revealAfterFrame(m_state, *id);
}

void LiveText::scrollToTaskByText(const QString &text) {
    if (text.isEmpty() || !m_state.m_document)
        return;
    const QString needle = text.trimmed();
    // The first 20 characters are enough for a match, so a task whose later words were edited is
    // still found. For a shorter text both tests are the same.
    const QString prefix = needle.size() <= 20 ? needle : needle.left(20);
    for (const auto &n : m_state.m_document->nodes()) {
        auto t = nodeAs<TextNode>(n);
        if (!t)
            continue;
        // Zero-width spaces belong to the displayed text and would break the comparison.
        const QString s = QString(t->text().text()).remove(QChar(kZwsp)).trimmed();
        if (!s.isEmpty() && (s.contains(needle) || s.contains(prefix))) {
            revealAfterFrame(m_state, n->id());
            return;
        }
    }
}

void LiveText::scrollToHeaderByIndex(int index) {
    if (!m_state.m_document)
        return;
    // The index counts headings from zero: 2 asks for the third one. A negative index goes to the
    // first, and one past the last heading does nothing.
    const int wanted = index < 0 ? 1 : index + 1;
    int count = 0;
    // The order of the conditions matters: count rises only for a paragraph that is a heading.
    for (const auto &n : m_state.m_document->nodes())
        if (nodeAs<ParagraphNode>(n) && m_state.m_inlineFormatting.headingLevelOf(n) && ++count == wanted) {
            revealAfterFrame(m_state, n->id());
            return;
        }
}

void LiveText::notifyViewportChanged() {
    if (!m_state.m_mounted)
        return;
    // The number grows with each call, so a listener can tell a new notice from one it has
    // handled.
    ++m_viewportChange;
    if (m_state.formattingHooks.viewportChanged)
        m_state.formattingHooks.viewportChanged(m_viewportChange);
}

void LiveText::onLazyScrollCorrected() {
    if (m_state.m_mounted)
        notifyViewportChanged();
}

// An unmounted view gets no viewport notice, but the search hits and the ghost hook still hear of
// the change.
void LiveText::onDocumentChangedNotifyViewport(const DocumentChangeLog &log) {
    notifyViewportChanged();
    m_state.m_find.maybeClearSearchHitsFromDocChange(log);
    if (m_state.ghost().ghostHooks.documentChanged)
        m_state.ghost().ghostHooks.documentChanged(log);
}

std::optional<QRectF> LiveText::visibleBlockRect(const QString &nodeId) const {
    if (!m_state.formattingHooks.visibleBlockRect)
        return std::nullopt;
    const auto r = m_state.formattingHooks.visibleBlockRect(nodeId);
    // A rectangle without area is treated as not visible.
    if (!r || r->width() <= 0 || r->height() <= 0)
        return std::nullopt;
    return r;
}

// Gathers the text a reader sees, for the word count. Title, table, collapsible and canvas texts
// end with a line break, while text blocks put one before themselves, so the title "Trip" and a
// paragraph "Pack" give "Trip", an empty line and "Pack". Line breaks here only keep words apart
// and do not mirror the layout.
QString LiveText::computeLivePlainText() const {
    QString out;
    if (!m_noteTitle.isEmpty())
        out += m_noteTitle + QLatin1Char('\n');
    const auto line = [&out](const QString &s) {
        if (!s.isEmpty())
            out += s + QLatin1Char('\n');
    };
    if (m_state.m_document) {
        for (const auto &n : m_state.m_document->nodes()) {
            if (n->id() == kVirtualHeaderId || n->id() == kVirtualFooterId)
                continue;
            if (auto table = nodeAs<TableNode>(n)) {
                for (int r = 0; r < table->rowCount(); ++r)
                    for (int c = 0; c < table->colCount(); ++c)
                        line(table->cell(r, c).text());
                continue;
            }
            if (auto box = nodeAs<CollapsibleBlockNode>(n)) {
                line(box->titleText().text());
                line(box->contentText().text());
                continue;
            }
            // The canvas test comes before the text test, so a canvas counts by the texts in its
            // data and not by any text the node itself holds.
            const QVariant kind = n->getMetadataValue(QStringLiteral("qxBlockType"));
            if (kind.toString() == QStringLiteral("canvas")) {
                const CanvasBlockTexts canvas = CanvasBlockTexts::tryFromJson(n->getMetadataValue(QStringLiteral("canvasData")));
                for (const auto &c : canvas.nodes) {
                    line(c.text);
                    line(c.label);
                    line(c.targetTitle);
                }
                for (const auto &e : canvas.edges)
                    line(e.label);
                continue;
            }
            auto t = nodeAs<TextNode>(n);
            if (!t)
                continue;
            // Diagram source is not prose: only what the hook reports as visible is counted, and
            // without the hook the diagram adds nothing.
            if (kind.toString() == QStringLiteral("diagram")) {
                if (!m_state.formattingHooks.diagramVisibleText)
                    continue;
                const QVariant lang = n->getMetadataValue(QStringLiteral("diagramLanguage"));
                const auto shown = m_state.formattingHooks.diagramVisibleText(
                    t->text().text(), lang.typeId() == QMetaType::QString ? lang.toString() : QStringLiteral("mermaid"));
                if (!shown || shown->isEmpty())
                    continue;
                if (!out.isEmpty())
                    out += QLatin1Char('\n');
                out += *shown;
                continue;
            }
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += t->text().text();
        }
    }
    if (!m_inkCountText.isEmpty()) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += m_inkCountText;
    }
    return out;
}

void LiveText::refreshFooterWordCount() {
    if (!m_state.m_mounted || m_state.m_opening)
        return;
    // Time and flag are set before counting, so a count that fails also starts the waiting time
    // instead of being tried again at once.
    m_lastWordCountAt = m_state.m_clock.nowMs();
    m_recountPending = false;
    try {
        const int count = countWords(computeLivePlainText());
        // Listeners hear only of a number that differs from the last one.
        if (count == m_wordCount)
            return;
        m_wordCount = count;
        if (m_state.formattingHooks.onWordCountChanged)
            m_state.formattingHooks.onWordCountChanged(count);
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] word count failed, keeping the last count: %s", e.what());
    }
}

// nowMs must come from the same clock as the stored time. After a count at 1000, a call at 1500
// only raises the pending flag, as 500 is under 800, and a call at 1800 counts again. No timer is
// started here.
void LiveText::refreshFooterWordCountThrottled(qint64 nowMs) {
    if (!m_state.m_mounted)
        return;
    if (!m_lastWordCountAt || nowMs - *m_lastWordCountAt >= kWordCountThrottleMs)
        refreshFooterWordCount();
    else
        m_recountPending = true;
}

void LiveText::setInkCountText(const QString &text) {
    if (text == m_inkCountText)
        return;
    // The count follows at once, without the throttle; equal text has already returned above.
    m_inkCountText = text;
    refreshFooterWordCount();
}

// Describes the selection inside the paragraph that holds its extent, with the smaller offset
// first: base 9 and extent 4 give 4..9.
std::optional<ParagraphCtx> LiveText::ctx() const {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document)
        return std::nullopt;
    auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(sel->extent().nodeId()));
    if (!p || !sel->extent().nodePosition().isText())
        return std::nullopt;
    const int extent = sel->extent().nodePosition().asText().offset();
    // When the selection began in another block, its base offset means nothing here, so the result
    // shrinks to the caret.
    if (sel->base().nodeId() != p->id())
        return ParagraphCtx{p, extent, extent};
    if (!sel->base().nodePosition().isText())
        return std::nullopt;
    const int base = sel->base().nodePosition().asText().offset();
    return ParagraphCtx{p, std::min(base, extent), std::max(base, extent)};
}

// Handles two kinds of links to the renamed note. Where the linked text is the old title itself,
// both text and target change; where it is some other wording, only the target does. The blocks
// are replaced in the document directly, not through editor requests.
void LiveText::updateWikiLinkTargets(const QString &oldTitle, const QString &newTitle) {
    if (!m_state.m_mounted || !m_state.m_document || oldTitle == newTitle)
        return;
    const QString old = oldTitle.toLower();
    const auto matches = [&](const AttributionPtr &a) {
        auto w = attrAs<WikiLinkAttribution>(a);
        if (!w)
            return false;
        const QString t = w->target().toLower();
        // The "#" keeps longer titles out: for "Plan", the targets "plan" and "Plan#Goals" match
        // but "Planner" does not.
        return t == old || t.startsWith(old + QLatin1Char('#'));
    };
    const auto retargeted = [&](const AttributionPtr &a) -> AttributionPtr {
        auto w = attrAs<WikiLinkAttribution>(a);
        // What follows the title in the target is kept: renaming "Plan" to "Roadmap" turns
        // "Plan#Goals" into "Roadmap#Goals".
        return folivane::makeAttribution<WikiLinkAttribution>(newTitle + w->target().mid(oldTitle.size()));
    };
    const int newLen = int(newTitle.size());
    // A copy of the list, because blocks are replaced while the loop runs.
    const NodeList nodes = m_state.m_document->nodes();
    for (int index = 0; index < int(nodes.size()); ++index) {
        auto t = nodeAs<TextNode>(nodes[size_t(index)]);
        if (!t || t->text().isEmpty())
            continue;
        const AttributedText &source = t->text();
        const auto spans = attributionSpansInRange(source, 0, source.length() - 1, matches);
        if (spans.empty())
            continue;
        std::vector<AttributionSpan> runs;
        AttributedText text = source;
        for (const auto &s : spans) {
            if (source.text().mid(s.start, s.end - s.start + 1).toLower() == old) {
                runs.push_back(s);
                continue;
            }
            // The old link is removed first, so the same characters do not end up with two
            // targets.
            text.removeAttribution(s.attribution, {s.start, s.end});
            addAttributionNoOverwrite(text, retargeted(s.attribution), s.start, s.end);
        }
        if (!runs.empty()) {
            // The rebuild below moves forward only and needs the runs in text order.
            std::sort(runs.begin(), runs.end(), [](const AttributionSpan &a, const AttributionSpan &b) { return a.start < b.start; });
            struct Entry {
                int oldStart, oldEndExcl, delta;
            };
            std::vector<Entry> entries;
            QString built;
            int cursor = 0, delta = 0;
            for (const auto &r : runs) {
                if (r.start < cursor)
                    continue; // a run overlapping the previous one is already replaced
                built += text.text().mid(cursor, r.start - cursor) + newTitle;
                // Each entry holds the run's old range and the shift gathered before it. With
                // "Plan" renamed to "Roadmap", "See Plan, Plan" gives {4, 8, 0} and {10, 14, 3}:
                // the first title grew by 3, so the second now starts at 13.
                entries.push_back({r.start, r.end + 1, delta});
                delta += newLen - (r.end - r.start + 1);
                cursor = r.end + 1;
            }
            built += text.text().mid(cursor);
            // A span that ends on a run's last character ends on the new title's last one, so a
            // link keeps covering the whole retitled text when the title grows.
            const auto mapOffset = [&](int p, bool spanEnd = false) {
                // Translates an old offset to the rebuilt text. In the example above, the comma at
                // 8 lies behind the first run and moves by 0 + 7 - 4 = 3, to 11.
                int shift = 0;
                for (const auto &e : entries) {
                    if (e.oldStart > p)
                        break;
                    if (p < e.oldEndExcl) {
                        if (spanEnd && p == e.oldEndExcl - 1)
                            return e.oldStart + e.delta + newLen - 1;
                        // An offset inside a run keeps its distance from the start but stops at
                        // the new title's last character: with "Go" in place of "Plan", 7 becomes
                        // 4 + min(3, 1) = 5.
                        return e.oldStart + e.delta + std::min(p - e.oldStart, newLen - 1);
                    }
                    shift = e.delta + newLen - (e.oldEndExcl - e.oldStart);
                }
                return p + shift;
            };
            // Placeholders are keyed by offset, so they have to move with the text.
            QMap<int, QVariant> placeholders;
            for (auto it = text.placeholders().cbegin(); it != text.placeholders().cend(); ++it)
                placeholders.insert(mapOffset(it.key()), it.value());
            AttributedText next(built, {}, placeholders);
            // The rebuilt text starts without spans, so the unrelated ones are carried over as
            // well; those that no longer fit are dropped.
            for (const auto &s : text.spans()) {
                const int a = mapOffset(s.start), b = mapOffset(s.end, true);
                if (a > b || a < 0 || b >= next.length())
                    continue;
                addAttributionNoOverwrite(next, matches(s.attribution) ? retargeted(s.attribution) : s.attribution, a, b);
            }
            text = next;
        }
        if (text == source)
            continue;
        QVariantMap meta = t->metadata();
        DocumentNodePtr replacement;
        // The replacement keeps the id, type, indent and, for a task, its completion, so only the
        // text and links differ.
        if (auto task = nodeAs<TaskNode>(t)) {
            meta.insert(QStringLiteral("blockType"), QStringLiteral("task"));
            replacement = std::make_shared<TaskNode>(t->id(), text, task->isComplete(), meta, task->indent());
        } else if (auto item = nodeAs<ListItemNode>(t)) {
            meta.insert(QStringLiteral("blockType"), QStringLiteral("listItem"));
            replacement = std::make_shared<ListItemNode>(t->id(), item->type(), text, meta, item->indent());
        } else if (auto p = nodeAs<ParagraphNode>(t)) {
            // An existing kind such as blockquote must survive; the default is filled in only
            // where none is given.
            if (!meta.contains(QStringLiteral("blockType")))
                meta.insert(QStringLiteral("blockType"), QStringLiteral("paragraph"));
            replacement = std::make_shared<ParagraphNode>(t->id(), text, meta, p->indent());
        }
        m_state.m_document->replaceNodeById(t->id(), replacement);
    }
    // One draft covers the whole rename, written after the last block is done.
    m_state.m_drafts.setMdDirty(true);
    m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("updateWikiLinkTargets"));
}

void RichDocEditorState::afterFrame(std::function<void()> callback) {
    // The timer may fire after the state is gone. The weak pointer tells without touching the
    // state, and the callback, which usually refers to it, is then skipped.
    std::weak_ptr<int> alive = m_alive;
    m_clock.startTimer(0, [alive, callback = std::move(callback)] {
        if (alive.lock())
            callback();
    });
}

void RichDocEditorState::rebuild() {
    if (m_mounted && viewHooks.requestRebuild)
        viewHooks.requestRebuild();
}

// Without the hook or a known position the offset is reported as 0, the same as at the top.
double LiveText::currentScrollOffset() const {
    if (!m_state.viewHooks.scrollPosition)
        return 0;
    const auto pos = m_state.viewHooks.scrollPosition();
    return pos ? pos->first : 0;
}

} // namespace zd
