#pragma once
// Puts laid-out page views on the pages of a printer or PDF writer: one view per page, at the
// top-left of the printable area, logical pixels scaled to the device at 96 per inch.
#include "export/print/print_document_renderer.h"
#include "export/print/print_settings.h"

#include <QPagedPaintDevice>

#include <vector>

namespace zd {

// Gives the device the page of `settings` and paints the pages in order. False, with the
// reason logged, when the device refuses the page or cannot be painted on; nothing is
// painted then.
bool printPageViews(QPagedPaintDevice &device, const PrintSettings &settings, const std::vector<const PrintPageView *> &pages);

} // namespace zd
