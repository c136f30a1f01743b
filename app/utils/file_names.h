#pragma once
// Joining a folder and one file name taken from outside (an archive, a peer, a request).
#include <QString>

namespace zd {

// The last segment of a name that may carry folders, "\" counting as "/" ("a\b/c.png" gives
// "c.png").
inline QString lastPathSegment(const QString &name) {
    QString segment = name;
    segment.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return segment.section(QLatin1Char('/'), -1);
}

// `name` as a file directly inside `folder`. Unlike QDir::filePath, a name that begins with ":"
// (which Qt reads as a resource path, and so as absolute) stays inside the folder instead of
// landing in the working directory. The name must be one segment; its last one is taken.
inline QString fileInFolder(const QString &folder, const QString &name) {
    const QString segment = lastPathSegment(name);
    return folder.endsWith(QLatin1Char('/')) ? folder + segment : folder + QLatin1Char('/') + segment;
}

} // namespace zd
