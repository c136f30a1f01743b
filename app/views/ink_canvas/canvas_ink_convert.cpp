/*
 * Runs a conversion as a coroutine with up to three waits: for the password check, for the
 * recogniser and for the user's decision in the dialog. The canvas content is fetched once, before
 * the first wait, and the later steps work from those lists. After each wait the run checks that
 * the converter and the view still exist and that no newer run has started, and otherwise ends
 * silently. The items built from lines and text boxes tie the steps together: the decision's
 * indices point into them to find what to delete.
 */
#include "views/ink_canvas/canvas_ink_convert.h"

#include "core/review/review_prompt_service.h"

#include "core/ink/ink_pen_look.h"
#include "core/ink_text/ink_text_service.h"
#include "core/ink_text/ink_to_text.h"
#include "core/overlay/app_toast.h"
#include "theme/colors.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace zd {

CanvasInkConverter::CanvasInkConverter(CanvasInkConvertHooks hooks, InkTextService *service, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_service(service ? service : &InkTextService::instance()) {}

bool CanvasInkConverter::inkToTextAvailable() const {
    // A canvas without a `readOnly` hook counts as editable.
    if (m_hooks.readOnly && m_hooks.readOnly())
        return false;
    const std::optional<InkTextCapability> cap = m_service->capability();
    return m_service->enabled() && cap && cap->available;
}

std::optional<QRectF> CanvasInkConverter::globalRectOfStrokes(const QSet<qint64> &ids,
                                                              const QList<StrokeEntityPtr> &strokes) const {
    std::optional<QRectF> united;
    for (const StrokeEntityPtr &s : strokes) {
        // Strokes with no points are passed over, so they cannot add an empty box to the union.
        if (!s || !ids.contains(s->id()) || s->points().isEmpty())
            continue;
        // The inverted start values also serve as a test: if no point is finite, left stays above
        // right and the stroke is dropped below.
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (const InkPoint &p : s->points()) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
        if (!(left <= right && top <= bottom))
            continue;
        // The box grows by the full width on each side: points from x 10 to 20 with width 4 give 6
        // to 24. A pencil stroke takes its paint's half extent instead when that is larger.
        double grow = std::isfinite(s->width()) ? s->width() : 0;
        if (s->tool() == InkTool::pencil)
            grow = std::max(grow, pkStrokePaintHalfExtent(s->toStroke()));
        const QRectF box = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-grow, -grow, grow, grow);
        united = united ? united->united(box) : box;
    }
    if (!united || !m_hooks.canvasToWindow || !m_hooks.context)
        return std::nullopt;
    return m_hooks.canvasToWindow(*united);
}

