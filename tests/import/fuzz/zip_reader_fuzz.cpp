// Bytes read as a ZIP archive: the listing, then every member read, measured and copied to a
// file within small limits. Each way of inflating a member must agree with the others, and no
// read may pass its cap.
#include "utils/zip/zip_reader.h"

#include "import/other_apps/notes/sources/export_tree.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

constexpr qint64 kCap = 256 * 1024;

void check(bool condition) {
    if (!condition)
        std::abort();
}

void readEveryMember(zd::ZipReader &zip, const QString &folder) {
    const int count = int(zip.members().size());
    for (int i = 0; i < count; ++i) {
        const zd::ZipMember &member = zip.members()[size_t(i)];
        const int found = zip.indexOf(member.name);
        check(found >= 0 && found <= i && zip.members()[size_t(found)].name == member.name);
        if (!member.isFile)
            continue;
        zd::ZipMemberRead read;
        try {
            read = zip.read(i, kCap);
        } catch (const zd::ZdError &) {
            continue; // a damaged member
        }
        check(read.bytes.size() <= kCap && read.size == read.bytes.size());
        check(!read.overRatio || read.truncated);
        const zd::ZipMemberRead measured = zip.measure(i, kCap);
        check(measured.bytes.isEmpty());
        if (!read.truncated && !measured.truncated)
            check(measured.size == read.size);
        if (read.truncated || i >= 8)
            continue;
        const QString path = QDir(folder).filePath(QStringLiteral("member-%1").arg(i));
        try {
            const qint64 written = zip.copyTo(i, path, kCap);
            QFile file(path);
            check(file.open(QIODevice::ReadOnly) && file.readAll() == read.bytes && written == read.size);
            file.close();
            QFile::remove(path);
        } catch (const zd::ZdError &) {
            check(!QFile::exists(path)); // a refused copy leaves no file
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QTemporaryDir folder;
    check(folder.isValid());
    try {
        zd::ZipReader zip(&buffer);
        readEveryMember(zip, folder.path());
    } catch (const zd::ZdError &) {
        // Not a readable archive: refused, which is all that is asked.
    }
    check(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    return 0;
}
