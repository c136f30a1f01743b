#pragma once
// The document information of a written PDF: title, author and creator. Qt's PDF writer
// records no author, so the information is appended to the finished file as an incremental
// update (a new information dictionary and a trailer that points back to the original
// cross-reference table); readers take the latest one.
#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

struct PdfDocumentInfo {
    QString title;
    QString author;
    QString creator;
};

// The PDF with the information added; none when the bytes have no readable trailer.
std::optional<QByteArray> pdfWithDocumentInfo(const QByteArray &pdf, const PdfDocumentInfo &info);

} // namespace zd
