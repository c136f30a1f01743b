// The editor pane's side of editing decorations: the decoration layer over the body reports
// each gesture here, and the pane applies it to its list, records the undo entry and saves.
#include "views/pane/pane_decorations.h"

#include "l10n/localization_scope.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/decorations/decoration_clipboard.h"
#include "core/editor/wys_controller.h"
#include "core/overlay/app_toast.h"
#include "core/stickers/sticker_decorations.h"
#include "core/stickers/sticker_pack.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/decoration_anchor_resolver.h"
#include "views/decoration/decoration_layer.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace zd {

// Belongs after the body is built or replaced. The layer is a child of the body's input widget, so
// a different input widget needs a new layer, while the same one only needs fresh data.
void PaneDecorations::mountLayer() {
    RichBody *body = m_pane.body();
    if (!body || !body->inputWidget())
        return;
    // Returning here also keeps the undo, redo and paste handlers below from being wrapped a
    // second time around themselves.
    if (m_layer && m_layer->parentWidget() == body->inputWidget()) {
        syncLayer();
        return;
    }
    // Deleting null does nothing, so the first mount needs no check of its own.
    delete m_layer.data();
    DecorationLayerInputs in;
    in.controller = &m_pane.header()->controller();
    in.decorations = m_list.decorations();
    in.paperColorHex = m_pane.m_paperHex;
    in.layerScale = fontScale();
    in.noteId = noteId();
    in.callbacks = layerCallbacks();
    m_layer = new DecorationLayer(std::move(in), body->inputWidget());
    m_layer->show();
    // The editor's undo and redo keys ask here first: whatever the editor already routes
    // elsewhere (page ink in pen mode) keeps its turn, then decoration changes, then text.
    if (RichDocEditor *editor = body->editor()) {
        // Works on a copy of the parameters. The handlers found there are kept by value and asked
        // first by the new ones, so wrapping adds a step without losing an earlier one.
        RichDocEditorParams params = editor->params();
        std::function<bool()> undoBefore = params.onUndoInkOrDecoration;
        std::function<bool()> redoBefore = params.onRedoInkOrDecoration;
        // The handler is stored in the editor and may run after this object is destroyed. The
        // separately held `alive` flag is therefore tested before anything is reached through
        // `this`; a false result leaves the key to the text undo.
        params.onUndoInkOrDecoration = [this, alive = m_alive, undoBefore] {
            if (undoBefore && undoBefore())
                return true;
            return *alive && routeInkOrDecorationUndo();
        };
        params.onRedoInkOrDecoration = [this, alive = m_alive, redoBefore] {
            if (redoBefore && redoBefore())
                return true;
            return *alive && routeInkOrDecorationRedo();
        };
        editor->setParams(std::move(params));
        // Control+V: a decoration on the system clipboard is pasted as one; anything else
        // is the editor's paste, as before.
        auto &keyHooks = editor->state().keys().keyHooks;
        // Kept before the hook is replaced, since both the fallback and the "not a decoration"
        // case need it.
        std::function<void()> pasteBefore = keyHooks.handleCtrlVPaste;
        keyHooks.handleCtrlVPaste = [this, alive = m_alive, pasteBefore, editor = QPointer<RichDocEditor>(editor)] {
            // With the decorations gone the key must still paste, so the earlier handler runs
            // alone.
            if (!*alive) {
                if (pasteBefore)
                    pasteBefore();
                return;
            }
            // The clipboard is read asynchronously, so whether the editor pastes is decided only
            // in the continuation. The editor may have been closed in the meantime, which is why
            // it is checked again there.
            QCoro::Task<bool> asked = decorationPasteHook();
            QCoro::connect(std::move(asked), editor.data(), [pasteBefore, editor](bool consumed) {
                if (!consumed && editor && pasteBefore)
                    pasteBefore();
            });
        };
    }
}

DecorationLayer *PaneDecorations::layer() const { return m_layer.data(); }

void PaneDecorations::syncLayer() {
    if (!m_layer)
        return;
    // Starts from the layer's present inputs to keep the controller and the callbacks given by
    // mountLayer(); only the values that follow the pane and its list are replaced.
    DecorationLayerInputs in = m_layer->inputs();
    in.decorations = m_list.decorations();
    in.paperColorHex = m_pane.m_paperHex;
    in.layerScale = fontScale();
    in.noteId = noteId();
    m_layer->setInputs(std::move(in));
}