QCoro::Task<void> CanvasInkConverter::convertToText(bool selectionOnly) {
    if (!inkToTextAvailable() || !m_hooks.content)
        co_return;
    const CanvasInkContent content = m_hooks.content();
    QList<StrokeEntityPtr> strokes;
    for (const StrokeEntityPtr &s : content.strokes) {
        if (!s)
            continue;
        // A selection goes by stroke id alone; the whole canvas goes by visible layer.
        if (selectionOnly ? content.selectedStrokeIds.contains(s->id()) : content.visibleLayerIds.contains(s->layerId()))
            strokes << s;
    }
    const QList<StrokeEntityPtr> writing = InkTextService::textStrokesOf(strokes);
    QList<std::shared_ptr<const TextBoxEntity>> boxes;
    for (const InkEntityPtr &e : content.extraEntities) {
        auto box = std::dynamic_pointer_cast<const TextBoxEntity>(e);
        if (!box)
            continue;
        if (selectionOnly ? content.selectedEntityIds.contains(box->id()) : content.visibleLayerIds.contains(box->layerId()))
            boxes << box;
    }
    // Taking a new number makes any run still waiting stale. It comes after the early exits, so a
    // refused call does not stop a run in progress.
    const int conversion = ++m_conversion;
    const QString noteId = m_hooks.noteId ? m_hooks.noteId() : QString();

    QPointer<CanvasInkConverter> self(this);
    InkTextService *service = m_service;
    // `self` is tested first because the hooks and the counter are members and may be read only
    // while the converter exists.
    const auto live = [&] { return self && m_hooks.context && conversion == m_conversion; };
    QList<InkTextLine> lines;
    try {
        // Without writing strokes both the password check and the recogniser are skipped; text
        // boxes alone can still reach the dialog.
        if (!writing.isEmpty()) {
            // A note with a password of its own never reaches the recogniser.
            auto asking = service->noteHasOwnPassword(noteId);
            const bool privateNote = co_await std::move(asking);
            if (!live())
                co_return;
            if (privateNote) {
                qWarning().noquote() << "[CanvasInkConvert] the note has its own password; its handwriting is not sent for recognition";
                AppToast::instance().show(InkToTextTexts::recognitionFailed());
                co_return;
            }
            auto recognising = service->recognizeStrokes(writing);
            lines = co_await std::move(recognising);
        }
    } catch (const InkModelNotReadyException &e) {
        // A stale run says nothing about its failure either, so its toast cannot appear over a
        // newer run.
        if (!live())
            co_return;
        qWarning().noquote() << "[CanvasInkConvert]" << e.toString();
        AppToast::instance().show(e.failed() ? InkToTextTexts::modelDownloadFailed() : InkToTextTexts::modelDownloading());
        co_return;
    } catch (const std::exception &e) {
        if (!live())
            co_return;
        qWarning().noquote() << "[CanvasInkConvert] recognition failed:" << e.what();
        AppToast::instance().show(InkToTextTexts::recognitionFailed());
        co_return;
    }
    if (!live())
        co_return;

    const QList<InkToTextItem> items = buildInkToTextItems(boxes, lines, writing);
    if (items.isEmpty()) {
        AppToast::instance().show(InkToTextTexts::nothingRecognized());
        co_return;
    }
    // Only strokes that ended up in an item count towards the rectangle handed to the dialog, not
    // all the writing that was sent.
    QSet<qint64> covered;
    for (const InkToTextItem &item : items)
        for (qint64 id : item.strokeIds)
            covered.insert(id);
    const std::optional<QRectF> avoid = globalRectOfStrokes(covered, writing);
    const QColor paper = m_hooks.paperColor ? m_hooks.paperColor() : QColor(Qt::white);
    const QColor ink = getHighContrastInkColor(paper);
    auto asking = showInkToTextDialog(m_hooks.context, true, avoid, ink, items, paper, std::nullopt);
    const std::optional<InkToTextDecision> decision = co_await std::move(asking);
    // No decision means nothing is inserted or deleted.
    if (!decision || !live())
        co_return;

    // If the chosen texts yield no paragraph, the run ends before the originals are touched.
    const QStringList paragraphs = inkToTextParagraphs(decision->texts);
    if (paragraphs.isEmpty())
        co_return;
    if (m_hooks.onInsertText) {
        m_hooks.onInsertText(paragraphs);
        ReviewPromptService::notifyInkToTextConverted();
    }
    if (decision->deleteOriginal && m_hooks.deleteConverted) {
        QSet<qint64> strokeIds;
        QSet<qint64> entityIds;
        // Indices outside the item list are skipped. The sets drop repeated ids, and both go to
        // the hook in a single call so that the deletion stays one undo step.
        for (int index : decision->indices) {
            if (index < 0 || index >= items.size())
                continue;
            for (qint64 id : items[index].strokeIds)
                strokeIds.insert(id);
            if (items[index].textBoxId)
                entityIds.insert(*items[index].textBoxId);
        }
        m_hooks.deleteConverted(strokeIds, entityIds);
    }
    AppToast::instance().show(InkToTextTexts::inserted(int(paragraphs.size())));
}

} // namespace zd
