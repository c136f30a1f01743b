#pragma once
// The private folder (owner-only) in the app cache that holds copies of archives nested in an
// archive while an import reads them. It is removed when the tree closes; folders left by a
// process that ended without closing are swept on the next use and at start.
#include <QString>

#include <memory>

namespace zd {

class ZipCopiesFolder {
public:
    // Throws IoError when the folder cannot be made.
    static std::shared_ptr<ZipCopiesFolder> create();
    ~ZipCopiesFolder();
    ZipCopiesFolder(const ZipCopiesFolder &) = delete;
    ZipCopiesFolder &operator=(const ZipCopiesFolder &) = delete;

    const QString &path() const { return m_path; }

    // The folder under which every copies folder is made.
    static QString root();
    // Removes copies folders of processes that no longer run; answers how many went.
    static int sweepStale();

private:
    explicit ZipCopiesFolder(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

} // namespace zd
