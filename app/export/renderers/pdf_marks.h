#pragma once
// What painting a PDF leaves for the document structure beyond its pages: clickable link areas
// and the headings of the outline. Elements add marks while they paint (page coordinates in
// points, y down from the top of the page); the writer turns them into link annotations and
// the outline once every page is drawn.
#include <QRectF>
#include <QString>

#include <vector>

namespace zd {

struct PdfLinkMark {
    int page = 0;  // 0-based
    QRectF rect;   // points, top-left origin
    QString url;
};

struct PdfOutlineMark {
    int level = 1;  // 1 = top
    QString title;
    int page = 0;   // 0-based
    double y = 0;   // points from the top of the page
};

struct PdfMarks {
    std::vector<PdfLinkMark> links;
    std::vector<PdfOutlineMark> outline;
};

} // namespace zd
