#pragma once
// What the select overlay of an ink canvas needs of the canvas besides its ink: how canvas
// units map to the overlay's pixels, the canvas size and paper colour, the Shift key, and
// whether the selection can be converted to text. The canvas block implements it together
// with InkSelectionHost; the overlay and the InkSelection it drives share one host.
//
// Wiring on a canvas block: the block keeps one InkSelection built on itself and answers
// its selection operations through it (copy, paste, delete, clear, Escape's
// `dropEverything`, the eraser's `isStrokeEditable`); while the select tool is on it wraps
// its canvas content in `buildSelectOverlay` and calls the overlay's `refresh` on each of
// its view updates; it paints its extras through `InkSelection::visibleExtras` so that
// dragged text boxes and fills follow the pointer, and takes the painter's layer inputs
// from `inkPaintLayerOrder` and `inkPaintLayerOpacity`.
#include "core/ink/ink_selection_host.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QTransform>

namespace zd {

class InkSelectOverlayHost : public InkSelectionHost {
public:
    // Canvas units to overlay pixels (zoom and pan); the identity when the overlay lies in
    // canvas units already.
    virtual QTransform viewTransform() const { return QTransform(); }
    // The canvas's logical size, in canvas units.
    virtual QSizeF canvasSize() const = 0;
    // The paper colour: the action bar's card.
    virtual QColor paperColor() const = 0;
    // The Shift key as the keyboard holds it now (pointer events add their own modifiers).
    virtual bool shiftHeld() const;
    // Handwriting to text is available (not read-only and the recogniser reports it);
    // the action bar then offers "Convert to text" for the selection.
    virtual bool canConvertToText() const { return false; }
    virtual void convertSelectionToText() {}

    // A 2-second toast through the window's toast slot, while the view is mounted.
    void announce(InkSelectionNotice notice, int count) override;
};

// The feedback texts in the interface language: "Copied 3 strokes", "Deleted 1 strokes"
// (English keeps "strokes" for one; German has a singular).
QString inkSelectionNoticeText(InkSelectionNotice notice, int count);

} // namespace zd
