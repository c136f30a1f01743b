/*
 * Puts a finished export, held in memory, on disk as files or as one ZIP archive. saveExportResult
 * builds a Writer for one call; its constructor copies the result with unique artifact names, and
 * run picks a layout from the options, the format and the artifact count. The layouts record what
 * was written, refused or skipped in one shared outcome, which run moves out at the end, so a
 * Writer serves a single run. A failed folder or file write for an artifact ends the run with an
 * exception, while a failed resource in a folder layout is recorded and the copying goes on.
 */
#include "export/save/export_result_writer.h"

#include "utils/first_call/quazip_library.h"

#include "export/export_paths.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <algorithm>
#include <exception>

namespace zd {

namespace {

// Bytes win when an artifact has both bytes and text. With neither there is no value: the folder
// layouts then write no file, while the ZIP layout stores an empty entry.
std::optional<QByteArray> artifactBytes(const ExportArtifact &artifact) {
    if (artifact.bytes)
        return *artifact.bytes;
    if (artifact.text)
        return artifact.text->toUtf8();
    return std::nullopt;
}

// mkpath makes missing parents too and succeeds when the folder already exists, so saving again
// into the same place is no error.
void makeFolder(const QString &folder) {
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Cannot create folder ") + folder);
}

bool isHtmlFolderMode(const ExportSaveRequest &request) {
    return request.format == ExportFormat::html && request.options.html.mode == HtmlOutputMode::folder;
}

// The result with artifact names made unique within it (" (2)", " (3)"), whoever produced it.
ExportResult withUniqueArtifactNames(const ExportResult &result) {
    // Works on a copy, so the caller's result keeps its names. The set of taken names spans the
    // whole loop, which lets a later artifact be named against the earlier ones.
    ExportResult unique = result;
    QSet<QString> taken;
    for (ExportArtifact &artifact : unique.artifacts)
        artifact.fileName = uniqueExportFileName(artifact.fileName, taken);
    return unique;
}

// Keeps a reference to the request but its own copy of the result, so the request has to outlive
// the Writer.
class Writer {
public:
    Writer(const ExportSaveRequest &request, const ExportResult &result)
        : m_request(request), m_result(withUniqueArtifactNames(result)) {}

    ExportSaveOutcome run() {
        // Leaves before any folder is made, with an empty outcome that counts as complete.
        if (m_result.artifacts.isEmpty())
            return std::move(m_outcome);
        const ExportFormat format = m_request.format;
        // The order of these tests matters. The ZIP option wins over every format, so a LaTeX
        // export with it becomes an archive and not a document beside its assets. The artifact
        // count decides only for formats that no earlier test claimed.
        if (m_request.options.compressAsZip || format == ExportFormat::markdownZip)
            saveAsZip();
        else if (format == ExportFormat::markdownFolder)
            saveAsFolder();
        else if (format == ExportFormat::latex || isHtmlFolderMode(m_request))
            saveWithAssets();
        else if (m_result.artifacts.size() == 1)
            saveSingleFile(m_result.artifacts.constFirst());
        else
            saveMultipleFiles();
        return std::move(m_outcome);
    }

private:
    const QString &outputPath() const { return m_request.outputPath; }

    // Writes to the chosen path itself, so the artifact's own file name plays no part and
    // actualSavedPath stays unset.
    void saveSingleFile(const ExportArtifact &artifact) {
        makeFolder(QFileInfo(outputPath()).absolutePath());
        if (const std::optional<QByteArray> bytes = artifactBytes(artifact)) {
            writeFileAtomic(outputPath(), *bytes);
            m_outcome.written << QFileInfo(outputPath()).absoluteFilePath();
        }
    }

    // The path built for the last artifact (none when it was refused).
    std::optional<QString> writeArtifactsToDir(const QString &folder) {
        // Overwritten on each pass, so a refused last artifact leaves none even when earlier ones
        // were written. updateActualSavedPath reads it only for a lone artifact, where it can mean
        // nothing else.
        std::optional<QString> last;
        for (const ExportArtifact &artifact : m_result.artifacts) {
            QString why;
            last = containedExportFilePath(folder, artifact.fileName, &why);
            // A refused name costs just this artifact; the loop goes on with the next.
            if (!last) {
                qWarning() << "[Export] Artifact not written:" << artifact.fileName << why;
                m_outcome.refusedArtifacts.append(
                    ExportFailure{artifact.title.isEmpty() ? artifact.fileName : artifact.title, QStringLiteral("Not written: ") + why});
                continue;
            }
            if (const std::optional<QByteArray> bytes = artifactBytes(artifact)) {
                writeFileAtomic(*last, *bytes);
                m_outcome.written << *last;
            }
        }
        return last;
    }

