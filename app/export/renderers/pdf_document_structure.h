#pragma once
// The document structure of a written PDF beyond its pages: the outline of its headings with
// their destinations, clickable link areas, and the document information (title, author,
// creator). Qt's PDF writer knows none of the first two and records no author, so they are
// appended to the finished file as one incremental update: a new catalog revision that names
// the outline, the pages' annotation arrays revised with the links, the outline items, the
// information dictionary and a cross-reference section pointing back to the original one.
// Readers take the latest revision of every object.
#include "export/renderers/pdf_document_info.h"
#include "export/renderers/pdf_marks.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

// Only web and mail addresses become link actions; anything else (file:, javascript:, app
// schemes) stays plain text in the PDF.
bool pdfLinkAllowed(const QString &url);

// The PDF with outline, links and information added; none when the bytes are not a PDF as
// Qt's writer writes it (no readable cross-reference table, catalog or page tree). Marks on
// pages the file does not have and links that are not allowed are left out and logged.
std::optional<QByteArray> pdfWithDocumentStructure(const QByteArray &pdf, const PdfDocumentInfo &info,
                                                   const PdfMarks &marks);

} // namespace zd