// These callbacks capture `this` without the alive flag, so the layer must not report gestures
// once this object is destroyed.
DecorationLayerCallbacks PaneDecorations::layerCallbacks() {
    DecorationLayerCallbacks c;
    c.onDragStart = [this](const Decoration &d) { onDecorationDragStart(d); };
    c.onDragUpdate = [this](const Decoration &d, QPointF delta) { onDecorationDragUpdate(d, delta); };
    c.onDragEnd = [this](const Decoration &d) { onDecorationDragEnd(d); };
    c.onDelete = [this](const Decoration &d) { onDecorationDelete(d); };
    c.onTransformUpdate = [this](const Decoration &d, const DecorationTransform &t) { onDecorationTransformUpdate(d, t); };
    c.onTransformEnd = [this](const Decoration &d) { onDecorationTransformEnd(d); };
    c.onExtrasUpdate = [this](const Decoration &d, const DecorationExtras &e, std::optional<DecorationTransform> t) {
        onDecorationExtrasUpdate(d, e, t);
    };
    c.onAnchorModeToggle = [this](const Decoration &d, bool toFree) { onDecorationAnchorModeToggle(d, toFree); };
    c.onLayerOrderChange = [this](const Decoration &d, DecorationZOrderOp op) { onDecorationLayerOrderChange(d, op); };
    c.onPaste = [this](const Decoration &d) { onDecorationPaste(d); };
    c.onDuplicate = [this](const Decoration &d, QPointF offset) { return onDecorationDuplicate(d, offset); };
    // The flag is ignored; the layer's own selected id is read instead, and is nullopt when there
    // is no layer.
    c.onSelectionChange = [this](bool) {
        m_selectedId = m_layer ? m_layer->selectedId() : std::nullopt;
    };
    c.onTextOverlayActiveChanged = [this](bool active) { onDecorationTextOverlayActiveChanged(active); };
    c.onWheel = [this](double dy) { forwardDecorationWheel(dy); };
    c.onStickyNoteCommit = [this](const Decoration &d, const QString &text) { commitStickyNoteEdit(d, text); };
    c.onStickyNoteCancel = [this](const Decoration &) { cancelStickyNoteEdit(); };
    return c;
}

// Gesture handlers look the id up again because the decoration they are handed may be older than
// the one in the list. The index holds only until the list changes.
std::optional<qsizetype> PaneDecorations::indexOf(const QString &id) const {
    const QList<Decoration> list = m_list.decorations();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return std::nullopt;
}

// The path for changes made in one step, such as layer order and extras: replace, record for undo,
// save. An unknown id or an equal value leaves the list, the undo stack and the storage untouched.
void PaneDecorations::commit(const Decoration &changed) {
    const std::optional<qsizetype> index = indexOf(changed.id);
    if (!index)
        return;
    QList<Decoration> list = m_list.decorations();
    const Decoration old = list[*index];
    if (old == changed)
        return;
    list[*index] = changed;
    setDecorations(list);
    m_undo.push(DecorationChange(old, changed));
    persistDecorations();
}

QString PaneDecorations::newPasteId() {
    // Milliseconds scaled up, so ids made within one millisecond differ only by the counter. At
    // 5000 ms with the counter at 3 the id is "d-5000000-3", and the counter moves on to 4.
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    return QStringLiteral("d-%1-%2").arg(micros).arg(m_idCounter++);
}

void PaneDecorations::onDecorationLayerOrderChange(const Decoration &decoration, DecorationZOrderOp op) {
    if (!shown())
        return;
    const std::optional<qsizetype> index = indexOf(decoration.id);
    if (!index)
        return;
    const QList<Decoration> list = m_list.decorations();
    // No value means the operation has nothing to change. Only the z-index is altered; the order
    // of the list stays as it is.
    const std::optional<qint64> z = resolveLayerZIndex(list, op, list[*index]);
    if (!z)
        return;
    DecorationTransform::Changes t;
    t.zIndex = *z;
    Decoration::Changes c;
    c.transform = list[*index].transform.copyWith(t);
    commit(list[*index].copyWith(c));
}

