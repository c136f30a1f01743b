#pragma once
// Joining a folder and one file name taken from outside (an archive, a peer, a request).
#include <QString>

namespace zd {

// `name` as a file directly inside `folder`. Unlike QDir::filePath, a name that begins with ":"
// (which Qt reads as a resource path, and so as absolute) stays inside the folder instead of
// landing in the working directory. The name must be one segment; its last one is taken.
inline QString fileInFolder(const QString &folder, const QString &name) {
    QString segment = name;
    segment.replace(QLatin1Char('\\'), QLatin1Char('/'));
    segment = segment.section(QLatin1Char('/'), -1);
    return folder.endsWith(QLatin1Char('/')) ? folder + segment : folder + QLatin1Char('/') + segment;
}

} // namespace zd