    // A lone artifact is reported by its own path, or by the folder if it was refused. Several are
    // reported by the folder: three notes saved into /out give /out.
    void updateActualSavedPath(const QString &folder, const std::optional<QString> &last) {
        m_outcome.actualSavedPath = m_result.artifacts.size() == 1 ? last.value_or(folder) : folder;
    }

    void saveMultipleFiles() {
        makeFolder(outputPath());
        const std::optional<QString> last = writeArtifactsToDir(outputPath());
        updateActualSavedPath(outputPath(), last);
    }

    void saveAsFolder() {
        makeFolder(outputPath());
        const std::optional<QString> last = writeArtifactsToDir(outputPath());
        // False asks for attachments of every kind, not just images. With another image strategy
        // no assets folder is made.
        if (m_request.options.markdown.imageStrategy == ImageStrategy::copy)
            copyResourcesTo(QDir(outputPath()).filePath(QStringLiteral("assets")), false);
        updateActualSavedPath(outputPath(), last);
    }

    void saveWithAssets() {
        // With one artifact the output path is the document itself and assets lies beside it:
        // /out/paper.tex goes with /out/assets. With several, the output path is a folder and
        // assets goes inside it.
        if (m_result.artifacts.size() == 1) {
            const QString parent = QFileInfo(outputPath()).absolutePath();
            makeFolder(parent);
            const ExportArtifact &artifact = m_result.artifacts.constFirst();
            // Text wins over bytes here, the reverse of artifactBytes, and an artifact with
            // neither still gives an empty file.
            writeFileAtomic(outputPath(), artifact.text ? artifact.text->toUtf8() : artifact.bytes.value_or(QByteArray()));
            m_outcome.written << QFileInfo(outputPath()).absoluteFilePath();
            copyResourcesTo(QDir(parent).filePath(QStringLiteral("assets")));
            m_outcome.actualSavedPath = outputPath();
            return;
        }
        makeFolder(outputPath());
        const std::optional<QString> last = writeArtifactsToDir(outputPath());
        copyResourcesTo(QDir(outputPath()).filePath(QStringLiteral("assets")));
        updateActualSavedPath(outputPath(), last);
    }

    // Every image (with `imagesOnly`) or every resource into `folder`, made on the first one
    // only; a resource that cannot be written is skipped and reported, the others still written.
    void copyResourcesTo(const QString &folder, bool imagesOnly = true) {
        bool made = false;
        QSet<QString> done; // one picture shared by several notes keeps one file
        forEachExportResource(m_result, m_request.noteIds, imagesOnly, [&](const QString &noteId, const ResolvedResource &resource) {
            const QString name = resource.suggestedFileName;
            // Names are compared in lower case because some file systems treat Pic.PNG and pic.png
            // as one file; the later one would replace the earlier.
            if (done.contains(name.toLower()))
                return;
            // Marked before the write, so a resource that fails is reported once and not tried
            // again for the next note that shares it.
            done.insert(name.toLower());
            QString why;
            try {
                // The flag is set only after makeFolder succeeds, so a folder that could not be
                // made is tried again for the next resource.
                if (!made) {
                    makeFolder(folder);
                    made = true;
                }
                if (const std::optional<QString> path = containedExportFilePath(folder, name, &why)) {
                    writeFileAtomic(*path, resource.bytes);
                    m_outcome.written << *path;
                    return;
                }
            } catch (const std::exception &e) {
                why = errorMessage(e);
            }
            // Reached by a refused name, with the reason from containedExportFilePath, and by a
            // caught exception, with its message. Catching inside the callback is what keeps the
            // remaining resources going.
            qWarning() << "[Export] Image not written:" << name << why;
            m_outcome.skippedResources.append(ExportResourceIssue{noteId, resource.id, why});
        });
    }

