#pragma once
// Writes small ZIP archives for the restore tests: each entry with its own bytes, method,
// time and attributes, so that hostile archives can be made on purpose.
#include "support/regular_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QDateTime>
#include <QString>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <stdexcept>
#include <vector>

namespace zd::test {

struct FixtureEntry {
    QString name;
    QByteArray bytes;
    quint32 unixMode = 0100600; // regular file
    bool deflate = true;
    QDateTime time = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    quint32 dosAttributes = 0;
};

inline void writeFixtureZip(const QString &path, const std::vector<FixtureEntry> &entries) {
    QuaZip zip(path);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create fixture zip");
    for (const FixtureEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        info.dateTime = entry.time;
        info.externalAttr = (entry.unixMode << 16) | entry.dosAttributes;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, entry.deflate ? Z_DEFLATED : 0, entry.deflate ? 6 : 0))
            throw std::runtime_error("cannot add fixture entry");
        if (file.write(entry.bytes) != entry.bytes.size())
            throw std::runtime_error("cannot write fixture entry");
        file.close();
        if (file.getZipError() != ZIP_OK)
            throw std::runtime_error("cannot close fixture entry");
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        throw std::runtime_error("cannot close fixture zip");
}

// Bytes that do not compress, the same for the same seed.
inline QByteArray pseudoRandom(int size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

// Every path under `folder` with a regular file's bytes and a link's target, so a "before"
// and an "after" can be compared. Only regular files are opened.
inline QMap<QString, QByteArray> snapshot(const QString &folder) {
    QMap<QString, QByteArray> out;
    for (const FolderEntry &entry : entriesUnder(folder)) {
        QByteArray bytes;
        if (entry.kind == FolderEntry::Kind::File)
            bytes = readRegularFile(entry.path).value_or(QByteArray());
        else if (entry.kind == FolderEntry::Kind::Link)
            bytes = QByteArrayLiteral("link to ") + QFile::encodeName(QFile::symLinkTarget(entry.path));
        out.insert(QDir(folder).relativeFilePath(entry.path), bytes);
    }
    return out;
}

} // namespace zd::test