void PaneDecorations::onDecorationTextOverlayActiveChanged(bool active) {
    WysController &controller = m_pane.header()->controller();
    if (active) {
        controller.caret().suspendImeForOverlay();
        return;
    }
    // The editor takes input back one event loop turn later, after the overlay's closing has run
    // its course. By then the pane may be gone or no longer shown, so both are checked and the
    // controller is fetched anew.
    QTimer::singleShot(0, &m_pane, [this, alive = m_alive] {
        if (*alive && shown())
            m_pane.header()->controller().caret().resumeImeAfterOverlay();
    });
}

void PaneDecorations::onDecorationSelectionChange(const std::optional<QString> &id) { m_selectedId = id; }

// Remembers the state before the drag for the undo entry; the drag's end takes it out again.
void PaneDecorations::onDecorationDragStart(const Decoration &decoration) { m_dragStarts.insert(decoration.id, decoration); }

void PaneDecorations::onDecorationDragUpdate(const Decoration &decoration, QPointF delta) {
    if (!shown())
        return;
    const std::optional<qsizetype> index = indexOf(decoration.id);
    if (!index)
        return;
    QList<Decoration> list = m_list.decorations();
    DecorationAnchor::Changes a;
    // The delta is a step since the last update, not the whole distance: from a dx of 10, steps of
    // 3 and 4 give 13 and then 17.
    a.dx = list[*index].anchor.dx + delta.x();
    a.dy = list[*index].anchor.dy + delta.y();
    Decoration::Changes c;
    c.anchor = list[*index].anchor.copyWith(a);
    list[*index] = list[*index].copyWith(c);
    // Steps within a drag change the list and the layer only. The undo entry and the save wait for
    // onDecorationDragEnd(), so one drag is one undo step.
    m_list = m_list.withDecorations(list);
    ++m_repaintCounter;
    syncLayer();
}

void PaneDecorations::onDecorationDragEnd(const Decoration &decoration) {
    const auto start = m_dragStarts.constFind(decoration.id);
    // Without a recorded start, as on a second end for the same drag, there is nothing to compare
    // with or record.
    if (start == m_dragStarts.constEnd())
        return;
    // Copied first, because erasing the entry invalidates the iterator.
    const Decoration before = *start;
    m_dragStarts.erase(start);
    const std::optional<qsizetype> index = indexOf(decoration.id);
    if (!index)
        return;
    QList<Decoration> list = m_list.decorations();
    Decoration current = list[*index];
    // The resolver may give the dropped decoration a different anchor. If it does, the list is
    // updated once more; if not, the drag updates have already stored the position and the layer
    // only needs a refresh.
    const DecorationAnchor after = DecorationAnchorResolver::forController(m_pane.header()->controller()).anchorAfterDrag(current.anchor);
    if (!(after == current.anchor)) {
        Decoration::Changes c;
        c.anchor = after;
        current = current.copyWith(c);
        list[*index] = current;
        setDecorations(list);
    } else {
        syncLayer();
    }
    // A drag that ends with the decoration exactly as it began leaves no undo entry and no save.
    if (current == before)
        return;
    m_undo.push(DecorationChange(before, current));
    persistDecorations();
}

// Shared by paste and duplicate. The copy gets a new id and a shifted anchor, and goes to the end
// of the list: an offset of 24, 24 on an anchor at 10, 5 gives 34, 29. The undo entry has no
// earlier state, which marks an insertion.
Decoration PaneDecorations::insertDecorationClone(const Decoration &decoration, QPointF offset) {
    DecorationAnchor::Changes a;
    a.dx = decoration.anchor.dx + offset.x();
    a.dy = decoration.anchor.dy + offset.y();
    Decoration::Changes c;
    c.id = newPasteId();
    c.anchor = decoration.anchor.copyWith(a);
    const Decoration copy = decoration.copyWith(c);
    QList<Decoration> list = m_list.decorations();
    list.append(copy);
    setDecorations(list);
    m_undo.push(DecorationChange(std::nullopt, copy));
    persistDecorations();
    return copy;
}

