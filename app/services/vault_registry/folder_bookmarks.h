#pragma once
// Folder bookmarks that let the app reach a vault folder again after a restart. This
// system has no sandbox: a bookmark is the folder's absolute canonical path, resolving it
// checks that the folder still exists, and access needs no grant.
#include <QString>

namespace zd {

class FolderBookmarkService {
public:
    virtual ~FolderBookmarkService() = default;
    // The bookmark text of an existing folder; raises StateError when there is none.
    virtual QString create(const QString &folder) const;
    // The folder a bookmark names; raises StateError when it no longer exists.
    virtual QString resolve(const QString &bookmark) const;
    // Starts access to a resolved folder; true when the folder is reachable.
    virtual bool startAccess(const QString &folder) const;

    static const FolderBookmarkService &instance();
};

} // namespace zd
