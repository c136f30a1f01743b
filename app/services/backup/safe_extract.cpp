/*
 * Joins an entry name to the target folder, resolves it as text and accepts it only below that
 * folder.
 */
#include "services/backup/safe_extract.h"

#include <QDir>
#include <QFileInfo>

namespace zd {

std::optional<QString> safeExtractPath(const QString &targetFolder, const QString &entryName) {
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)))
        return std::nullopt;
    if (name.size() >= 2 && name[1] == u':' && name[0].unicode() < 128 && name[0].isLetter())
        return std::nullopt;
    const QString root = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    const QString joined = QDir::cleanPath(root + u'/' + name);
    // The closing slash keeps siblings out: with root "/a/b", "../bc/x" becomes "/a/bc/x", which
    // starts with "/a/b" but not "/a/b/".
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (joined.size() <= prefix.size() || !joined.startsWith(prefix))
        return std::nullopt;
    return joined;
}

} // namespace zd
