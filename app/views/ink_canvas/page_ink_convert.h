#pragma once
// Turns the handwriting over a note's pages into paragraphs: the page's writing strokes go
// to the recogniser, the user reviews the lines in the ink-to-text dialog, and each chosen
// line goes in right after the block its strokes are anchored to (at the end of the note
// when they have none); the converted handwriting can be deleted as one undo step.
//
// The page ink layer owns one converter and hands it what it knows through `PageInkConvertHooks`:
// its strokes and anchors, the document's body blocks, where its content lies in the window,
// and what to do to insert paragraphs and to delete strokes.
#include "core/ink/ink_stroke.h"
#include "models/note/page_ink_anchor.h"
#include "views/ink_canvas/ink_to_text_dialog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

class InkTextService;

// A block of the note's body as the target labels read it: its id, and its text when it is a
// text block.
struct PageInkBodyNode {
    QString id;
    std::optional<QString> text;
    bool operator==(const PageInkBodyNode &) const = default;
};

// Where a line goes: after the target block's text, below the nearest text block before it,
// at the start of the note, or (no target, or one no longer in the body) at its end.
QString inkToTextTargetLabel(const QList<PageInkBodyNode> &nodes, const std::optional<QString> &target);

// A paragraph to insert after a block (none: after the last body block).
using InkParagraphAfterBlock = std::pair<std::optional<QString>, QString>;

struct PageInkConvertHooks {
    // The layer's view; the dialog opens over its window. Null once the layer is gone.
    QPointer<QWidget> context;
    std::function<bool()> shown;
    std::function<QString()> noteId;
    // The stored strokes (content coordinates) and their anchors.
    std::function<QList<InkStroke>()> strokes;
    std::function<PageInkAnchors()> anchors;
    // The strokes as displayed, moved with their blocks (content coordinates).
    std::function<QList<InkStroke>()> displayStrokes;
    // The document's body blocks, virtual header and footer left out.
    std::function<QList<PageInkBodyNode>()> bodyNodes;
    // A rectangle of content coordinates in the window's; none while the layer is not laid out.
    std::function<std::optional<QRectF>(const QRectF &)> contentToWindow;
    std::function<QString()> paperColorHex;
    // Inserts the paragraphs in order after their blocks as one undoable edit.
    std::function<void(const std::vector<InkParagraphAfterBlock> &)> insertParagraphsAfterBlocks;
    // Removes the strokes (and their anchors) as one undo step and writes the blob.
    std::function<void(const QSet<qint64> &)> deleteStrokes;
};

class PageInkConverter : public QObject {
    Q_OBJECT
public:
    explicit PageInkConverter(PageInkConvertHooks hooks, InkTextService *service = nullptr, QObject *parent = nullptr);

    // Whether recognition is switched on and the recogniser's last answer says it can read.
    bool pageToTextAvailable() const;
    // The whole flow; a newer request silences an older one.
    QCoro::Task<void> convertPageToText();
    // The window rectangle covering the strokes as displayed; none when none of them has bounds.
    std::optional<QRectF> globalRectOfStrokes(const QSet<qint64> &ids) const;
    int convertRequest() const { return m_convertRequest; }

private:
    bool current(int request, const QString &noteId) const;

    PageInkConvertHooks m_hooks;
    InkTextService *m_service;
    int m_convertRequest = 0;
};

} // namespace zd