// Gives the id of the copy, or nullopt if the pane is not shown, the limit is reached, the
// decoration is no longer listed or the conversion throws.
QCoro::Task<std::optional<QString>> PaneDecorations::onDecorationDuplicate(Decoration decoration, QPointF offset) {
    if (!shown() || !ensureCanCreateDecoration())
        co_return std::nullopt;
    const std::optional<qsizetype> index = indexOf(decoration.id);
    if (!index)
        co_return std::nullopt;
    try {
        // A copy through the stored form shares no extras with the original.
        const Json json = Json::parse(dumpJson(m_list.decorations()[*index].toJson()).toStdString());
        const Decoration copy = insertDecorationClone(Decoration::fromJson(json), offset);
        co_return copy.id;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[editor_pane] duplicating a decoration failed: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Converts by way of the viewport point, so the decoration stays where it is seen while its anchor
// changes between free and pinned. If it is already in the wanted mode, or its point cannot be
// resolved, nothing changes.
void PaneDecorations::onDecorationAnchorModeToggle(const Decoration &decoration, bool toFree) {
    if (!shown() || !indexOf(decoration.id))
        return;
    const DecorationAnchorResolver resolver = DecorationAnchorResolver::forController(m_pane.header()->controller());
    std::optional<DecorationAnchor> changed;
    if (toFree) {
        if (decoration.anchor.rel == AnchorRelation::free)
            return;
        const std::optional<QPointF> p = resolver.viewportPointFromAnchor(decoration.anchor);
        if (!p)
            return;
        changed = resolver.freeAnchor(p->x(), p->y());
    } else {
        if (decoration.anchor.rel != AnchorRelation::free)
            return;
        const std::optional<QPointF> p = resolver.viewportPointFromAnchor(decoration.anchor);
        if (!p)
            return;
        const DecorationAnchor pinned = resolver.anchorFromViewportPoint(p->x(), p->y());
        // The resolver may find no block to pin to and answer with a free anchor; that is no
        // change of mode, so nothing is recorded.
        if (pinned.rel == AnchorRelation::free || !pinned.blockId)
            return;
        changed = pinned;
    }
    Decoration::Changes c;
    c.anchor = *changed;
    const Decoration next = decoration.copyWith(c);
    QList<Decoration> list = m_list.decorations();
    // The id was found at the top and the list has not changed since, so the lookup has a value
    // here.
    list[*indexOf(decoration.id)] = next;
    setDecorations(list);
    DiagnosticLog::instance().recordStorage(QStringLiteral("decoPinToggle"), toFree ? QStringLiteral("user-to-free") : QStringLiteral("user-to-pin"),
                                            noteId(), QStringLiteral("editor_pane"), QStringLiteral("deco=") + decoration.id.left(8));
    m_undo.push(DecorationChange(decoration, next));
    persistDecorations();
}

void PaneDecorations::onDecorationExtrasUpdate(const Decoration &decoration, const DecorationExtras &extras,
                                               std::optional<DecorationTransform> transform) {
    if (!shown())
        return;
    const std::optional<qsizetype> index = indexOf(decoration.id);
    if (!index)
        return;
    Decoration::Changes c;
    // Missing extras and an empty object are both stored as no extras. The separate clear flag is
    // needed because leaving `extras` unset in the changes keeps the old ones.
    if (!extras || (extras->is_object() && extras->empty()))
        c.clearExtras = true;
    else
        c.extras = extras;
    // Goes into the same commit as the extras, so a single undo takes both back.
    if (transform)
        c.transform = *transform;
    commit(m_list.decorations()[*index].copyWith(c));
}

void PaneDecorations::onDecorationTransformUpdate(const Decoration &decoration, const DecorationTransform &transform) {
    if (!shown())
        return;
    const std::optional<qsizetype> index = indexOf(decoration.id);
    if (!index)
        return;
    QList<Decoration> list = m_list.decorations();
    Decoration::Changes c;
    c.transform = transform;
    const Decoration next = list[*index].copyWith(c);
    // Updates that change nothing stop here, before a start is recorded, so a gesture without
    // effect leaves no undo entry.
    if (next == list[*index])
        return;
    // Only the first change of a gesture stores the start. There is one slot, not one per id as
    // for drags, so transforms must not overlap.
    if (!m_transformStart)
        m_transformStart = list[*index];
    list[*index] = next;
    m_list = m_list.withDecorations(list);
    ++m_repaintCounter;
    syncLayer();
}

void PaneDecorations::onDecorationTransformEnd(const Decoration &decoration) {
    if (!m_transformStart)
        return;
    // Emptying the slot while reading it makes a repeated end return at the check above and
    // readies the slot for the next gesture.
    const Decoration start = *std::exchange(m_transformStart, std::nullopt);
    const std::optional<qsizetype> index = indexOf(decoration.id);
    // If the decoration has left the list in the meantime, the reported one serves as the final
    // state.
    const Decoration current = index ? m_list.decorations()[*index] : decoration;
    if (current == start)
        return;
    m_undo.push(DecorationChange(start, current));
    persistDecorations();
}

void PaneDecorations::onDecorationDelete(const Decoration &decoration) {
    if (!shown())
        return;
    QList<Decoration> list = m_list.decorations();
    list.removeIf([&](const Decoration &d) { return d.id == decoration.id; });
    setDecorations(list);
    // The whole decoration is kept with no later state, which marks a deletion and gives undo what
    // it needs to bring it back.
    m_undo.push(DecorationChange(decoration, std::nullopt));
    persistDecorations();
}

void PaneDecorations::onDecorationPaste(const Decoration &decoration) {
    // The shift keeps the pasted decoration from landing exactly on its source.
    if (shown())
        insertDecorationClone(decoration, QPointF(24, 24));
}

// The limit counts decorations of every kind: with 49 one more may be added, with 50 it is
// refused, with a message only if the pane is shown. Below the limit the answer is simply whether
// the pane is shown.
bool PaneDecorations::ensureCanCreateDecoration() {
    if (m_list.decorations().size() >= 50) {
        if (shown()) {
            ToastOptions options;
            options.durationMs = 2000;
            AppToast::instance().show(S::current().pane_density_limit_reached(50), options);
        }
        return false;
    }
    return shown();
}

QCoro::Task<bool> PaneDecorations::decorationPasteHook() {
    // A local copy, because this object may be destroyed during the co_await below and its member
    // could then no longer be read.
    const auto alive = m_alive;
    std::optional<Decoration> pasted;
    try {
        pasted = co_await DecorationClipboard::instance().tryPasteFromSystem();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[editor_pane] reading a decoration from the clipboard failed: ") + QString::fromUtf8(e.what());
    }
    // A failed read ends here like a clipboard without a decoration, so the editor's own paste
    // goes ahead.
    if (!pasted)
        co_return false;
    if (*alive && ensureCanCreateDecoration() && shown())
        onDecorationPaste(*pasted);
    // True even when the decoration could not be added, for example at the limit: the clipboard
    // did hold one, and the editor should not then paste it as something else.
    co_return true;
}

void PaneDecorations::commitStickyNoteEdit(const Decoration &decoration, const QString &text) {
    // Starts from the existing extras because onDecorationExtrasUpdate() replaces the whole set;
    // otherwise the note's colours would be lost. Unchanged text ends in commit() without an undo
    // entry.
    Json extras = decoration.extras ? *decoration.extras : Json::object();
    extras["text"] = toStd(text);
    onDecorationExtrasUpdate(decoration, makeDecorationExtras(std::move(extras)));
}

// The layer closes its inline editor itself after reporting the commit or the cancel; the
// pane stores nothing for a cancel.
void PaneDecorations::cancelStickyNoteEdit() {}

void PaneDecorations::forwardDecorationWheel(double dy) {
    if (shown())
        m_pane.forwardDecorationWheel(dy);
}

namespace {

QString stickyNoteColor(const QString &stickerId) {
    if (stickerId == QLatin1String("sticky-note-pink"))
        return QStringLiteral("#F8BBD0");
    if (stickerId == QLatin1String("sticky-note-green"))
        return QStringLiteral("#C5E1A5");
    if (stickerId == QLatin1String("sticky-note-blue"))
        return QStringLiteral("#90CAF9");
    // The colour for the remaining ids, so a new sticky note id needs a case above only if it
    // wants another one.
    return QStringLiteral("#FFEB3B");
}

} // namespace

// Adds a sticker or sticky note, centred on `drop` if given and otherwise at a staggered default
// place. The limits are checked first, then the scale is worked out, because the final position
// depends on it.
QCoro::Task<void> PaneDecorations::addDecorationFromSpec(StickerSpec spec, std::optional<QPointF> drop) {
    if (!shown() || !ensureCanCreateDecoration() || !shown())
        co_return;
    const QList<Decoration> current = m_list.decorations();
    // The note's style may allow fewer.
    const NoteMeta &meta = m_pane.entry()->meta();
    // No value means that only the general limit of 50 applies; density names other than the two
    // below leave it so.
    std::optional<int> cap;
    if (meta.styleOverride && meta.styleOverride->decorationDensity) {
        if (*meta.styleOverride->decorationDensity == QLatin1String("minimal"))
            cap = 5;
        else if (*meta.styleOverride->decorationDensity == QLatin1String("normal"))
            cap = 20;
    }
    // With a cap of 5, four decorations leave room for one more and five do not.
    if (cap && current.size() >= *cap) {
        ToastOptions options;
        options.durationMs = 2000;
        AppToast::instance().show(S::current().pane_density_limit_reached(*cap), options);
        co_return;
    }
    // Text scaling of the system does not apply on this platform: a drop point is resolved
    // against the layout as it is.
    const DecorationAnchorResolver resolver = decorationAnchorResolver();
    const qint64 millis = QDateTime::currentMSecsSinceEpoch();
    const bool sticky = spec.resourceId.startsWith(QLatin1String("sticky-note-"));
    // Staggers new decorations diagonally so they do not cover each other: the first goes to 200,
    // the second to 224, the sixteenth to 560, and the seventeenth starts again at 200.
    const double c = double(current.size() % 16) * 24 + 200;
    Decoration d;
    d.id = QStringLiteral("deco-%1-%2").arg(millis).arg(m_idCounter++);
    d.kind = sticky ? DecorationKind::stickyNote : DecorationKind::sticker;
    d.resourceId = spec.resourceId;
    // A provisional anchor. It stays only if there is no drop point and the column check below
    // does not move x.
    d.anchor = resolver.anchorFromViewportPoint(c, c);
    Json extras = stickerSpecInsertExtras(spec);
    if (!extras.is_object())
        extras = Json::object();
    if (spec.packId)
        extras["pack_id"] = toStd(*spec.packId);
    // Written after the spec's own extras, so these values win over any the spec brings under the
    // same keys.
    if (sticky) {
        extras["bg_color"] = toStd(stickyNoteColor(spec.resourceId));
        extras["text_color"] = "#212121";
        extras["text"] = "";
    }
    if (!extras.empty())
        d.extras = makeDecorationExtras(std::move(extras));
    const std::optional<QString> render = decorationExtraString(spec.defaultExtras, "render");
    // Sticky notes, tape and assets are fully opaque; other stickers get an opacity of 0.85.
    const bool opaque = sticky || render == QLatin1String("tape") || render == QLatin1String("asset");
    const auto [left, right] = decorationColumnSpan();
    const double f = fontScale();
    const double scale = decorationInitialScale(d, right - left, 1.0, f);
    d.transform = DecorationTransform(scale, 0, 0, opaque ? 1.0 : 0.85);
    const QSizeF base = decorationBaseSizeForExport(d);
    // The drop point is taken as the centre, so half the base size is subtracted: a drop at x 300
    // with a width of 80 gives 260.
    const double x0 = drop ? drop->x() - base.width() / 2 : c;
    const double y = drop ? drop->y() - base.height() / 2 : c;
    const double x = decorationInsertAnchorX(base.width(), left, right, x0, f * scale);
    // A drop always needs a new anchor. Without one, the anchor set above is replaced only if the
    // column moved x by 0.01 or more, so a rounding difference does not count as a move.
    if (drop)
        d.anchor = resolver.anchorFromViewportPoint(x, y);
    else if (std::abs(x - x0) >= 0.01)
        d.anchor = resolver.anchorFromViewportPoint(x, c);
    QList<Decoration> list = current;
    list.append(d);
    setDecorations(list);
    m_undo.push(DecorationChange(std::nullopt, d));
    persistDecorations();
}

// True only if a decoration change was taken back; on false the caller can pass the key on to the
// next kind of undo.
bool PaneDecorations::maybeHandleDecorationUndo() {
    if (!m_undo.canUndo())
        return false;
    const std::optional<DecorationChange> change = m_undo.popForUndo();
    if (!change)
        return false;
    // The result is shown and saved but not pushed to the undo stack, or the undo would itself
    // become a step to undo.
    m_list = undoDecorationChange(m_list, *change);
    syncLayer();
    m_pane.rebuild();
    persistDecorations();
    return true;
}

// The counterpart of the undo: it applies the same recorded change forwards, so an undone
// insertion comes back and an undone deletion is made again.
bool PaneDecorations::maybeHandleDecorationRedo() {
    if (!m_undo.canRedo())
        return false;
    const std::optional<DecorationChange> change = m_undo.popForRedo();
    if (!change)
        return false;
    m_list = redoDecorationChange(m_list, *change);
    syncLayer();
    m_pane.rebuild();
    persistDecorations();
    return true;
}

} // namespace zd
