/*
 * Runs the conversion as one coroutine, convertPageToText, that suspends for the password check,
 * for recognition and for the dialog. Strokes and anchors are read through the hooks before the
 * first suspension; body blocks and display positions are read once the lines are known. Since the
 * note, the layer or the request can change during a suspension, the flow checks again on resuming
 * and drops a stale result. The chosen texts then go back through the hooks as paragraphs paired
 * with target blocks, followed by the optional stroke deletion.
 */
#include "views/ink_canvas/page_ink_convert.h"

#include "core/review/review_prompt_service.h"

#include "core/ink/ink_pen_look.h"
#include "core/ink/page_ink_layout.h"
#include "core/ink/stroke_entity.h"
#include "core/ink_text/ink_text_service.h"
#include "core/ink_text/ink_to_text.h"
#include "core/overlay/app_toast.h"
#include "theme/colors.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace zd {

namespace {

// Gives an empty string for a block without text or with only blanks, which the label code treats
// as nothing to name. Longer text keeps 16 UTF-16 units plus an ellipsis, so 20 units become 17.
QString snippetOf(const PageInkBodyNode &node) {
    if (!node.text)
        return QString();
    QString text = *node.text;
    // Zero-width spaces are not white space to trimmed(), so a block holding only one would
    // otherwise count as having text.
    text.remove(QChar(0x200B));
    text = text.trimmed();
    if (text.size() > 16)
        text = text.left(16) + QChar(0x2026);
    return text;
}

} // namespace

// No target and a target missing from nodes both leave the index at -1 and give the end-of-note
// label. With the nodes "Intro" and a picture, a line aimed at the picture is labelled as below
// "Intro", because the picture has no text of its own.
QString inkToTextTargetLabel(const QList<PageInkBodyNode> &nodes, const std::optional<QString> &target) {
    int index = -1;
    if (target)
        for (int i = 0; i < nodes.size(); ++i)
            if (nodes[i].id == *target) {
                index = i;
                break;
            }
    if (index < 0)
        return InkToTextTexts::atEndOfNote();
    if (const QString own = snippetOf(nodes[index]); !own.isEmpty())
        return InkToTextTexts::after(own);
    for (int i = index - 1; i >= 0; --i)
        if (const QString before = snippetOf(nodes[i]); !before.isEmpty())
            return InkToTextTexts::below(before);
    return InkToTextTexts::atStartOfNote();
}

