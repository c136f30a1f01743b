#pragma once
// Names of files an export writes, made from titles and stored ids: kept relative and inside
// the target folder, and unique within one run.
#include <QSet>
#include <QString>

#include <optional>

namespace zd {

// The name as a relative path of plain segments ("assets/a.png", "__ink__/b1.png"): none when
// it is empty, absolute, names a drive, holds a backslash, a control character, an empty,
// "." or ".." segment, so a writer never leaves its target folder.
std::optional<QString> safeRelativeExportPath(const QString &name);

// `name` when `taken` does not hold it (compared case-insensitively, as some file systems
// do), else "stem (2).ext", "stem (3).ext", …; the result is added to `taken`.
QString uniqueExportFileName(const QString &name, QSet<QString> &taken);

// The full path of `name` inside `folder` once its parent folders are made: none (with the
// reason in `why`) when the name is not a safe relative path, when a folder link on the way
// leads outside `folder`, or when a link stands in place of the file.
std::optional<QString> containedExportFilePath(const QString &folder, const QString &name, QString *why);

} // namespace zd
