#pragma once
// Writes a Markdown export into a folder: one ".md" file per artifact and, when images are
// copied, every resource under "assets/". Names come from titles and stored ids, so each is
// checked to stay inside the folder; a name that would leave it is refused and reported.
#include "export/export_service.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zd {

struct ExportWriteReport {
    QStringList written;          // paths relative to the folder, in writing order
    QList<ExportFailure> failures; // what could not be written, and why

    bool isComplete() const { return failures.isEmpty(); }
};

// Each file replaces an existing one in one step; a failed write leaves it as it was.
ExportWriteReport writeMarkdownFolder(const ExportResult &result, const QString &folder, bool copyAssets);

} // namespace zd
