#include "export/markdown_folder_writer.h"

#include "export/export_paths.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace zd {

namespace {

// The file's full path when `name` is a plain relative path whose folder, once made, still
// lies inside `root` (a folder link pointing elsewhere is refused too).
std::optional<QString> pathInside(const QDir &root, const QString &rootCanonical, const QString &name, QString *why) {
    const std::optional<QString> safe = safeRelativeExportPath(name);
    if (!safe) {
        *why = QStringLiteral("file name would leave the export folder");
        return std::nullopt;
    }
    const QString path = root.filePath(*safe);
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        *why = QStringLiteral("folder could not be created");
        return std::nullopt;
    }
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

void writeOne(const QDir &root, const QString &rootCanonical, const QString &name, const QByteArray &bytes,
              ExportWriteReport &report) {
    QString why;
    const std::optional<QString> path = pathInside(root, rootCanonical, name, &why);
    if (path) {
        try {
            writeFileAtomic(*path, bytes);
            report.written << name;
            return;
        } catch (const std::exception &e) {
            why = QString::fromUtf8(e.what());
        }
    }
    qWarning() << "[Export] Not written:" << name << why;
    report.failures.append(ExportFailure{name, QStringLiteral("Write failed: ") + why});
}

} // namespace

ExportWriteReport writeMarkdownFolder(const ExportResult &result, const QString &folder, bool copyAssets) {
    ExportWriteReport report;
    if (!QDir().mkpath(folder)) {
        report.failures.append(ExportFailure{folder, QStringLiteral("Write failed: folder could not be created")});
        qWarning() << "[Export] Export folder could not be created:" << folder;
        return report;
    }
    const QDir root(folder);
    const QString rootCanonical = QFileInfo(root.absolutePath()).canonicalFilePath();
    for (const ExportArtifact &artifact : result.artifacts) {
        const QByteArray bytes = artifact.text ? artifact.text->toUtf8() : artifact.bytes.value_or(QByteArray());
        writeOne(root, rootCanonical, artifact.fileName, bytes, report);
    }
    if (copyAssets) {
        QSet<QString> done; // one picture shared by several notes is written once
        for (auto it = result.resources.cbegin(); it != result.resources.cend(); ++it)
            for (const auto &[id, resource] : it.value()) {
                const QString name = QStringLiteral("assets/") + resource.suggestedFileName;
                if (done.contains(name.toLower()))
                    continue;
                done.insert(name.toLower());
                writeOne(root, rootCanonical, name, resource.bytes, report);
            }
    }
    return report;
}

} // namespace zd
