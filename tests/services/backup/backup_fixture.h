/*
 * Writes a small vault to disk, returns what it wrote, and reads files and archives back so that
 * tests can compare the two sides. makeVault sends every file through writeFile and keeps the same
 * bytes in a map keyed by relative path. readArchive gives an archive's entries with their bytes,
 * and filesBelow gives the relative paths on disk. Problems are reported as test failures, but the
 * calling code keeps running after them.
 */
#pragma once
// Small vault folders on disk for the backup tests, and reading their archives back.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace zd::test {

// The ASSERT macros need a function that returns void, and they leave only this function, so a
// caller goes on after a failed write.
inline void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The same seed gives the same bytes in every run.
inline QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}

// A vault folder laid out as the store lays one out, with contents of its own per file.
inline QMap<QString, QByteArray> makeVault(const QString &vaultDir, int notes = 3) {
    // Holds the six fixed files plus one per note, so 9 with the default of 3.
    QMap<QString, QByteArray> files;
    const auto add = [&](const QString &rel, const QByteArray &bytes) {
        files.insert(rel, bytes);
        writeFile(QDir(vaultDir).filePath(rel), bytes);
    };
    add(QStringLiteral("mk.json"), R"({"salt":"c2FsdA==","iter":1000})");
    add(QStringLiteral("index.json.enc"), R"({"nonce":"AAAA","ct":"index"})");
    add(QStringLiteral(".keyguard/mk.sealed"), "sealed master key");
    add(QStringLiteral(".keyguard/vault.dek.sealed"), "sealed vault key");
    for (int i = 0; i < notes; ++i)
        add(QStringLiteral("notes/note-%1.json.enc").arg(i), QByteArray(R"({"ct":"note )") + QByteArray::number(i) + "\"}");
    add(QStringLiteral("attachments/note-0/f_image.png.enc"), randomBytes(50'000, 7));
    add(QStringLiteral(".hidden_state"), "hidden files are archived too");
    return files;
}

// The entries of a ZIP archive in order, with their bytes.
inline QList<std::pair<QString, QByteArray>> readArchive(const QString &path) {
    QList<std::pair<QString, QByteArray>> out;
    QuaZip zip(path);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // entries read so far are returned.
    if (!zip.open(QuaZip::mdUnzip)) {
        ADD_FAILURE() << "not a ZIP archive: " << path.toStdString();
        return out;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot open an entry of " << path.toStdString();
            return out;
        }
        const QByteArray bytes = entry.readAll();
        entry.close();
        // The checksum result is known only once the entry is closed, so this check has to follow
        // close().
        EXPECT_EQ(entry.getZipError(), 0) << "entry fails its CRC: " << zip.getCurrentFileName().toStdString();
        out.append({zip.getCurrentFileName(), bytes});
    }
    return out;
}

// Every file below `dir`, relative to it, hidden ones included.
inline QStringList filesBelow(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    out.sort();
    return out;
}

inline void setModified(const QString &path, qint64 ms) {
    QFile f(path);
    // ReadWrite keeps the contents, where WriteOnly would empty the file; setFileTime needs the
    // file open.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
}

} // namespace zd::test