    // Gathers all entries first, then encodes them in memory and writes the archive in one go.
    void saveAsZip() {
        QList<std::pair<QString, QByteArray>> entries;
        QSet<QString> names;
        // The one gate into the archive, for artifacts and resources alike. Both share the set of
        // names, so an entry whose name differs from an earlier one only in case is turned down
        // too.
        const auto add = [&](const QString &name, const QByteArray &bytes) {
            if (!safeRelativeExportPath(name) || names.contains(name.toLower()))
                return false;
            names.insert(name.toLower());
            entries.append({name, bytes});
            return true;
        };
        for (const ExportArtifact &artifact : m_result.artifacts)
            if (!add(artifact.fileName, artifactBytes(artifact).value_or(QByteArray()))) {
                qWarning() << "[Export] Archive entry refused:" << artifact.fileName;
                m_outcome.refusedArtifacts.append(ExportFailure{artifact.title.isEmpty() ? artifact.fileName : artifact.title,
                                                                QStringLiteral("Not written: file name would leave the archive")});
            }
        // Both Markdown formats count, since a Markdown folder export comes here when the ZIP
        // option is set.
        const bool markdown = m_request.format == ExportFormat::markdownFolder || m_request.format == ExportFormat::markdownZip;
        const bool withImages = m_request.format == ExportFormat::latex || isHtmlFolderMode(m_request) ||
                                m_request.options.markdown.imageStrategy == ImageStrategy::copy;
        if (withImages) {
            QSet<QString> done;
            // Markdown links its other attachments to their copies as well.
            const bool imagesOnly = !(markdown && m_request.options.markdown.imageStrategy == ImageStrategy::copy);
            forEachExportResource(m_result, m_request.noteIds, imagesOnly, [&](const QString &noteId, const ResolvedResource &resource) {
                const QString name = QStringLiteral("assets/") + resource.suggestedFileName;
                // Kept apart from the archive's names so that a picture shared by two notes is
                // passed over quietly the second time. Without this test add would turn it down
                // and it would be reported as skipped.
                if (done.contains(name.toLower()))
                    return;
                done.insert(name.toLower());
                // The bare name is checked as well, because the prefix can hide an absolute path:
                // /a.png would become assets//a.png, which is relative.
                if (!safeRelativeExportPath(resource.suggestedFileName) || !add(name, resource.bytes)) {
                    qWarning() << "[Export] Archive entry refused:" << name;
                    m_outcome.skippedResources.append(
                        ExportResourceIssue{noteId, resource.id, QStringLiteral("file name would leave the archive")});
                }
            });
        }
        // Encoding comes before the target is touched, so a failure in it leaves an existing
        // archive as it was.
        const QByteArray archive = encodeZipArchive(entries);
        makeFolder(QFileInfo(outputPath()).absolutePath());
        writeFileAtomic(outputPath(), archive);
        m_outcome.written << QFileInfo(outputPath()).absoluteFilePath();
        for (const auto &entry : std::as_const(entries))
            m_outcome.written << entry.first;
    }

    const ExportSaveRequest &m_request;
    const ExportResult m_result;
    ExportSaveOutcome m_outcome;
};

} // namespace

void forEachExportImage(const ExportResult &result, const QStringList &noteIds,
                        const std::function<void(const QString &noteId, const ResolvedResource &)> &action) {
    forEachExportResource(result, noteIds, true, action);
}

// Named notes come first, each once and only if they have resources, then the rest sorted by id so
// the order is the same on every run. With noteIds b, x, b and resources for c, a and b, the order
// is b, a, c.
void forEachExportResource(const ExportResult &result, const QStringList &noteIds, bool imagesOnly,
                           const std::function<void(const QString &noteId, const ResolvedResource &)> &action) {
    QStringList order;
    for (const QString &id : noteIds)
        if (result.resources.contains(id) && !order.contains(id))
            order << id;
    QStringList rest;
    for (auto it = result.resources.cbegin(); it != result.resources.cend(); ++it)
        if (!order.contains(it.key()))
            rest << it.key();
    std::sort(rest.begin(), rest.end());
    order << rest;
    for (const QString &noteId : std::as_const(order))
        for (const auto &[id, resource] : result.resources.value(noteId))
            if (!imagesOnly || resource.isImage())
                action(noteId, resource);
}

QByteArray encodeZipArchive(const QList<std::pair<QString, QByteArray>> &entries) {
    // Has to stay ahead of the QuaZip objects below, since it asks for the library they need.
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), QStringLiteral("Writing ZIP archives"));
    QByteArray out;
    QBuffer buffer(&out);
    QuaZip zip(&buffer);
    // Set before the first entry is added, because it governs how entry names are encoded.
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw IoError(QStringLiteral("Cannot create the archive (%1)").arg(zip.getZipError()));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        // Read and write for the owner, read for the others (0644). Unix tools apply the stored
        // mode when they unpack.
        info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            throw IoError(QStringLiteral("Cannot add %1 to the archive (%2)").arg(name).arg(file.getZipError()));
        // Catches a short write as well as the -1 of a failed one.
        if (file.write(bytes) != bytes.size()) {
            file.close();
            throw IoError(QStringLiteral("Cannot write %1 into the archive").arg(name));
        }
        // Closing flushes the compressor and completes the entry, so an error can first show here
        // and is checked afterwards.
        file.close();
        if (file.getZipError() != 0)
            throw IoError(QStringLiteral("Cannot finish %1 in the archive (%2)").arg(name).arg(file.getZipError()));
    }
    // This writes the central directory; until then the bytes are not a readable archive.
    zip.close();
    if (zip.getZipError() != 0)
        throw IoError(QStringLiteral("Cannot finish the archive (%1)").arg(zip.getZipError()));
    return out;
}

ExportSaveOutcome saveExportResult(const ExportSaveRequest &request, const ExportResult &result) {
    Writer writer(request, result);
    return writer.run();
}

} // namespace zd
