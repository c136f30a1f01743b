#pragma once
// Renders one text line as a small grey-level image for recognisers that read one line at
// a time: 48 rows, 26 pixels for the reference height, 14 pixels of margin on each side.
#include "core/ink/ink_line_segmenter.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

namespace zd {

struct InkLineImage {
    QByteArray gray; // one byte a pixel, rows top to bottom, 48 rows of `width`; 255 paper, 0 ink
    int width = 0;   // 1 to 3200
};

inline constexpr int kInkLineImageHeight = 48;
inline constexpr int kInkLineImageMaxWidth = 3200;

// The median bounds height of the lines that have a finite height above 0; 0 when none has.
double inkLineReferenceHeight(const QList<InkLine> &lines);

// The line's image, or none when nothing could be drawn. Runs on a worker.
QCoro::Task<std::optional<InkLineImage>> rasterizeInkLine(InkLine line, double referenceHeight);

// The same on the calling thread.
std::optional<InkLineImage> renderInkLineImage(const InkLine &line, double referenceHeight);

} // namespace zd
