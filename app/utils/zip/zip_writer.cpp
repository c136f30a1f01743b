/*
 * Builds a whole ZIP archive in a byte array: QuaZip writes through a QBuffer into `out`, one
 * member after another, and `out` is a complete archive only once zip.close() has added the
 * central directory.
 */
#include "utils/zip/zip_writer.h"

#include "utils/errors.h"
#include "utils/first_call/quazip_library.h"

#include <QBuffer>
#include <QDateTime>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace zd {

QByteArray zipInMemory(const std::vector<ZipMemberBytes> &members) {
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), QStringLiteral("Writing ZIP archives"));
    QByteArray out;
    QBuffer buffer(&out);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw IoError(QStringLiteral("cannot start the archive (error %1)").arg(zip.getZipError()));
    const QDateTime now = QDateTime::currentDateTime();
    for (const ZipMemberBytes &member : members) {
        QuaZipNewInfo info(member.name);
        info.dateTime = now;
        // Octal 0100644 is a regular file with rw-r--r--, and the Unix mode sits in the high 16
        // bits: 0x81A4 becomes 0x81A40000.
        info.externalAttr = quint32(0100644) << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info))
            throw IoError(QStringLiteral("cannot add %1 to the archive (error %2)").arg(member.name).arg(file.getZipError()));
        if (file.write(member.bytes) != member.bytes.size())
            throw IoError(QStringLiteral("cannot write %1 into the archive").arg(member.name));
        file.close();
        // close() returns nothing, so a failure while finishing the member shows only in the error
        // code.
        if (file.getZipError() != ZIP_OK)
            throw IoError(
                QStringLiteral("cannot finish %1 in the archive (error %2)").arg(member.name).arg(file.getZipError()));
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        throw IoError(QStringLiteral("cannot finish the archive (error %1)").arg(zip.getZipError()));
    return out;
}

} // namespace zd
