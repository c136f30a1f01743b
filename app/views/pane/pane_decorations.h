#pragma once
// The open note's decorations as the editor pane holds them: loading them with the page-ink
// and page-layout metadata from the stored document, the one-off repair after the load,
// saving after each change, replacing them from outside, the text column they are placed in,
// and the page-layout lock that decorations and page ink take (its open check, the alignment
// notice for older handwriting, the silent write and the re-lay out).
//
// Entries this version cannot read stay in the list in their places as their stored JSON:
// they are never drawn, and every save writes them back as they came.
#include "core/decorations/decoration.h"
#include "core/decorations/decoration_list.h"
#include "core/decorations/decoration_undo.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;
class QLabel;
class QPushButton;

namespace zd {

class EditorPane;
class NoteService;
class InkStrokeStore;
class MaterialLibraryService;
struct MaterializeResult;
struct StickerSpec;
class DecorationLayer;
class DecorationAnchorResolver;
struct DecorationLayerCallbacks;

class PaneDecorations {
public:
    PaneDecorations(EditorPane &pane, NoteService &notes);
    ~PaneDecorations();

    // ---- the list
    const DecorationList &list() const { return m_list; }
    // The readable decorations in list order: what the layer draws.
    QList<Decoration> decorations() const { return m_list.decorations(); }
    Json toJson() const;
    // Replaces the readable records (kept entries stay in their slots), then the view follows.
    void setDecorations(const QList<Decoration> &records);
    // The note was opened: its metadata's list when it has one, else a load from the stored
    // document. The load clears the open-check flag and always ends by scheduling the check.
    QCoro::Task<void> noteOpened();
    void noteLeft();

    QCoro::Task<void> loadDecorationsFromPrimaryJson();
    QCoro::Task<void> lazyBackfillDecorationsAfterLoad(QString noteId);
    QCoro::Task<void> materializeDecorationsIfNeeded();
    QList<Decoration> mergeMaterializedSha(const QList<Decoration> &materialized) const;
    // `current` with the "sha256" extra of each materialised decoration of the same id; order,
    // places and every other field stay as in `current`.
    static QList<Decoration> mergeShaInto(const QList<Decoration> &current, const QList<Decoration> &materialized);
    void persistDecorations();
    void applyExternalDecorations(const QList<Decoration> &decorations);
    void applyExternalDecorations(const DecorationList &list);

    // A new resolver over the current editor, holding no state of its own.
    DecorationAnchorResolver decorationAnchorResolver() const;
    // Where a decoration's anchor shows in the viewport; none when its block is not laid out.
    std::optional<QPointF> viewportPointFromAnchor(const DecorationAnchor &anchor) const;
    // Each decoration's drawn position in document coordinates, for printing and export.
    QHash<QString, QPointF> measureAllDecorationPositionsInDocCoords() const;
    double fontScale() const;
    double decorationsRightEdge() const;
    std::pair<double, double> decorationColumnSpan() const;
    // The text column (left, right) of a flowing layout `width` wide.
    static std::pair<double, double> flowingColumnSpan(double width);
    std::optional<std::pair<double, double>> decorationInsertMetricsFor(const QString &noteId) const;

