/*
 * Passes calls on to an optional channel and drops viewports and sizes that round to the ones last
 * sent. A new size forgets the sent viewport, so a push takes the size first; dispose stops the
 * scroll listener before it detaches the controller.
 */
#include "core/ink/page_ink_native_controller.h"

#include <algorithm>
#include <cmath>

namespace zd {

PageInkNativeController::PageInkNativeController() = default;
PageInkNativeController::~PageInkNativeController() = default;

void PageInkNativeController::detach() {
    if (channel)
        channel->setCallHandler({});
    channel.reset();
    requestPush = nullptr;
    computeWindowOriginY = nullptr;
    overlayBuilder = nullptr;
}

void PageInkNativeController::invoke(const QString &method, const QVariant &arguments) {
    if (channel)
        channel->invoke(method, arguments);
}

namespace {
// The clamp keeps finite values inside int and below 2^30; NaN and infinities become 2^30 - 1,
// which no finite value reaches and which still differs from kNothingSent.
int rounded(double v) {
    if (!std::isfinite(v))
        return PageInkNativeSurfaceState::kNothingSent - 1;
    return int(std::lround(std::clamp(v, -1e9, 1e9)));
}
} // namespace

bool PageInkNativeSurfaceState::takeViewport(double scale, double tx, double ty) {
    // Scale is compared in steps of 1/20: 1.00 and 1.02 both give 20, 1.03 gives 21.
    const int key = rounded(scale * 20), x = rounded(tx), y = rounded(ty);
    if (key == lastScaleKey && x == lastTx && y == lastTy)
        return false;
    lastScaleKey = key;
    lastTx = x;
    lastTy = y;
    return true;
}

bool PageInkNativeSurfaceState::takeSize(double width, double height) {
    const int w = rounded(width), h = rounded(height);
    if (w == lastWidth && h == lastHeight)
        return false;
    lastWidth = w;
    lastHeight = h;
    lastScaleKey = lastTx = lastTy = kNothingSent;
    return true;
}

void PageInkNativeSurfaceState::dispose(PageInkNativeController &controller) {
    if (stopScrollListener) {
        stopScrollListener();
        stopScrollListener = nullptr;
    }
    controller.detach();
}

} // namespace zd
