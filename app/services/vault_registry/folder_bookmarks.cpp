/*
 * Turns an existing folder into its canonical path as bookmark text, and checks when the text is
 * used again that it still names a directory.
 */
#include "services/vault_registry/folder_bookmarks.h"

#include "utils/errors.h"

#include <QDir>
#include <QFileInfo>

namespace zd {

QString FolderBookmarkService::create(const QString &folder) const {
    // canonicalFilePath() follows links and is empty for a path that does not exist, hence the
    // empty test below.
    const QString canonical = QFileInfo(QDir(folder).absolutePath()).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        throw StateError(QStringLiteral("Folder does not exist: ") + folder);
    return canonical;
}

QString FolderBookmarkService::resolve(const QString &bookmark) const {
    // A relative path would depend on the current working directory, so it is refused.
    if (bookmark.trimmed().isEmpty() || !QDir::isAbsolutePath(bookmark))
        throw StateError(QStringLiteral("Bookmark is not a folder path"));
    if (!QFileInfo(bookmark).isDir())
        throw StateError(QStringLiteral("Bookmarked folder is missing: ") + bookmark);
    return QDir::cleanPath(bookmark);
}

bool FolderBookmarkService::startAccess(const QString &folder) const { return QFileInfo(folder).isDir(); }

const FolderBookmarkService &FolderBookmarkService::instance() {
    static const FolderBookmarkService service;
    return service;
}

} // namespace zd
