#pragma once
// Page ink — handwriting over a note's pages — stays with the blocks it was written next to
// and is laid out at the width it was drawn at. The arithmetic of that: anchors, the
// geometry of page ink strokes, the layout lock of notes with page ink or decorations, and
// the finger-input policy. No function keeps state or raises.
#include "core/ink/ink_stroke.h"
#include "core/settings/app_settings.h"
#include "models/note/note_style_override.h"
#include "models/note/page_ink_anchor.h"
#include "utils/json_util.h"

#include <QHash>
#include <QRectF>
#include <optional>

namespace zd {

// "PageInkAnchor(block: b1, dy: 12.5)".
QString pageInkAnchorText(const PageInkAnchor &anchor);

std::optional<double> pageInkStrokeRefY(const InkStroke &stroke);
std::optional<QRectF> pageInkStrokeBounds(const InkStroke &stroke);
// The block to anchor `stroke` to because it overlaps an anchored stroke; none otherwise.
std::optional<QString> pageInkFigureAnchorBlockId(const QList<InkStroke> &strokes,
                                                  const QHash<qint64, PageInkAnchor> &anchors, const InkStroke &stroke);
// The strokes lying wholly above or wholly below the window, in input order.
QList<InkStroke> pageInkStrokesOutsideWindow(const QList<InkStroke> &strokes, double windowTop, double windowBottom);
// The index of the page `offset + maxRefY` falls on, at most kPageInkMaxPages.
inline constexpr int kPageInkMaxPages = 1'000'000;
int pageInkMaxPageIndex(double offset, double maxRefY, double pageHeight);
bool pageInkShouldReloadForLateBlobId(const std::optional<QString> &loadedBlobId, const std::optional<QString> &newBlobId,
                                      const std::optional<QString> &previousBlobId, int strokeCount);

struct PageInkLayout {
    double scale = 1;
    double width = 0;
    bool operator==(const PageInkLayout &) const = default;
};
// Ink and text drawn at the locked width, shown at the current width: never scaled up.
PageInkLayout pageInkResolveLayout(std::optional<double> lockedWidth, double currentWidth);

bool pageLayoutIsPaper(const std::optional<NoteStyleOverride> &typeset);
bool pageLayoutHasTypesetting(const std::optional<NoteStyleOverride> &typeset);
bool pageLayoutIsLockingDevice(std::optional<double> lockedWidth, double currentWidth);
NoteStyleOverride pageLayoutTypesetFrom(const AppSettings &settings, bool paper, std::optional<int> blockRhythm = std::nullopt,
                                        std::optional<int> bodyFont = std::nullopt);
AppSettings pageLayoutApplyTypeset(const AppSettings &settings, const NoteStyleOverride &typeset);
// The editor width that holds a column `needed` wide.
double pageLayoutFitWidth(double needed, double current);
// The editor box width of a readable column for the font size, when `available` is wider.
std::optional<double> editorReadableBoxWidth(double fontSize, double available);
// Sets or removes "page_layout_lock_pending" in `meta` after a decoration write.
void pageLayoutUpdatePendingOnDecorationWrite(Json &meta, const Json &before, bool decorationsRemain);

enum class InkFingerInput { autoMode, draw, scroll };
InkFingerInput parseInkFingerInput(const std::optional<QString> &name);
QString encodeInkFingerInput(InkFingerInput policy);

} // namespace zd
