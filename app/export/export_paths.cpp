/*
 * Decides under which names and where an export may write. safeRelativeExportPath judges the text
 * of a name alone, uniqueExportFileName numbers repeats, and containedExportFilePath adds the
 * checks that need the disk, after the text check has passed.
 */
#include "export/export_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace zd {

std::optional<QString> safeRelativeExportPath(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return std::nullopt; // a drive ("C:x") or a stream name
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    // split() keeps empty parts, so "a//b" and "a/" both yield an empty segment and are refused
    // below.
    const QStringList segments = name.split(QLatin1Char('/'));
    for (const QString &s : segments)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") ||
            (s.size() >= 2 && s.at(1) == QLatin1Char(':'))) // a drive in any segment
            return std::nullopt;
    return name;
}

QString uniqueExportFileName(const QString &name, QSet<QString> &taken) {
    // Tests and records in one step, so a name that is returned is already reserved for the next
    // call.
    auto claim = [&taken](const QString &candidate) {
        const QString key = candidate.toLower();
        if (taken.contains(key))
            return false;
        taken.insert(key);
        return true;
    };
    if (claim(name))
        return name;
    // The extension starts at the last dot of the last segment, unless that dot opens it.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.png" has its dot at 1 and no slash (-1), so 1 > 0 and the result is "a (2).png". ".env"
    // has its dot at 0 and becomes ".env (2)"; in "a.b/c" the dot lies before the slash, giving
    // "a.b/c (2)".
    const bool hasExt = dot > slash + 1;
    const QString stem = hasExt ? name.left(dot) : name;
    const QString ext = hasExt ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
        if (claim(candidate))
            return candidate;
    }
}

// `why` is written on each failure without a null test, so it must point to a string; on success
// it is left alone.
std::optional<QString> containedExportFilePath(const QString &folder, const QString &name, QString *why) {
    const std::optional<QString> safe = safeRelativeExportPath(name);
    if (!safe) {
        *why = QStringLiteral("file name would leave the export folder");
        return std::nullopt;
    }
    const QDir root(folder);
    // canonicalFilePath() is empty for a path that does not exist, so this also tests that the
    // folder is there.
    const QString rootCanonical = QFileInfo(root.absolutePath()).canonicalFilePath();
    if (rootCanonical.isEmpty()) {
        *why = QStringLiteral("export folder is missing");
        return std::nullopt;
    }
    const QString path = root.filePath(*safe);
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        *why = QStringLiteral("folder could not be created");
        return std::nullopt;
    }
    // Has to follow mkpath(), since a missing folder has no canonical path. The slash in the
    // comparison keeps "/out2" from passing as a folder inside "/out".
    const QString parentCanonical = QFileInfo(parent).canonicalFilePath();
    if (parentCanonical != rootCanonical && !parentCanonical.startsWith(rootCanonical + QLatin1Char('/'))) {
        *why = QStringLiteral("file name would leave the export folder");
        return std::nullopt;
    }
    if (QFileInfo(path).isSymLink()) {
        *why = QStringLiteral("a link stands in place of the file");
        return std::nullopt;
    }
    return path;
}

} // namespace zd
