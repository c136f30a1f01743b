/*
 * Adds a document information object behind the last byte of a finished PDF and leaves the bytes
 * before it as they were. The old trailer supplies the next free object number, the catalog
 * reference and the offset of the old cross-reference table. The new object, a one-entry table and
 * a new trailer follow in that order, because the table needs the object's offset and the last
 * lines need the table's.
 */
#include "export/renderers/pdf_document_info.h"

#include <QDateTime>
#include <QRegularExpression>

namespace zd {

namespace {

// A text string as UTF-16 with its byte-order mark, in hexadecimal: any character, no escapes.
QByteArray pdfTextString(const QString &text) {
    QByteArray out = "<FEFF";
    for (const QChar c : text) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    out += '>';
    return out;
}

} // namespace

std::optional<QByteArray> pdfWithDocumentInfo(const QByteArray &pdf, const PdfDocumentInfo &info) {
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt) return std::nullopt;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression startRe(QStringLiteral("startxref\\s+(\\d+)"));
    const auto size = sizeRe.match(trailer);
    const auto root = rootRe.match(trailer);
    const auto start = startRe.match(QString::fromLatin1(pdf.mid(startAt, 64)));
    if (!size.hasMatch() || !root.hasMatch() || !start.hasMatch()) return std::nullopt;
    bool ok = false;
    // /Size is one above the highest object number in use, so it is itself the first free number.
    const qlonglong objectNumber = size.captured(1).toLongLong(&ok);
    if (!ok || objectNumber <= 0) return std::nullopt;

    QByteArray out = pdf;
    // The newline goes in before the offset is taken, so that objectAt falls on the first digit of
    // the object header.
    if (!out.endsWith('\n')) out += '\n';
    const qsizetype objectAt = out.size();
    out += QByteArray::number(objectNumber) + " 0 obj\n<<\n/Title " + pdfTextString(info.title) + "\n/Author " +
           pdfTextString(info.author) + "\n/Creator " + pdfTextString(info.creator) + "\n/Producer " +
           pdfTextString(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())) + "\n/CreationDate (D:" +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)\n>>\nendobj\n";
    const qsizetype xrefAt = out.size();
    // With an old /Size of 12 the object is 12 and the new /Size 13. Table entries have a fixed
    // width of 20 bytes, hence the padded offset and the space before the line end.
    out += "xref\n" + QByteArray::number(objectNumber) + " 1\n" + QByteArray::number(objectAt).rightJustified(10, '0') +
           " 00000 n \ntrailer\n<<\n/Size " + QByteArray::number(objectNumber + 1) + "\n/Root " +
           root.captured(1).toLatin1() + "\n/Info " + QByteArray::number(objectNumber) + " 0 R\n/Prev " +
           start.captured(1).toLatin1() + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace zd
