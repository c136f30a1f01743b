#pragma once
// Puts a completed export where the user chose: one file, a folder of files, a ZIP archive,
// or a LaTeX or HTML document with its "assets" folder. Every name comes from a title or a
// stored id, so each is checked to stay inside the target (no "..", absolute path, drive or
// backslash); a name that would leave it is refused and reported, never written. Every file
// replaces an existing one in a single step: a failed write leaves it as it was.
#include "export/export_service.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

struct ExportSaveRequest {
    ExportFormat format = ExportFormat::markdownFolder;
    ExportOptions options;
    QString outputPath;
    // The run's notes in order: their resources are written in this order.
    QStringList noteIds;
};

struct ExportSaveOutcome {
    // Where the result really went, when it is not the chosen path itself.
    std::optional<QString> actualSavedPath;
    // Files written (absolute paths; for a ZIP the archive, then the entry names).
    QStringList written;
    // Artifacts not written (a name that would leave the target), each named by its title.
    QList<ExportFailure> refusedArtifacts;
    // Resources not written (images, and a Markdown export's other attachments): a refused
    // name or a failed write.
    QList<ExportResourceIssue> skippedResources;

    bool complete() const { return refusedArtifacts.isEmpty() && skippedResources.isEmpty(); }
};

// The writer that suits the run (ZIP, Markdown folder, LaTeX/HTML with assets, one file, or
// several files in a folder). Throws ZdError when a file or folder cannot be made; nothing is
// written for a result without artifacts. Blocking: call it on a worker.
ExportSaveOutcome saveExportResult(const ExportSaveRequest &request, const ExportResult &result);

// Calls `action` for each image resource (MIME "image/…"), note by note in the order of
// `noteIds` (notes not named there afterwards, by id) and within a note in the order added.
void forEachExportImage(const ExportResult &result, const QStringList &noteIds,
                        const std::function<void(const QString &noteId, const ResolvedResource &)> &action);

// The same for every resource when `imagesOnly` is false.
void forEachExportResource(const ExportResult &result, const QStringList &noteIds, bool imagesOnly,
                           const std::function<void(const QString &noteId, const ResolvedResource &)> &action);

// Archives entries (name, bytes) as a ZIP with UTF-8 names; throws ZdError on a failure.
QByteArray encodeZipArchive(const QList<std::pair<QString, QByteArray>> &entries);

} // namespace zd
