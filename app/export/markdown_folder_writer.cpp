/*
 * Writes the artifacts of an export result, then optionally its resources, into one folder and
 * reports what happened to each name tried. Every write goes through writeOne(), which turns a
 * refused path or a thrown error into a report entry, so one bad file does not stop the rest. Only
 * a folder that cannot be created ends the work early.
 */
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

void writeOne(const QString &folder, const QString &name, const QByteArray &bytes, ExportWriteReport &report) {
    QString why;
    const std::optional<QString> path = containedExportFilePath(folder, name, &why);
    // Without a path, the reason was already filled in by the containment check; otherwise the
    // catch below sets it.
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
    for (const ExportArtifact &artifact : result.artifacts) {
        // Text wins over bytes; an artifact with neither is written as an empty file.
        const QByteArray bytes = artifact.text ? artifact.text->toUtf8() : artifact.bytes.value_or(QByteArray());
        writeOne(folder, artifact.fileName, bytes, report);
    }
    if (copyAssets) {
        QSet<QString> done; // one picture shared by several notes is written once
        for (auto it = result.resources.cbegin(); it != result.resources.cend(); ++it)
            for (const auto &[id, resource] : it.value()) {
                const QString name = QStringLiteral("assets/") + resource.suggestedFileName;
                // Compared in lower case because names differing only in case are one file on a
                // case-insensitive disk. The first one met is written.
                if (done.contains(name.toLower()))
                    continue;
                done.insert(name.toLower());
                writeOne(folder, name, resource.bytes, report);
            }
    }
    return report;
}

} // namespace zd