    // ---- editing: what the decoration layer calls
    // Shows the layer over the body's editor (after every new body).
    void mountLayer();
    DecorationLayer *layer() const;
    const DecorationUndoStack &undoStack() const { return m_undo; }
    DecorationLayerCallbacks layerCallbacks();
    void onDecorationLayerOrderChange(const Decoration &decoration, DecorationZOrderOp op);
    void onDecorationTextOverlayActiveChanged(bool active);
    void onDecorationSelectionChange(const std::optional<QString> &id);
    void onDecorationDragStart(const Decoration &decoration);
    void onDecorationDragUpdate(const Decoration &decoration, QPointF delta);
    void onDecorationDragEnd(const Decoration &decoration);
    QCoro::Task<std::optional<QString>> onDecorationDuplicate(Decoration decoration, QPointF offset);
    void onDecorationAnchorModeToggle(const Decoration &decoration, bool toFree);
    void onDecorationExtrasUpdate(const Decoration &decoration, const DecorationExtras &extras,
                                  std::optional<DecorationTransform> transform = std::nullopt);
    void onDecorationTransformUpdate(const Decoration &decoration, const DecorationTransform &transform);
    void onDecorationTransformEnd(const Decoration &decoration);
    void onDecorationDelete(const Decoration &decoration);
    void onDecorationPaste(const Decoration &decoration);
    // Whether one more decoration may be made: at 50 the user is told and nothing is made.
    bool ensureCanCreateDecoration();
    // The editor's paste asks here first: a decoration on the system clipboard is inserted
    // (when the gate allows) and the paste consumed; anything else pastes as usual (false).
    QCoro::Task<bool> decorationPasteHook();
    // The sticky-note inline editor's end: the edited text is stored under "text" (nothing
    // when unchanged), or nothing is stored.
    void commitStickyNoteEdit(const Decoration &decoration, const QString &text);
    void cancelStickyNoteEdit();
    void forwardDecorationWheel(double dy);
    // A sticker chosen in the sticker panel goes in: cascading from (200, 200) without a drop
    // point, centred on it with one, kept inside the text column and sized for it.
    QCoro::Task<void> addDecorationFromSpec(StickerSpec spec, std::optional<QPointF> drop = std::nullopt);
    Decoration insertDecorationClone(const Decoration &decoration, QPointF offset);
    bool maybeHandleDecorationUndo();
    bool maybeHandleDecorationRedo();
    // Page ink takes undo and redo while the pen is on; decorations otherwise.
    bool routeInkOrDecorationUndo() { return maybeHandleDecorationUndo(); }
    bool routeInkOrDecorationRedo() { return maybeHandleDecorationRedo(); }
    const std::optional<QString> &selectedDecorationId() const { return m_selectedId; }
    int repaintCounter() const { return m_repaintCounter; }

    // ---- the page-layout lock
    bool lockPageLayout(bool silent, std::optional<double> width = std::nullopt);
    QCoro::Task<void> writePageLayoutSilently();
    void schedulePageLayoutOpenCheck();
    QCoro::Task<void> runPageLayoutOpenCheck();
    QCoro::Task<std::optional<double>> pageInkRightEdge(QString noteId, QString blobId);
    void alignOldInkTo(std::optional<double> width);
    void dismissOldInkAlign();
    QCoro::Task<void> relayoutLockedNote();
    bool pageLayoutPendingActive() const;
    bool openCheckDone() const { return m_openCheckDone; }
    bool oldInkAlignShown() const { return m_alignShown; }
    std::optional<double> oldInkAlignSuggestion() const { return m_alignSuggestion; }
    QWidget *alignNotice() const { return m_alignBar; }
    // Notes whose alignment notice was answered or dismissed, for as long as the app runs.
    static QSet<QString> &oldInkAlignDismissed();
    // Where page ink strokes are read (the application's store when none).
    InkStrokeStore *inkStore = nullptr;
    // The machine's library of the user's sticker images (the application's when none).
    MaterialLibraryService *materialLibrary = nullptr;

    // The layout widths of the last layout: the view's available width, the width the
    // document is laid out with, and on fixed pages the page's content width.
    double availableWidth() const;
    double layoutWidthInUse() const;
    double pageContentWidth() const;
    bool isFixedPageMode() const;

private:
    bool shown() const;
    QString noteId() const;
    void copyIntoMeta();
    // Takes the hashes of a materialisation over when the same note is still shown.
    void adoptMaterialized(const std::shared_ptr<bool> &alive, const QString &path, const MaterializeResult &result);
    void showAlignNotice(bool shown, std::optional<double> suggestion);
    void buildAlignNotice();
    void openCheckAttempt(int generation);

    void syncLayer();
    std::optional<qsizetype> indexOf(const QString &id) const;
    // Puts `changed` in place of the record with its id, records the change and saves.
    void commit(const Decoration &changed);
    QString newPasteId();

    EditorPane &m_pane;
    NoteService &m_notes;
    QPointer<DecorationLayer> m_layer;
    DecorationUndoStack m_undo;
    qint64 m_idCounter = 0;
    QHash<QString, Decoration> m_dragStarts;
    std::optional<Decoration> m_transformStart;
    int m_repaintCounter = 0;
    std::optional<QString> m_selectedId;
    DecorationList m_list;
    bool m_openCheckDone = false;
    int m_openCheckAttempts = 0;
    // Counts loads: an open check scheduled for an earlier load stops.
    int m_loadGeneration = 0;
    bool m_alignShown = false;
    std::optional<double> m_alignSuggestion;
    QPointer<QWidget> m_alignBar;
    QPointer<QWidget> m_alignNoticeBar;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
