#include "import/other_apps/notes/sources/export_tree.h"

namespace zd {

// Archive trees are read by the archive worker; until it is in place an archive is refused
// with an error the detecting source reports.
QCoro::Task<ExportTreePtr> ExportTree::fromZipFiles(QStringList archivePaths, QString label, ZipReadLimits) {
    Q_UNUSED(label);
    throw IoError(QStringLiteral("cannot read archives yet: %1").arg(archivePaths.join(QStringLiteral(", "))));
    co_return ExportTreePtr();
}

} // namespace zd