PageInkConverter::PageInkConverter(PageInkConvertHooks hooks, InkTextService *service, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_service(service ? service : &InkTextService::instance()) {}

// A capability that is not known yet counts as unavailable.
bool PageInkConverter::pageToTextAvailable() const {
    const std::optional<InkTextCapability> cap = m_service->capability();
    return m_service->enabled() && cap && cap->available;
}

// Without a noteId hook only the request number decides.
bool PageInkConverter::current(int request, const QString &noteId) const {
    return request == m_convertRequest && (!m_hooks.noteId || m_hooks.noteId() == noteId);
}

// Works on the displayed strokes, not the stored ones, because blocks may have moved them since
// they were drawn.
std::optional<QRectF> PageInkConverter::globalRectOfStrokes(const QSet<qint64> &ids) const {
    if (!m_hooks.displayStrokes)
        return std::nullopt;
    std::optional<QRectF> united;
    for (const InkStroke &stroke : m_hooks.displayStrokes()) {
        if (!ids.contains(stroke.id))
            continue;
        const std::optional<QRectF> bounds = pageInkStrokeBounds(stroke);
        if (!bounds)
            continue;
        // The bounds are widened by the full stroke width on each side: 10 to 20 with width 4
        // becomes 6 to 24. A width that is not finite adds nothing, so it cannot spoil the union.
        double grow = std::isfinite(stroke.width) ? stroke.width : 0;
        if (stroke.tool == InkTool::pencil)
            grow = std::max(grow, pkStrokePaintHalfExtent(stroke));
        const QRectF grown = bounds->adjusted(-grow, -grow, grow, grow);
        united = united ? united->united(grown) : grown;
    }
    if (!united || !m_hooks.contentToWindow)
        return std::nullopt;
    return m_hooks.contentToWindow(*united);
}

QCoro::Task<void> PageInkConverter::convertPageToText() {
    if (!pageToTextAvailable())
        co_return;
    // Counted before the shown check, so an older request is silenced even when this one stops
    // right here.
    const int request = ++m_convertRequest;
    const QString noteId = m_hooks.noteId ? m_hooks.noteId() : QString();
    const auto shown = [this] { return !m_hooks.shown || m_hooks.shown(); };
    if (!shown())
        co_return;
    // Read once: strokes drawn from here on are neither converted nor deleted.
    const QList<InkStroke> strokes = m_hooks.strokes ? m_hooks.strokes() : QList<InkStroke>{};
    const PageInkAnchors anchors = m_hooks.anchors ? m_hooks.anchors() : PageInkAnchors{};
    QList<StrokeEntityPtr> entities;
    entities.reserve(strokes.size());
    for (const InkStroke &s : strokes)
        entities << StrokeEntity::fromStroke(s);
    const QList<StrokeEntityPtr> writing = InkTextService::textStrokesOf(entities);

    // The converter can be destroyed while the coroutine is suspended. This pointer lives in the
    // coroutine frame and is tested before members are touched again, including by the shown
    // lambda, which captures this.
    QPointer<PageInkConverter> self(this);
    InkTextService *service = m_service;
    QList<InkTextLine> lines;
    try {
        // A note with a password of its own never reaches the recogniser.
        auto asking = service->noteHasOwnPassword(noteId);
        const bool privateNote = co_await std::move(asking);
        if (!self)
            co_return;
        if (privateNote) {
            qWarning().noquote() << "[PageInkConvert] the note has its own password; its handwriting is not sent for recognition";
            if (shown() && request == m_convertRequest)
                AppToast::instance().show(InkToTextTexts::recognitionFailed());
            co_return;
        }
        auto recognising = service->recognizeStrokes(writing);
        lines = co_await std::move(recognising);
    } catch (const InkModelNotReadyException &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[PageInkConvert]" << e.toString();
        // Only the latest request may show a message, and only while the layer is shown; the log
        // line is written either way.
        if (shown() && request == m_convertRequest)
            AppToast::instance().show(e.failed() ? InkToTextTexts::modelDownloadFailed() : InkToTextTexts::modelDownloading());
        co_return;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[PageInkConvert] recognition failed:" << e.what();
        if (shown() && request == m_convertRequest)
            AppToast::instance().show(InkToTextTexts::recognitionFailed());
        co_return;
    }
    // The strokes belong to the note open at the start, so a switch to another note during
    // recognition ends the flow here.
    if (!self || !m_hooks.context || !current(request, noteId))
        co_return;

    const QList<InkToTextItem> items = buildInkToTextItems({}, lines, writing);
    if (items.isEmpty()) {
        AppToast::instance().show(InkToTextTexts::nothingRecognized());
        co_return;
    }
    // Strokes without an anchor have no entry here.
    QHash<qint64, QString> blockOfStroke;
    for (const auto &[id, anchor] : anchors)
        blockOfStroke.insert(id, anchor.blockId);
    // Targets and labels run parallel to items, so one index from the decision addresses the item
    // and its target alike.
    QList<std::optional<QString>> targets;
    const QList<PageInkBodyNode> nodes = m_hooks.bodyNodes ? m_hooks.bodyNodes() : QList<PageInkBodyNode>{};
    InkToTextTargetLabels labels;
    QSet<qint64> covered;
    for (const InkToTextItem &item : items) {
        targets << anchorBlockForLine(item.strokeIds, blockOfStroke);
        labels << inkToTextTargetLabel(nodes, targets.last());
        for (qint64 id : item.strokeIds)
            covered.insert(id);
    }
    const std::optional<QRectF> avoid = globalRectOfStrokes(covered);
    const QColor paper = colorOfHex(m_hooks.paperColorHex ? m_hooks.paperColorHex() : QStringLiteral("#FFFFFF"));
    const QColor ink = getHighContrastInkColor(paper);
    auto asking = showInkToTextDialog(m_hooks.context, true, avoid, ink, items, paper, labels);
    const std::optional<InkToTextDecision> decision = co_await std::move(asking);
    // A newer request or another note while the dialog was open discards the decision, even if the
    // user pressed Insert.
    if (!decision || !self || !m_hooks.context || !current(request, noteId))
        co_return;

    std::vector<InkParagraphAfterBlock> pairs;
    QSet<qint64> remove;
    // Texts are parallel to indices, not to items: with indices 0 and 2, item 2 takes texts[1].
    for (int k = 0; k < decision->indices.size(); ++k) {
        const int index = decision->indices[k];
        if (index < 0 || index >= items.size())
            continue;
        // One text can give several paragraphs; they share the line's target and keep their order.
        for (const QString &paragraph : inkToTextParagraphs({decision->texts.value(k)}))
            pairs.emplace_back(targets[index], paragraph);
        for (qint64 id : items[index].strokeIds)
            remove.insert(id);
    }
    // With no paragraph to insert the handwriting stays too, whatever the delete choice.
    if (pairs.empty())
        co_return;
    if (m_hooks.insertParagraphsAfterBlocks) {
        m_hooks.insertParagraphsAfterBlocks(pairs);
        ReviewPromptService::notifyInkToTextConverted();
    }
    if (decision->deleteOriginal && !remove.isEmpty() && m_hooks.deleteStrokes)
        m_hooks.deleteStrokes(remove);
    // Counts paragraphs, not ticked lines.
    AppToast::instance().show(InkToTextTexts::inserted(int(pairs.size())));
}

} // namespace zd
