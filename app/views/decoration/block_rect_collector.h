#pragma once
// Where each document block ended up after layout, for every place that draws a note
// without the live editor (exports, thumbnails, the print preview, live previews), so that
// decorations and page ink anchored to blocks land where the editor shows them.
//
// Block views are widgets whose object name is "block:" followed by the block id (renderers
// of locked pages also name a table's first cell and a formula "block:" + id + "#cell00").
// Rectangles are relative to the top-left corner of the measured root; a block missing from
// the map was not laid out. Nothing here fails: an unlaid view gives an empty result.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QWidget;

namespace zd {

using BlockRectMap = QHash<QString, QRectF>;

struct ProbedTextLine {
    // The line's characters, line feeds removed, not trimmed.
    QString text;
    QRectF rect;
    // Of the text the line belongs to (14 when it sets none).
    double fontSize = 14;
};

struct OffscreenLayoutProbe {
    BlockRectMap blockRects;
    // A zero-width rectangle at the start of each block's first text line.
    BlockRectMap firstLineRects;
    // Every visible text line, in tree order.
    QList<ProbedTextLine> lines;
};

// The blocks under a widget that is on screen and laid out; empty otherwise.
BlockRectMap collectBlockRectsFromMounted(const QWidget *root);
// The widget laid out offscreen (never shown nor painted) within `size`, measured and torn
// down; the widget is consumed.
QCoro::Task<BlockRectMap> measureBlockRectsOffscreen(std::unique_ptr<QWidget> view, QSize size, double pixelRatio = 4);
QCoro::Task<OffscreenLayoutProbe> measureLayoutOffscreen(std::unique_ptr<QWidget> view, QSize size, double pixelRatio);

// The measurements on a laid-out tree, for callers that host their own layout.
OffscreenLayoutProbe probeLaidOutTree(const QWidget *root);
// Whether a text is made only of icon glyphs (private-use code points; spaces, line feeds
// and tabs ignored); an empty or blank text is not.
bool isIconGlyphText(const QString &text);

} // namespace zd
